// Foundation containers against the standard library:
//   pool allocation of 16 to 64-byte objects against malloc + free,
//   interning names in a string table against std::unordered_set,
//   appending to a dynamic array against std::vector::push_back.
#include "dynarray.h"
#include "hash.h"
#include "mempool.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

const int OBJECTS = 1000;

// The fixed seed gives both allocation benchmarks the same sequence of sizes. The remainder runs
// from 0 to 48, so a size runs from 16 to 64.
std::vector<int> object_sizes()
{
    std::mt19937 random(1);
    std::vector<int> sizes(OBJECTS);
    for (int &size : sizes)
        size = 16 + (int)(random() % 49);
    return sizes;
}

void BM_mempool_get(benchmark::State &state)
{
    const std::vector<int> sizes = object_sizes();
    for (auto _ : state) {
        // The pool is created and destroyed inside the timed loop, so its set-up and release count
        // against the separate frees in BM_malloc_free.
        mempool_t pool = mempool_create(4096);
        for (int size : sizes)
            benchmark::DoNotOptimize(mempool_get(pool, size));
        mempool_destroy(pool);
    }
    state.SetItemsProcessed(state.iterations() * OBJECTS);
}
BENCHMARK(BM_mempool_get);

void BM_malloc_free(benchmark::State &state)
{
    const std::vector<int> sizes = object_sizes();
    // The pointer table is allocated once, outside the timing; the loop pays only for storing into
    // it.
    std::vector<void *> objects(OBJECTS);
    for (auto _ : state) {
        for (int i = 0; i < OBJECTS; i++)
            benchmark::DoNotOptimize(objects[i] = std::malloc((size_t)sizes[i]));
        for (void *object : objects)
            std::free(object);
    }
    state.SetItemsProcessed(state.iterations() * OBJECTS);
}
BENCHMARK(BM_malloc_free);

const int DISTINCT = 100000;
const int REPEATS = 1000000;

/* Every name once, then a million repeats drawn at random. */
const std::vector<std::string> &intern_sequence()
{
    // Built on the first call and then shared, so both interning benchmarks read the same names in
    // the same order and no timed loop pays for making them.
    static std::vector<std::string> names;
    if (names.empty()) {
        char name[32];
        for (int i = 0; i < DISTINCT; i++) {
            std::snprintf(name, sizeof name, "node_%d", i);
            names.push_back(name);
        }
        std::mt19937 random(2);
        // The index stays below DISTINCT, so each repeat copies one of the first 100000 names. The
        // sequence ends up with 1100000 entries.
        for (int i = 0; i < REPEATS; i++)
            names.push_back(names[random() % DISTINCT]);
    }
    return names;
}

void BM_hash_add_intern(benchmark::State &state)
{
    const std::vector<std::string> &names = intern_sequence();
    for (auto _ : state) {
        hash_t strings = hstrings_create(500);
        // The names outlive the table, so the pointers handed over stay valid for as long as it
        // exists.
        for (const std::string &name : names)
            benchmark::DoNotOptimize(hash_add(strings, (void *)name.c_str()));
        hash_destroy(strings);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)names.size());
}
BENCHMARK(BM_hash_add_intern)->Unit(benchmark::kMillisecond);

void BM_unordered_set_intern(benchmark::State &state)
{
    const std::vector<std::string> &names = intern_sequence();
    for (auto _ : state) {
        std::unordered_set<std::string> strings;
        // Building a string from the C string charges every name, repeats included, for a length
        // scan and a copy, as for a caller that holds only a char pointer. The address taken is
        // that of the stored string, whether new or already present.
        for (const std::string &name : names)
            benchmark::DoNotOptimize(&*strings.insert(std::string(name.c_str())).first);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)names.size());
}
BENCHMARK(BM_unordered_set_intern)->Unit(benchmark::kMillisecond);

// A plain char array has no padding, so sizeof(Element<N>) is N, the element size given to
// dynarray_create.
template <int N> struct Element {
    char bytes[N];
};

/* The elements to append, prepared in memory as a caller's records would be. */
template <int N> std::vector<Element<N>> elements()
{
    std::vector<Element<N>> source(OBJECTS);
    for (int i = 0; i < OBJECTS; i++)
        source[i].bytes[0] = (char)i;
    return source;
}

template <int N> void BM_dynarray_append(benchmark::State &state)
{
    const std::vector<Element<N>> source = elements<N>();
    for (auto _ : state) {
        // From room for 16, doubling to 1024 takes six growths for 1000 elements, all of them
        // timed.
        dynarray_t array = dynarray_create(N, 16);
        for (const Element<N> &element : source)
            benchmark::DoNotOptimize(dynarray_append(array, &element));
        dynarray_destroy(array);
    }
    state.SetItemsProcessed(state.iterations() * OBJECTS);
}
// Both sizes are in the fixed-size list of dynarray_append, so neither falls back to the general
// memcpy.
BENCHMARK(BM_dynarray_append<8>);
BENCHMARK(BM_dynarray_append<48>);

template <int N> void BM_vector_push_back(benchmark::State &state)
{
    const std::vector<Element<N>> source = elements<N>();
    for (auto _ : state) {
        // Nothing is reserved, so growth from empty is timed, as is the release at the end of each
        // iteration.
        std::vector<Element<N>> array;
        for (const Element<N> &element : source) {
            array.push_back(element);
            benchmark::DoNotOptimize(&array.back());
        }
    }
    state.SetItemsProcessed(state.iterations() * OBJECTS);
}
BENCHMARK(BM_vector_push_back<8>);
BENCHMARK(BM_vector_push_back<48>);

} // namespace
