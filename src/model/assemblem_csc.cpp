#include "assemblem_csc.h"

#include "kassert.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

/* The target's record. Until compress, `calls` lists the served variables
 * of every call in order, call k owning calls[starts[k]] to
 * calls[starts[k + 1] - 1]; afterwards `matrix` holds the entries. */
struct csc_builder {
    int n;
    std::vector<int> calls;
    std::vector<long> starts{0};
    assemble_csc_t *matrix = nullptr;
};

} // namespace

static inline bool served(const csc_builder *b, int var)
{
    return unsigned(var) < unsigned(b->n);
}

static void record_call(csc_builder *b, const int *vars, int n)
{
    for (int i = 0; i < n; ++i)
        if (served(b, vars[i]))
            b->calls.push_back(vars[i]);
    if ((long) b->calls.size() > b->starts.back())
        b->starts.push_back((long) b->calls.size());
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
        record_call(b, vars, n);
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
    *matrix = {b, csc_assemble, csc_destroy};
    return matrix;
}

/* The calls that name each variable, as offsets into one list: variable v
 * is named by calls list[first[v]] to list[first[v + 1] - 1]. */
static void calls_by_variable(const csc_builder *b, std::vector<long> &first,
                              std::vector<int> &list)
{
    first.assign(b->n + 1, 0);
    for (int v : b->calls)
        ++first[v + 1];
    for (int v = 0; v < b->n; ++v)
        first[v + 1] += first[v];
    list.resize(b->calls.size());
    std::vector<long> next(first.begin(), first.end() - 1);
    for (long k = 0, ncalls = (long) b->starts.size() - 1; k < ncalls; ++k)
        for (long p = b->starts[k]; p < b->starts[k + 1]; ++p)
            list[next[b->calls[p]]++] = int(k);
}

void assembler_csc_compress(assemble_matrix_t *target)
{
    KASSERT(target != NULL && target->assemble == csc_assemble);
    auto *b = static_cast<csc_builder *>(target->data);
    KASSERT(b->matrix == nullptr);
    std::vector<long> first;
    std::vector<int> list;
    calls_by_variable(b, first, list);

    /* Column c holds every variable of every call naming c, each once:
     * `seen` marks the rows met in the current column. One sweep counts,
     * the next fills, so the row array is taken once at its final size. */
    std::vector<int> seen(b->n, -1);
    auto sweep = [&](int c, auto &&visit) {
        for (long q = first[c]; q < first[c + 1]; ++q)
            for (long p = b->starts[list[q]]; p < b->starts[list[q] + 1]; ++p)
                if (seen[b->calls[p]] != c) {
                    seen[b->calls[p]] = c;
                    visit(b->calls[p]);
                }
    };
    long nnz = 0;
    for (int c = 0; c < b->n; ++c)
        sweep(c, [&](int) { ++nnz; });
    KASSERT(nnz <= INT_MAX);

    auto *A = static_cast<assemble_csc_t *>(std::malloc(sizeof(assemble_csc_t)));
    KASSERT(A != NULL);
    A->n = b->n;
    A->nnz = int(nnz);
    A->colptr = static_cast<int *>(std::malloc(sizeof(int) * (b->n + 1)));
    A->rowind = static_cast<int *>(std::malloc(sizeof(int) * std::max(nnz, 1L)));
    A->values = static_cast<double *>(std::calloc(std::max(nnz, 1L), sizeof(double)));
    KASSERT(A->colptr != NULL && A->rowind != NULL && A->values != NULL);
    std::fill(seen.begin(), seen.end(), -1);
    int k = 0;
    A->colptr[0] = 0;
    for (int c = 0; c < b->n; ++c) {
        sweep(c, [&](int row) { A->rowind[k++] = row; });
        std::sort(A->rowind + A->colptr[c], A->rowind + k);
        A->colptr[c + 1] = k;
    }
    b->matrix = A;
    std::vector<int>().swap(b->calls);
    std::vector<long>().swap(b->starts);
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
