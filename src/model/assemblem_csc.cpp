#include "assemblem_csc.h"

#include "kassert.h"

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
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

/* The calls not yet summed into finished columns while the target builds
 * the matrix as the calls arrive: call k's variables from vars[vstart[k]],
 * its local entries from locals[lstart[k]]. Calls before `first` name no
 * unfinished column; their room is given back now and then. */
struct pending_calls {
    std::vector<int> vars, vstart{0};
    std::vector<double> locals;
    std::vector<long> lstart{0};
    int first = 0;
    int count() const { return int(vstart.size()) - 1; }
};

/* Finished calls kept before their room is given back. */
const int finished_kept = 32;

/* The target's record. While `streaming`, columns 0 to done - 1 are
 * finished in out_colptr, out_rowind and out_values, and `pending` holds
 * the calls that name a later column. Once a call names a finished column
 * (or too many calls wait), the finished columns become the `base` that
 * compress starts from and the target records every call from then on:
 * `calls` lists the served variables of every call in order, call k owning
 * calls[starts[k]] to calls[starts[k + 1] - 1], and `locals` its local
 * entries between served variables by columns, from locals[lstarts[k]].
 * The calls that waited when the record began are summed into the base's
 * columns already, and count only in the later ones. After compress
 * `matrix` holds the entries. */
struct csc_builder {
    int n;
    bool streaming = true;
    int done = 0;
    pod_array<int> out_colptr, out_rowind;
    pod_array<double> out_values;
    int *where = nullptr; /* position + 1 of a row in the column being built */
    pending_calls pending;
    std::vector<std::pair<int, int>> hits, previous_hits; /* (call, place) naming a column */
    std::vector<int> places; /* of the hits' rows in their column */
    assemble_csc_t *base = nullptr;
    long carried = 0; /* leading recorded calls already summed into the base */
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

/* Calls waiting for their columns to finish beyond which the target stops
 * building as they arrive: a mesh numbered along its elements keeps a
 * handful waiting. */
const int pending_limit = 64;

} // namespace

static inline bool served(const csc_builder *b, int var)
{
    return unsigned(var) < unsigned(b->n);
}

/* The served variables of a call and its local entries between them,
 * appended through the given room-making functions. */
template <typename VarsRoom, typename LocalsRoom>
static int pick_served(csc_builder *b, const int *vars, int n, const double *local,
                       VarsRoom &&vars_room, LocalsRoom &&locals_room)
{
    b->picked.resize(n);
    int m = 0;
    for (int i = 0; i < n; ++i)
        if (served(b, vars[i]))
            b->picked[m++] = i;
    if (m == 0)
        return 0;
    int *to_vars = vars_room(m);
    double *to_locals = locals_room((long) m * m);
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
    return m;
}

static void record_call(csc_builder *b, const int *vars, int n, const double *local)
{
    if (pick_served(b, vars, n, local, [&](int m) { return b->calls.extend(m); },
                    [&](long count) { return b->locals.extend(count); }) == 0)
        return;
    b->starts.push(b->calls.size);
    b->lstarts.push(b->locals.size);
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

/* The rows of a finishing column: those of the previous column when the
 * same calls name both (another variable of the same nodes), else the
 * variables of the calls naming it, each once, sorted, and then marked in
 * where. */
static void finishing_rows(csc_builder *b, bool same_as_previous, long start)
{
    const pending_calls &q = b->pending;
    long room = 0;
    for (const auto &hit : b->hits)
        room += q.vstart[hit.first + 1] - q.vstart[hit.first];
    int *rows = b->out_rowind.extend(room) - start;
    long end = start;
    if (same_as_previous) {
        long from = b->out_colptr.data[b->out_colptr.size - 2];
        end = std::copy(rows + from, rows + start, rows + start) - rows;
    } else {
        for (const auto &hit : b->hits)
            for (int j = q.vstart[hit.first]; j < q.vstart[hit.first + 1]; ++j)
                if (b->where[q.vars[j]] <= start) {
                    rows[end++] = q.vars[j];
                    b->where[q.vars[j]] = int(end);
                }
        sort_column(rows, start, end);
        for (long p = start; p < end; ++p)
            b->where[rows[p]] = int(p + 1);
    }
    KASSERT(end < INT_MAX);
    b->out_rowind.size = end;
}

/* Finishes columns done to upto - 1 from the pending calls, each sum in
 * call order as the dense target makes it, and drops the leading calls
 * that name no later column. */
static void finish_columns(csc_builder *b, int upto)
{
    pending_calls &q = b->pending;
    for (int c = b->done; c < upto; ++c) {
        /* the calls naming c and where, in call order */
        b->previous_hits.swap(b->hits);
        b->hits.clear();
        for (int k = q.first; k < q.count(); ++k)
            for (int i = q.vstart[k]; i < q.vstart[k + 1]; ++i)
                if (q.vars[i] == c)
                    b->hits.push_back({k, i - q.vstart[k]});
        bool same = c > b->done && b->hits.size() == b->previous_hits.size() &&
                    std::equal(b->hits.begin(), b->hits.end(), b->previous_hits.begin(),
                               [](const auto &x, const auto &y) { return x.first == y.first; });
        long start = b->out_rowind.size;
        finishing_rows(b, same, start);
        long end = b->out_rowind.size;
        if (!same) { /* the places of the calls' rows in the columns of this run */
            b->places.clear();
            for (const auto &hit : b->hits)
                for (int j = q.vstart[hit.first]; j < q.vstart[hit.first + 1]; ++j)
                    b->places.push_back(int(b->where[q.vars[j]] - 1 - start));
        }
        double *entries = b->out_values.extend(end - start);
        std::fill(entries, entries + (end - start), 0.0);
        const int *place = b->places.data();
        for (const auto &hit : b->hits) {
            int m = q.vstart[hit.first + 1] - q.vstart[hit.first];
            const double *column = q.locals.data() + q.lstart[hit.first] + (long) hit.second * m;
            for (int j = 0; j < m; ++j)
                entries[place[j]] += column[j];
            place += m;
        }
        b->out_colptr.push(int(end));
    }
    b->done = std::max(b->done, upto);
    while (q.first < q.count() && *std::max_element(q.vars.begin() + q.vstart[q.first],
                                                     q.vars.begin() + q.vstart[q.first + 1]) <
                                        b->done)
        ++q.first;
    if (q.first >= finished_kept) {
        int drop = q.first;
        q.first = 0;
        int vfrom = q.vstart[drop];
        long lfrom = q.lstart[drop];
        q.vars.erase(q.vars.begin(), q.vars.begin() + vfrom);
        q.locals.erase(q.locals.begin(), q.locals.begin() + lfrom);
        q.vstart.erase(q.vstart.begin(), q.vstart.begin() + drop);
        q.lstart.erase(q.lstart.begin(), q.lstart.begin() + drop);
        for (int &v : q.vstart)
            v -= vfrom;
        for (long &l : q.lstart)
            l -= lfrom;
    }
}

static assemble_csc_t *take_finished(csc_builder *b)
{
    auto *A = static_cast<assemble_csc_t *>(std::malloc(sizeof(assemble_csc_t)));
    KASSERT(A != NULL);
    A->n = b->done;
    A->nnz = int(b->out_rowind.size);
    b->out_rowind.extend(1); /* never an empty block */
    b->out_values.extend(1);
    A->colptr = static_cast<int *>(std::realloc(b->out_colptr.take(), sizeof(int) * (A->n + 1)));
    A->rowind = static_cast<int *>(std::realloc(b->out_rowind.take(), sizeof(int) * (A->nnz + 1)));
    A->values =
        static_cast<double *>(std::realloc(b->out_values.take(), sizeof(double) * (A->nnz + 1)));
    KASSERT(A->colptr != NULL && A->rowind != NULL && A->values != NULL);
    std::free(b->where);
    b->where = nullptr;
    return A;
}

/* The finished columns become the base of compress and the waiting calls
 * the start of the record, the first `summed` of them summed into the
 * base's columns already. */
static void stop_streaming(csc_builder *b, int summed)
{
    b->base = take_finished(b);
    pending_calls &q = b->pending;
    for (int k = q.first; k < q.count(); ++k)
        record_call(b, q.vars.data() + q.vstart[k], q.vstart[k + 1] - q.vstart[k],
                    q.locals.data() + q.lstart[k]);
    b->carried = summed;
    b->pending = pending_calls();
    b->streaming = false;
}

static void stream_call(csc_builder *b, const int *vars, int n, const double *local)
{
    pending_calls &q = b->pending;
    int m = pick_served(
        b, vars, n, local,
        [&](int count) {
            q.vars.resize(q.vars.size() + count);
            return q.vars.data() + q.vars.size() - count;
        },
        [&](long count) {
            q.locals.resize(q.locals.size() + count);
            return q.locals.data() + q.locals.size() - count;
        });
    if (m == 0)
        return;
    q.vstart.push_back(int(q.vars.size()));
    q.lstart.push_back(long(q.locals.size()));
    int lowest = *std::min_element(q.vars.end() - m, q.vars.end());
    if (lowest < b->done || q.count() - q.first > pending_limit) {
        stop_streaming(b, q.count() - q.first - 1); /* this call is in no column yet */
        return;
    }
    finish_columns(b, lowest);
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
    if (b->matrix != nullptr)
        add_call(b, vars, n, local);
    else if (b->streaming)
        stream_call(b, vars, n, local);
    else
        record_call(b, vars, n, local);
}

static void csc_destroy(void *data)
{
    auto *b = static_cast<csc_builder *>(data);
    assembler_csc_free(b->matrix);
    assembler_csc_free(b->base);
    std::free(b->where);
    delete b;
}

assemble_matrix_t *assembler_csc(int n)
{
    auto *matrix = static_cast<assemble_matrix_t *>(std::malloc(sizeof(assemble_matrix_t)));
    KASSERT(matrix != NULL);
    auto *b = new csc_builder;
    b->n = n > 0 ? n : 0; /* a negative size serves nothing */
    b->where = static_cast<int *>(std::calloc(b->n + 1, sizeof(int)));
    KASSERT(b->where != NULL);
    b->out_colptr.push(0);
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

/* The base's rows of column c, at positions from nnz on, marked in where. */
static long base_rows(const assemble_csc_t *base, int c, int *where, int *rowind, long nnz)
{
    if (base == nullptr || c >= base->n)
        return nnz;
    for (int p = base->colptr[c]; p < base->colptr[c + 1]; ++p) {
        where[base->rowind[p]] = int(nnz);
        rowind[nnz++] = base->rowind[p];
    }
    return nnz;
}

/* The rows of column c are those of the base's column c and the
 * variables of every call naming it, each once; where[r] is the position
 * of row r in the column being built, or one before the column. The row
 * array is taken at the size of all local entries, an upper bound, and cut
 * to size at the end: the room never written costs no memory. */
static assemble_csc_t *build_pattern(const csc_builder *b, const int *first, const int *list,
                                     int *where)
{
    int base_n = b->base ? b->base->n : 0;
    assemble_csc_t *A = csc_alloc(b->n, b->locals.size + (b->base ? b->base->nnz : 0));
    long nnz = 0;
    A->colptr[0] = 0;
    for (int c = 0; c < b->n; ++c) {
        long start = nnz;
        if (c > base_n && same_calls(first, list, c)) {
            /* another variable of the same nodes: the previous column's rows */
            long from = A->colptr[c - 1];
            nnz = std::copy(A->rowind + from, A->rowind + start, A->rowind + start) - A->rowind;
        } else {
            nnz = base_rows(b->base, c, where, A->rowind, nnz);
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
    if (b->streaming) {
        finish_columns(b, b->n);
        b->matrix = take_finished(b);
        b->pending = pending_calls();
        return;
    }
    KASSERT(b->calls.size <= INT_MAX);
    int n = b->n;
    std::unique_ptr<int[]> first(new int[n + 1]);
    std::unique_ptr<int[]> list(new int[b->calls.size]);
    std::unique_ptr<int[]> where(new int[n]);
    calls_by_variable(b, first.get(), list.get());
    std::fill(where.get(), where.get() + n, -1);
    assemble_csc_t *A = build_pattern(b, first.get(), list.get(), where.get());

    /* Each column sums the local columns of the calls naming it, in call
     * order as the dense target does, starting from the base's sums of
     * the calls before the record, or zero. The record's pages are already
     * in memory: the sums go there unless they would overtake entries
     * still to be read. */
    bool in_place = b->locals.data != nullptr && sums_fit_in_place(b, A, first.get(), list.get());
    const double *locals = b->locals.data;
    A->values = in_place ? b->locals.data
                         : static_cast<double *>(std::malloc(sizeof(double) * std::max(A->nnz, 1)));
    KASSERT(A->values != NULL);
    double *values = A->values;
    int base_n = b->base ? b->base->n : 0;
    for (int c = 0; c < n; ++c) {
        for (int p = A->colptr[c]; p < A->colptr[c + 1]; ++p) {
            where[A->rowind[p]] = p;
            values[p] = 0.0;
        }
        if (c < base_n)
            for (int p = b->base->colptr[c]; p < b->base->colptr[c + 1]; ++p)
                values[where[b->base->rowind[p]]] = b->base->values[p];
        for_calls_of_column(first.get(), list.get(), c, [&](int k) {
            if (c < base_n && k < b->carried)
                return;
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
    assembler_csc_free(b->base);
    b->base = nullptr;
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
