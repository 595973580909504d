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
 * onto fresh pages, and one request faulting in half a megabyte ahead of
 * the writes costs less than a fault per page as the writes reach them;
 * the writes then find the cleared pages still in cache. */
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
    static constexpr long stretch = 1L << 19, page = 1L << 12;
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

/* Open columns first to last - 1 that share their rows, while the target
 * builds the matrix as the calls arrive: the rows so far, increasing, and
 * the sums in call order by rows, row k's of column c at sums[k * (last -
 * first) + c - first]. The columns of a node are named by the same calls,
 * so they mostly stay one group, and a new row mostly comes last. */
struct open_group {
    int first = 0, last = 0;
    int count = 0; /* rows */
    long rows_room = 0, sums_room = 0;
    std::unique_ptr<int[]> rows;
    std::unique_ptr<double[]> sums;
    int width() const { return last - first; }
};

/* The target's record. While `streaming`, columns 0 to done - 1 are
 * finished in out_colptr, out_rowind and out_values, and columns done to
 * hi - 1 are open, in groups[head] on by increasing columns. Once a call
 * names a finished column (or the open columns grow too many or too
 * long), the columns below hi become the `base` that compress starts
 * from, holding the sums of every call so far, and the target records
 * every call from then on: `calls` lists the served variables of every
 * call in order, call k owning calls[starts[k]] to calls[starts[k + 1] -
 * 1], and `locals` its local entries between served variables by columns,
 * from locals[lstarts[k]]. After compress `matrix` holds the entries. */
struct csc_builder {
    int n;
    bool streaming = true;
    int done = 0, hi = 0;
    pod_array<int> out_colptr, out_rowind;
    pod_array<double> out_values;
    std::vector<open_group> groups; /* open from head on */
    size_t head = 0;
    std::vector<open_group> spare; /* finished groups, their room kept */
    assemble_csc_t *base = nullptr;
    pod_array<int> calls;
    pod_array<long> starts, lstarts;
    pod_array<double> locals;
    /* the current call's served places by variable, their variables and
     * their rows' offsets in the group being summed */
    std::vector<int> picked, rows, offsets;
    bool in_order = false; /* picked[a] == a for every served place */
    assemble_csc_t *matrix = nullptr;
};

/* Room left free before the first recorded local entry, so that the sums
 * of the first columns, which outnumber the entries their calls recorded
 * before them, need not wait behind them (see sums_fit_in_place). */
const long record_headroom = 1L << 15;

/* Open columns, open groups and rows in one open group beyond which the
 * target stops building as the calls arrive: a mesh numbered along its
 * elements keeps about a row of its nodes open, each with a few dozen rows
 * at most, while calls in no order split the open columns into ever more
 * groups. */
const int open_columns_limit = 1 << 16;
const size_t open_groups_limit = 2048, open_rows_limit = 512;

/* Open groups kept below the newest, for calls that reach back: a planar
 * mesh numbered by rows of nodes names a node's neighbour in the previous
 * row after the one before it in its own. */
const size_t open_lag = open_groups_limit / 2;

/* Finished groups left before the open ones beyond which they are
 * cleared away. */
const size_t finished_kept = 64;

} // namespace

static inline bool served(const csc_builder *b, int var)
{
    return unsigned(var) < unsigned(b->n);
}

/* The served places of a call in b->picked, ordered by variable (places
 * of one variable in call order), and their variables in b->rows; their
 * count. */
static int served_in_order(csc_builder *b, const int *vars, int n)
{
    if (b->picked.size() < size_t(n)) {
        b->picked.resize(n);
        b->rows.resize(n);
        b->offsets.resize(n);
    }
    int *picked = b->picked.data(), *rows = b->rows.data();
    int m = 0;
    for (int i = 0; i < n; ++i) {
        if (!served(b, vars[i]))
            continue;
        int q = m++;
        for (; q > 0 && rows[q - 1] > vars[i]; --q) {
            picked[q] = picked[q - 1];
            rows[q] = rows[q - 1];
        }
        picked[q] = i;
        rows[q] = vars[i];
    }
    b->in_order = m == n && std::is_sorted(vars, vars + n); /* then picked[a] == a */
    return m;
}

/* Records a call: its served variables in order and its local entries
 * between them. */
static void record_call(csc_builder *b, const int *vars, int n, const double *local)
{
    int m = served_in_order(b, vars, n);
    if (m == 0)
        return;
    const int *picked = b->picked.data();
    std::copy(b->rows.data(), b->rows.data() + m, b->calls.extend(m));
    double *to_locals = b->locals.extend((long) m * m);
    if (b->in_order)
        std::copy(local, local + (long) m * m, to_locals);
    else
        for (int a = 0; a < m; ++a) {
            const double *column = local + (long) picked[a] * n;
            for (int c = 0; c < m; ++c)
                to_locals[(long) a * m + c] = column[picked[c]];
        }
    b->starts.push(b->calls.size);
    b->lstarts.push(b->locals.size);
}

/* Sorts the row numbers at positions from to to - 1. A column mostly
 * holds a handful, mostly in order already; one that many calls share
 * can hold any number, in any order. */
static void sort_column(int *rowind, long from, long to)
{
    if (to - from > 64) {
        std::sort(rowind + from, rowind + to);
        return;
    }
    for (long p = from + 1; p < to; ++p) {
        int row = rowind[p];
        long q = p;
        for (; q > from && rowind[q - 1] > row; --q)
            rowind[q] = rowind[q - 1];
        rowind[q] = row;
    }
}

/* An empty group of columns first to last - 1, on the room of a finished
 * one. */
static open_group new_group(csc_builder *b, int first, int last)
{
    open_group group;
    if (!b->spare.empty()) {
        group = std::move(b->spare.back());
        b->spare.pop_back();
        group.count = 0;
    }
    group.first = first;
    group.last = last;
    return group;
}

/* Room for `need` values in an array holding `used`, at least `least`. */
template <typename T>
static void make_room(std::unique_ptr<T[]> &array, long &room, long need, long used, long least)
{
    if (need <= room)
        return;
    room = std::max({least, 2 * room, need});
    std::unique_ptr<T[]> grown(new T[room]);
    std::copy(array.get(), array.get() + used, grown.get());
    array.swap(grown);
}

/* Room in a group for `count` rows. */
static void widen(open_group &group, int count)
{
    long width = group.width();
    make_room(group.rows, group.rows_room, count, group.count, 16);
    make_room(group.sums, group.sums_room, count * width, group.count * width, 64);
}

/* Splits group g at column c, which it holds after its first. */
static void split_group(csc_builder *b, size_t g, int c)
{
    open_group high = new_group(b, c, b->groups[g].last);
    open_group &low = b->groups[g];
    int width = low.width(), keep = c - low.first, rest = width - keep;
    widen(high, low.count);
    high.count = low.count;
    std::copy(low.rows.get(), low.rows.get() + low.count, high.rows.get());
    for (int k = 0; k < low.count; ++k) {
        const double *from = low.sums.get() + (long) k * width;
        if (k > 0) /* the first row's stay in place */
            std::copy(from, from + keep, low.sums.get() + (long) k * keep);
        std::copy(from + keep, from + width, high.sums.get() + (long) k * rest);
    }
    low.last = c;
    b->groups.insert(b->groups.begin() + long(g) + 1, std::move(high));
}

/* The open group holding column c. */
static size_t group_at(const csc_builder *b, int c)
{
    for (size_t g = b->groups.size(); g-- > b->head && g + 4 >= b->groups.size();)
        if (c >= b->groups[g].first) /* mostly one of the newest */
            return g;
    auto after = std::upper_bound(b->groups.begin() + long(b->head), b->groups.end(), c,
                                  [](int col, const open_group &g) { return col < g.first; });
    return size_t(after - b->groups.begin()) - 1;
}

/* Appends a finished group's columns to the matrix. */
static void emit_group(csc_builder *b, const open_group &group)
{
    int count = group.count, width = group.width();
    int *rowind = b->out_rowind.extend((long) count * width);
    double *values = b->out_values.extend((long) count * width);
    KASSERT(b->out_rowind.size < INT_MAX);
    int end = int(b->out_rowind.size) - count * width;
    for (int c = 0; c < width; ++c, rowind += count, values += count) {
        const int *rows = group.rows.get();
        const double *sums = group.sums.get() + c;
        for (int k = 0; k < count; ++k) {
            rowind[k] = rows[k];
            values[k] = sums[k * width];
        }
        b->out_colptr.push(end += count);
    }
}

/* Finishes the open groups that end by column upto, with their rows and
 * sums so far, and the columns past the open ones up to upto - 1. */
static void finish_columns(csc_builder *b, int upto)
{
    std::vector<open_group> &groups = b->groups;
    for (; b->head < groups.size() && groups[b->head].last <= upto; ++b->head) {
        emit_group(b, groups[b->head]);
        b->done = groups[b->head].last;
        b->spare.push_back(std::move(groups[b->head]));
    }
    if (b->head >= finished_kept && 2 * b->head >= groups.size()) {
        groups.erase(groups.begin(), groups.begin() + long(b->head));
        b->head = 0;
    }
    if (b->head < groups.size())
        return;
    for (int c = b->hi; c < upto; ++c)
        b->out_colptr.push(int(b->out_rowind.size));
    b->done = b->hi = std::max(b->hi, upto);
}

/* Merges a call's rows, increasing, into a group's, new rows starting
 * from zero as in the dense target (0 + -0 is 0), and leaves the offset
 * of each of the call's rows in the group's sums in b->offsets. */
static void merge_rows(csc_builder *b, open_group &group, int m)
{
    const int *rows = b->rows.data();
    int *offsets = b->offsets.data();
    widen(group, group.count + m);
    int *at = group.rows.get();
    double *sums = group.sums.get();
    int width = group.width(), p = 0, tail = group.count;
    for (int a = 0; a < m; ++a) {
        if (a > 0 && rows[a] == rows[a - 1]) {
            offsets[a] = offsets[a - 1];
            continue;
        }
        while (p < group.count && at[p] < rows[a])
            ++p;
        if (p == group.count) { /* this row and the rest come last: cleared below */
            at[group.count++] = rows[a];
        } else if (at[p] != rows[a]) {
            std::copy_backward(at + p, at + group.count, at + group.count + 1);
            std::copy_backward(sums + p * width, sums + group.count * width,
                               sums + (group.count + 1) * width);
            at[p] = rows[a];
            std::fill(sums + p * width, sums + (p + 1) * width, 0.0);
            ++group.count;
            ++tail;
        }
        offsets[a] = p++ * width;
    }
    std::fill(sums + tail * width, sums + group.count * width, 0.0);
}

/* The end of the columns from c on that a call names one after another,
 * its places from `a` to `to` - 1 naming columns from c on; the place
 * past them in *past. */
static int named_end(const int *rows, int a, int to, int c, int *past)
{
    for (; a < to && rows[a] <= c; ++a)
        if (rows[a] == c)
            ++c;
    *past = a;
    return c;
}

/* Sums a call's local entries into the open groups from the one holding
 * its lowest variable, each group first split to the columns the call
 * names; the longest group's count of rows. */
static size_t add_to_groups(csc_builder *b, int m, int n, const double *local)
{
    const int *rows = b->rows.data(), *picked = b->picked.data(), *offsets = b->offsets.data();
    size_t longest = 0;
    for (size_t g = group_at(b, rows[0]), from = 0; from < size_t(m); ++g) {
        if (rows[from] >= b->groups[g].last)
            g = group_at(b, rows[from]);
        int to = int(from);
        while (to < m && rows[to] < b->groups[g].last)
            ++to;
        if (rows[from] > b->groups[g].first)
            split_group(b, g++, rows[from]);
        int end = named_end(rows, int(from), to, rows[from], &to);
        if (end < b->groups[g].last)
            split_group(b, g, end);
        open_group &group = b->groups[g];
        merge_rows(b, group, m);
        for (int a = int(from); a < to; ++a) {
            double *sums = group.sums.get() + (rows[a] - group.first);
            const double *lcolumn = local + (long) picked[a] * n;
            if (b->in_order) /* the usual call: all served, in its own order */
                for (int q = 0; q < m; ++q)
                    sums[offsets[q]] += lcolumn[q];
            else
                for (int q = 0; q < m; ++q)
                    sums[offsets[q]] += lcolumn[picked[q]];
        }
        longest = std::max(longest, size_t(group.count));
        from = size_t(to);
    }
    return longest;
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
    std::vector<open_group>().swap(b->groups);
    std::vector<open_group>().swap(b->spare);
    return A;
}

/* The columns so far, open ones included, become the base of compress. */
static void stop_streaming(csc_builder *b)
{
    finish_columns(b, b->hi);
    b->base = take_finished(b);
    b->streaming = false;
}

/* Sums a call into the open columns, or stops streaming and records it
 * when it names a finished column or spans too many; stops streaming
 * after it when the open groups grow too long or too many. */
static void stream_call(csc_builder *b, const int *vars, int n, const double *local)
{
    int m = served_in_order(b, vars, n);
    if (m == 0)
        return;
    int lowest = b->rows[0], highest = b->rows[m - 1];
    if (lowest < b->done || highest - lowest >= open_columns_limit) {
        stop_streaming(b);
        record_call(b, vars, n, local);
        return;
    }
    size_t open = b->groups.size() - b->head;
    finish_columns(b, open > open_lag ? std::min(lowest, b->groups[b->groups.size() - open_lag].first)
                                      : b->done);
    if (highest >= b->hi) {
        b->groups.push_back(new_group(b, b->hi, highest + 1));
        b->hi = highest + 1;
    }
    if (add_to_groups(b, m, n, local) > open_rows_limit ||
        b->groups.size() - b->head > open_groups_limit)
        stop_streaming(b);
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
    if (n <= 0) /* names nothing, as in the dense target */
        return;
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
    delete b;
}

assemble_matrix_t *assembler_csc(int n)
{
    auto *matrix = static_cast<assemble_matrix_t *>(std::malloc(sizeof(assemble_matrix_t)));
    KASSERT(matrix != NULL);
    auto *b = new csc_builder;
    b->n = n > 0 ? n : 0; /* a negative size serves nothing */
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
 * a later column still reads, and within the record (the base's last
 * columns may hold more entries than the calls recorded after them).
 * Calls that follow the numbering, as a mesh's elements mostly do, leave
 * the record always ahead of the sums. */
static bool sums_fit_in_place(const csc_builder *b, const assemble_csc_t *A, const int *first,
                              const int *list)
{
    long ahead = b->locals.size; /* first entry read by column c or a later one */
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
