#include "trevik_region.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>

void trevik_region_free_t::operator()(char *data) const
{
    if (mapped_size)
        munmap(data, mapped_size);
    else
        delete[] data;
}

static size_t whole_huge_pages(size_t size)
{
    if (size > SIZE_MAX - (TREVIK_HUGE_PAGE - 1))
        throw std::bad_alloc();
    return (size + TREVIK_HUGE_PAGE - 1) & ~(TREVIK_HUGE_PAGE - 1);
}

// Blocks of a huge page or more are mapped (zero-filled), rounded up to
// whole huge pages and advised to use them: one huge page costs far less
// to fault in than the small pages it replaces, and takes one address
// translation.
trevik_region_t trevik_region_alloc(size_t size, bool zeroed)
{
    if (size >= TREVIK_HUGE_PAGE) {
        const size_t mapped = whole_huge_pages(size);
        void *data = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data != MAP_FAILED) {
            madvise(data, mapped, MADV_HUGEPAGE);
            return trevik_region_t(static_cast<char *>(data), trevik_region_free_t{mapped});
        }
    }
    return trevik_region_t(zeroed ? new char[size]() : new char[size], trevik_region_free_t{0});
}

// A mapped block grows in place, or moves without its pages being copied.
void trevik_region_grow(trevik_region_t &region, size_t used, size_t size)
{
    const size_t mapped = region.get_deleter().mapped_size;
    if (mapped) {
        const size_t bigger = whole_huge_pages(size);
        void *data = mremap(region.get(), mapped, bigger, MREMAP_MAYMOVE);
        if (data == MAP_FAILED)
            throw std::bad_alloc();
        madvise(data, bigger, MADV_HUGEPAGE);
        (void)region.release();
        region = trevik_region_t(static_cast<char *>(data), trevik_region_free_t{bigger});
        return;
    }
    trevik_region_t bigger = trevik_region_alloc(size, false);
    std::memcpy(bigger.get(), region.get(), used);
    region = std::move(bigger);
}
