#include "assemblem_csc.h"

#include "kassert.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

/* A growing array of plain values on realloc, which moves a large block by
 * remapping its pages instead of copying them. */
template <typename T> struct pod_array {
    T *data = nullptr;
    long size = 0, capacity = 0;
    pod_array() = default;
    pod_array(const pod_array &) = delete;
    pod_array &operator=(const pod_array &) = delete;
    ~pod_array() { std::free(data); }
    void push(T value)
    {
        if (size == capacity) {
            capacity = std::max(2 * capacity, 1024L);
            data = static_cast<T *>(std::realloc(data, sizeof(T) * capacity));
            KASSERT(data != NULL);
        }
        data[size++] = value;
    }
    void release()
    {
        std::free(data);
        data = nullptr;
        size = capacity = 0;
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

} // namespace

static inline bool served(const csc_builder *b, int var)
{
    return unsigned(var) < unsigned(b->n);
}

static void record_call(csc_builder *b, const int *vars, int n, const double *local)
{
    b->picked.clear();
    for (int i = 0; i < n; ++i)
        if (served(b, vars[i])) {
            b->picked.push_back(i);
            b->calls.push(vars[i]);
        }
    if (b->picked.empty())
        return;
    for (int i : b->picked)
        for (int j : b->picked)
            b->locals.push(local[(long) i * n + j]);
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
    b->lstarts.push(0);
    *matrix = {b, csc_assemble, csc_destroy};
    return matrix;
}

/* The calls that name each variable, in call order, as offsets into one
 * list: variable v is named by calls list[first[v]] to
 * list[first[v + 1] - 1] (a call naming v twice is listed twice). */
static void calls_by_variable(const csc_builder *b, std::vector<int> &first,
                              std::vector<int> &list)
{
    first.assign(b->n + 1, 0);
    for (long p = 0; p < b->calls.size; ++p)
        ++first[b->calls.data[p] + 1];
    for (int v = 0; v < b->n; ++v)
        first[v + 1] += first[v];
    list.resize(b->calls.size);
    std::vector<int> next(first.begin(), first.end() - 1);
    for (long k = 0, ncalls = b->starts.size - 1; k < ncalls; ++k)
        for (long p = b->starts.data[k]; p < b->starts.data[k + 1]; ++p)
            list[next[b->calls.data[p]]++] = int(k);
}

/* Sorts the entries at positions from to to - 1 by row (a column holds a
 * handful of entries, mostly in order already). */
static void sort_column(int *rowind, double *values, long from, long to)
{
    for (long p = from + 1; p < to; ++p) {
        int row = rowind[p];
        double value = values[p];
        long q = p;
        for (; q > from && rowind[q - 1] > row; --q) {
            rowind[q] = rowind[q - 1];
            values[q] = values[q - 1];
        }
        rowind[q] = row;
        values[q] = value;
    }
}

static assemble_csc_t *csc_alloc(int n, long room)
{
    auto *A = static_cast<assemble_csc_t *>(std::malloc(sizeof(assemble_csc_t)));
    KASSERT(A != NULL);
    A->n = n;
    A->colptr = static_cast<int *>(std::malloc(sizeof(int) * (n + 1)));
    A->rowind = static_cast<int *>(std::malloc(sizeof(int) * std::max(room, 1L)));
    A->values = static_cast<double *>(std::malloc(sizeof(double) * std::max(room, 1L)));
    KASSERT(A->colptr != NULL && A->rowind != NULL && A->values != NULL);
    return A;
}

void assembler_csc_compress(assemble_matrix_t *target)
{
    KASSERT(target != NULL && target->assemble == csc_assemble);
    auto *b = static_cast<csc_builder *>(target->data);
    KASSERT(b->matrix == nullptr);
    KASSERT(b->calls.size <= INT_MAX);
    std::vector<int> first;
    std::vector<int> list;
    calls_by_variable(b, first, list);

    /* Column c sums the local columns of c of the calls naming it, in call
     * order as the dense target does. The arrays are taken at the size of
     * all local entries, an upper bound of the entries, and cut to size
     * at the end: the room never written costs no memory. where[r] is the
     * position of row r in the current column, or one before it. */
    long room = b->locals.size;
    assemble_csc_t *A = csc_alloc(b->n, room);
    std::vector<int> where(b->n, -1);
    long nnz = 0;
    A->colptr[0] = 0;
    for (int c = 0; c < b->n; ++c) {
        long start = nnz;
        for (int q = first[c]; q < first[c + 1]; ++q) {
            int k = list[q];
            if (q > first[c] && list[q - 1] == k)
                continue;
            const int *vars = b->calls.data + b->starts.data[k];
            int ns = int(b->starts.data[k + 1] - b->starts.data[k]);
            const double *local = b->locals.data + b->lstarts.data[k];
            for (int i = 0; i < ns; ++i) {
                if (vars[i] != c)
                    continue;
                for (int j = 0; j < ns; ++j) {
                    double value = local[(long) i * ns + j];
                    int &at = where[vars[j]];
                    if (at < start) {
                        at = int(nnz++);
                        A->rowind[at] = vars[j];
                        A->values[at] = 0.0 + value;
                    } else {
                        A->values[at] += value;
                    }
                }
            }
        }
        sort_column(A->rowind, A->values, start, nnz);
        KASSERT(nnz <= INT_MAX);
        A->colptr[c + 1] = int(nnz);
    }
    A->nnz = int(nnz);
    A->rowind = static_cast<int *>(std::realloc(A->rowind, sizeof(int) * std::max(nnz, 1L)));
    A->values = static_cast<double *>(std::realloc(A->values, sizeof(double) * std::max(nnz, 1L)));
    KASSERT(A->rowind != NULL && A->values != NULL);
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
