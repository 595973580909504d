#include "assemblem_csc.h"

#include "kassert.h"

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

/* A growing array of plain values on realloc, which moves a large block by
 * remapping its pages instead of copying them. A large block is written
 * onto fresh pages, and one request faulting in a few megabytes ahead of
 * the writes costs less than a fault per page as the writes reach them. */
template <typename T> struct pod_array {
    T *data = nullptr;
    long size = 0, capacity = 0;
    pod_array() = default;
    pod_array(const pod_array &) = delete;
    pod_array &operator=(const pod_array &) = delete;
    ~pod_array() { std::free(data); }
    /* Room for count more values, at the returned place. */
    T *extend(long count)
    {
        if (size + count > capacity) {
            capacity = std::max({2 * capacity, size + count, 1024L});
            data = static_cast<T *>(std::realloc(data, sizeof(T) * capacity));
            KASSERT(data != NULL);
        }
        size += count;
        if (bytes(size) > faulted_in && bytes(capacity) >= stretch)
            fault_in_ahead();
        return data + size - count;
    }
    void push(T value) { *extend(1) = value; }
    /* The array's block, which the caller now owns. */
    T *take()
    {
        T *block = data;
        data = nullptr;
        size = capacity = faulted_in = 0;
        return block;
    }
    void release() { std::free(take()); }

  private:
    static constexpr long stretch = 1L << 22, page = 1L << 12;
    long faulted_in = 0; /* bytes from the start known to be in memory */
    static long bytes(long count) { return long(sizeof(T)) * count; }
    void fault_in_ahead()
    {
        long end = std::min(bytes(capacity), std::max(faulted_in + stretch, bytes(size)));
#ifdef MADV_POPULATE_WRITE
        uintptr_t from = (uintptr_t(data) + faulted_in + page - 1) & ~uintptr_t(page - 1);
        uintptr_t to = (uintptr_t(data) + end) & ~uintptr_t(page - 1);
        if (to > from) /* a refusal only leaves the faults to the writes */
            madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#endif
        faulted_in = end;
    }
};

/* The target's record. Until compress, `calls` lists the served variables
 * of every call in order, call k owning calls[starts[k]] to
 * calls[starts[k + 1] - 1], and `locals` its local entries between served
 * variables by columns, from locals[lstarts[k]]; afterwards `matrix` holds
 * the entries. */
struct csc_builder {
    int n;
    pod_array<int> calls;
    pod_array<long> starts, lstarts;
    pod_array<double> locals;
    std::vector<int> picked; /* served places of the current call */
    assemble_csc_t *matrix = nullptr;
};

/* Room left free before the first recorded local entry, so that the sums
 * of the first columns, which outnumber the entries their calls recorded
 * before them, need not wait behind them (see sums_fit_in_place). */
const long record_headroom = 1L << 15;

} // namespace

static inline bool served(const csc_builder *b, int var)
{
    return unsigned(var) < unsigned(b->n);
}

static void record_call(csc_builder *b, const int *vars, int n, const double *local)
{
    b->picked.resize(n);
    int m = 0;
    for (int i = 0; i < n; ++i)
        if (served(b, vars[i]))
            b->picked[m++] = i;
    if (m == 0)
        return;
    int *to_vars = b->calls.extend(m);
    double *to_locals = b->locals.extend((long) m * m);
    if (m == n) {
        std::memcpy(to_vars, vars, sizeof(int) * n);
        std::memcpy(to_locals, local, sizeof(double) * n * n);
    } else {
        for (int a = 0; a < m; ++a) {
            to_vars[a] = vars[b->picked[a]];
            const double *column = local + (long) b->picked[a] * n;
            for (int c = 0; c < m; ++c)
                to_locals[(long) a * m + c] = column[b->picked[c]];
        }
    }
    b->starts.push(b->calls.size);
    b->lstarts.push(b->locals.size);
}

static void add_call(csc_builder *b, const int *vars, int n, const double *local)
{
    assemble_csc_t *A = b->matrix;
    for (int i = 0; i < n; ++i) {
        if (!served(b, vars[i]))
            continue;
        const int *first = A->rowind + A->colptr[vars[i]];
        const int *last = A->rowind + A->colptr[vars[i] + 1];
        const double *lcolumn = local + (long) i * n;
        /* Elements mostly list their variables in increasing order, so
         * each row is found by walking on from the previous one. */
        const int *at = first;
        for (int j = 0; j < n; ++j) {
            if (!served(b, vars[j]))
                continue;
            if (at == last || *at > vars[j])
                at = first;
            while (at != last && *at < vars[j])
                ++at;
            KASSERT(at != last && *at == vars[j]);
            A->values[at - A->rowind] += lcolumn[j];
        }
    }
}

static void csc_assemble(void *data, int *vars, int n, double *local)
{
    auto *b = static_cast<csc_builder *>(data);
    if (b->matrix == nullptr)
        record_call(b, vars, n, local);
    else
        add_call(b, vars, n, local);
}

static void csc_destroy(void *data)
{
    auto *b = static_cast<csc_builder *>(data);
    if (b->matrix != nullptr)
        assembler_csc_free(b->matrix);
    delete b;
}

assemble_matrix_t *assembler_csc(int n)
{
    auto *matrix = static_cast<assemble_matrix_t *>(std::malloc(sizeof(assemble_matrix_t)));
    KASSERT(matrix != NULL);
    auto *b = new csc_builder;
    b->n = n > 0 ? n : 0; /* a negative size serves nothing */
    b->starts.push(0);
    b->locals.extend(record_headroom);
    b->lstarts.push(record_headroom);
    *matrix = {b, csc_assemble, csc_destroy};
    return matrix;
}

/* The calls that name each variable, in call order, as offsets into one
 * list: variable v is named by calls list[first[v]] to
 * list[first[v + 1] - 1] (a call naming v twice is listed twice). Filled
 * from the back, so that counting down leaves first[v] at v's start. */
static void calls_by_variable(const csc_builder *b, int *first, int *list)
{
    std::fill(first, first + b->n + 1, 0);
    for (long p = 0; p < b->calls.size; ++p)
        ++first[b->calls.data[p]];
    for (int v = 1; v <= b->n; ++v)
        first[v] += first[v - 1];
    for (long k = b->starts.size - 2; k >= 0; --k)
        for (long p = b->starts.data[k + 1] - 1; p >= b->starts.data[k]; --p)
            list[--first[b->calls.data[p]]] = int(k);
}

/* The calls naming column c, each once, in call order. */
template <typename F>
static void for_calls_of_column(const int *first, const int *list, int c, F &&f)
{
    for (int q = first[c]; q < first[c + 1]; ++q)
        if (q == first[c] || list[q - 1] != list[q])
            f(list[q]);
}

/* Whether column c is named by the same calls as column c - 1. */
static bool same_calls(const int *first, const int *list, int c)
{
    int count = first[c + 1] - first[c];
    if (c == 0 || first[c] - first[c - 1] != count)
        return false;
    for (int q = 0; q < count; ++q) /* a handful: no call of a library compare */
        if (list[first[c] + q] != list[first[c - 1] + q])
            return false;
    return true;
}

/* Sorts the row numbers at positions from to to - 1 (a column holds a
 * handful, mostly in order already). */
static void sort_column(int *rowind, long from, long to)
{
    for (long p = from + 1; p < to; ++p) {
        int row = rowind[p];
        long q = p;
        for (; q > from && rowind[q - 1] > row; --q)
            rowind[q] = rowind[q - 1];
        rowind[q] = row;
    }
}

static assemble_csc_t *csc_alloc(int n, long room)
{
    auto *A = static_cast<assemble_csc_t *>(std::malloc(sizeof(assemble_csc_t)));
    KASSERT(A != NULL);
    A->n = n;
    A->colptr = static_cast<int *>(std::malloc(sizeof(int) * (n + 1)));
    A->rowind = static_cast<int *>(std::malloc(sizeof(int) * std::max(room, 1L)));
    A->values = NULL;
    KASSERT(A->colptr != NULL && A->rowind != NULL);
    return A;
}

/* The rows of column c are the variables of every call naming it, each
 * once; where[r] is the position of row r in the column being built, or
 * one before the column. The row array is taken at the size of all local
 * entries, an upper bound, and cut to size at the end: the room never
 * written costs no memory. */
static assemble_csc_t *build_pattern(const csc_builder *b, const int *first, const int *list,
                                     int *where)
{
    assemble_csc_t *A = csc_alloc(b->n, b->locals.size);
    long nnz = 0;
    A->colptr[0] = 0;
    for (int c = 0; c < b->n; ++c) {
        long start = nnz;
        if (same_calls(first, list, c)) {
            /* another variable of the same nodes: the previous column's rows */
            long from = A->colptr[c - 1];
            nnz = std::copy(A->rowind + from, A->rowind + start, A->rowind + start) - A->rowind;
        } else {
            for_calls_of_column(first, list, c, [&](int k) {
                for (long p = b->starts.data[k]; p < b->starts.data[k + 1]; ++p) {
                    int row = b->calls.data[p];
                    if (where[row] < start) {
                        where[row] = int(nnz);
                        A->rowind[nnz++] = row;
                    }
                }
            });
            sort_column(A->rowind, start, nnz);
        }
        KASSERT(nnz <= INT_MAX);
        A->colptr[c + 1] = int(nnz);
    }
    A->nnz = int(nnz);
    A->rowind = static_cast<int *>(std::realloc(A->rowind, sizeof(int) * std::max(nnz, 1L)));
    KASSERT(A->rowind != NULL);
    return A;
}

/* Whether the sums can overwrite the recorded local entries as they go:
 * when every column's sums end before the first local entry that this or
 * a later column still reads. Calls that follow the numbering, as a
 * mesh's elements mostly do, leave the record always ahead of the sums. */
static bool sums_fit_in_place(const csc_builder *b, const assemble_csc_t *A, const int *first,
                              const int *list)
{
    long ahead = LONG_MAX; /* first entry read by column c or a later one */
    for (int c = b->n - 1; c >= 0; --c) {
        for_calls_of_column(first, list, c, [&](int k) {
            ahead = std::min(ahead, b->lstarts.data[k]);
        });
        if (A->colptr[c + 1] > ahead)
            return false;
    }
    return true;
}

void assembler_csc_compress(assemble_matrix_t *target)
{
    KASSERT(target != NULL && target->assemble == csc_assemble);
    auto *b = static_cast<csc_builder *>(target->data);
    KASSERT(b->matrix == nullptr);
    KASSERT(b->calls.size <= INT_MAX);
    int n = b->n;
    std::unique_ptr<int[]> first(new int[n + 1]);
    std::unique_ptr<int[]> list(new int[b->calls.size]);
    std::unique_ptr<int[]> where(new int[n]);
    calls_by_variable(b, first.get(), list.get());
    std::fill(where.get(), where.get() + n, -1);
    assemble_csc_t *A = build_pattern(b, first.get(), list.get(), where.get());

    /* Each column sums the local columns of the calls naming it, in call
     * order as the dense target does, starting from zero. The record's
     * pages are already in memory: the sums go there unless they would
     * overtake entries still to be read. */
    bool in_place = b->locals.data != nullptr && sums_fit_in_place(b, A, first.get(), list.get());
    const double *locals = b->locals.data;
    A->values = in_place ? b->locals.data
                         : static_cast<double *>(std::malloc(sizeof(double) * std::max(A->nnz, 1)));
    KASSERT(A->values != NULL);
    double *values = A->values;
    for (int c = 0; c < n; ++c) {
        for (int p = A->colptr[c]; p < A->colptr[c + 1]; ++p) {
            where[A->rowind[p]] = p;
            values[p] = 0.0;
        }
        for_calls_of_column(first.get(), list.get(), c, [&](int k) {
            const int *vars = b->calls.data + b->starts.data[k];
            int m = int(b->starts.data[k + 1] - b->starts.data[k]);
            const double *local = locals + b->lstarts.data[k];
            for (int i = 0; i < m; ++i) {
                if (vars[i] != c)
                    continue;
                const double *column = local + (long) i * m;
                for (int j = 0; j < m; ++j)
                    values[where[vars[j]]] += column[j];
            }
        });
    }
    if (in_place)
        b->locals.take();
    A->values = static_cast<double *>(std::realloc(A->values, sizeof(double) * std::max(A->nnz, 1)));
    KASSERT(A->values != NULL);
    b->matrix = A;
    b->calls.release();
    b->starts.release();
    b->lstarts.release();
    b->locals.release();
}

assemble_csc_t *assembler_csc_take(assemble_matrix_t *target)
{
    KASSERT(target != NULL && target->assemble == csc_assemble);
    auto *b = static_cast<csc_builder *>(target->data);
    KASSERT(b->matrix != nullptr);
    assemble_csc_t *A = b->matrix;
    b->matrix = nullptr;
    b->n = 0;
    return A;
}

void assembler_csc_free(assemble_csc_t *matrix)
{
    if (matrix == NULL)
        return;
    std::free(matrix->colptr);
    std::free(matrix->rowind);
    std::free(matrix->values);
    std::free(matrix);
}
