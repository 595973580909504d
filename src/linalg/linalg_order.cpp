/* Nested-dissection ordering of the graph of A + A^T. */
#include "linalg_order.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

/* Pieces of at most this many vertices are ordered by minimum degree,
 * each vertex's neighbours in the piece held in one 64-bit mask. */
static const int LEAF = 64;
/* A cut is taken among the levels that leave at least this share of the
 * rest on either side: the smallest of them. */
static const double BALANCE = 0.3;
/* Rounds of the search for a far-out starting vertex. */
static const int PERIPHERAL_ROUNDS = 6;

namespace {

/* An undirected graph without loops, in sorted adjacency lists. */
struct graph {
    std::vector<int> start{0}, adj;
    int size() const { return int(start.size()) - 1; }
    const int *begin(int v) const { return adj.data() + start[v]; }
    const int *end(int v) const { return adj.data() + start[v + 1]; }
    int degree(int v) const { return start[v + 1] - start[v]; }
};

} // namespace

/* The graph of A + A^T without its diagonal, without repeats. */
static graph pattern_graph(int n, const int *colptr, const int *rowind)
{
    graph g;
    g.start.assign(n + 1, 0);
    for (int j = 0; j < n; ++j)
        for (int p = colptr[j]; p < colptr[j + 1]; ++p)
            if (rowind[p] != j) {
                ++g.start[rowind[p] + 1];
                ++g.start[j + 1];
            }
    std::partial_sum(g.start.begin(), g.start.end(), g.start.begin());
    g.adj.resize(g.start[n]);
    std::vector<int> fill(g.start.begin(), g.start.end() - 1);
    for (int j = 0; j < n; ++j)
        for (int p = colptr[j]; p < colptr[j + 1]; ++p)
            if (rowind[p] != j) {
                g.adj[fill[rowind[p]]++] = j;
                g.adj[fill[j]++] = rowind[p];
            }
    int out = 0;
    for (int v = 0; v < n; ++v) {
        int *first = g.adj.data() + g.start[v], *last = g.adj.data() + g.start[v + 1];
        std::sort(first, last);
        last = std::unique(first, last);
        g.start[v] = out;
        out = int(std::copy(first, last, g.adj.data() + out) - g.adj.data());
    }
    g.start[n] = out;
    g.adj.resize(out);
    return g;
}

/* Whether u and v are neighbours with the same neighbours besides. */
static bool same_closed_neighbourhood(const graph &g, int u, int v)
{
    if (g.degree(u) != g.degree(v) || !std::binary_search(g.begin(v), g.end(v), u))
        return false;
    const int *a = g.begin(u), *b = g.begin(v);
    for (;;) {
        if (a != g.end(u) && *a == v)
            ++a;
        if (b != g.end(v) && *b == u)
            ++b;
        if (a == g.end(u) || b == g.end(v))
            return a == g.end(u) && b == g.end(v);
        if (*a++ != *b++)
            return false;
    }
}

/* Numbers the classes of consecutive vertices with equal closed
 * neighbourhoods (the variables of one node are numbered together):
 * group[v] is v's class. Returns the class count. */
static int supervariables(const graph &g, std::vector<int> &group)
{
    const int n = g.size();
    group.assign(n, 0);
    int count = 0, leader = 0;
    for (int v = 0; v < n; ++v) {
        if (v == 0 || !same_closed_neighbourhood(g, leader, v)) {
            leader = v;
            ++count;
        }
        group[v] = count - 1;
    }
    return count;
}

/* The graph of the classes: two are neighbours when their members are. */
static graph quotient_graph(const graph &g, const std::vector<int> &group, int count)
{
    graph q;
    q.start.reserve(count + 1);
    std::vector<int> list;
    int next = 0;
    for (int v = 0; v < g.size(); ++v) {
        if (group[v] != next)
            continue;
        list.clear();
        for (const int *u = g.begin(v); u != g.end(v); ++u)
            if (group[*u] != next)
                list.push_back(group[*u]);
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        q.adj.insert(q.adj.end(), list.begin(), list.end());
        q.start.push_back(int(q.adj.size()));
        ++next;
    }
    return q;
}

namespace {

/* The dissection of a graph. Each piece still to order is a slice of
 * perm, which the piece rearranges in place: first half, second half,
 * separator. */
struct dissection {
    const graph &g;
    std::vector<int> weight; /* variables per vertex */
    std::vector<int> perm;
    std::vector<int> piece;  /* stamp of the piece a vertex is in */
    std::vector<int> seen;   /* stamp of the search that reached it */
    std::vector<int> level;
    std::vector<int> queue, level_start;
    std::vector<std::pair<int, int>> todo;
    int piece_stamp = 0, search_stamp = 0;

    explicit dissection(const graph &graph_, std::vector<int> w)
        : g(graph_), weight(std::move(w)), perm(g.size()), piece(g.size(), 0),
          seen(g.size(), 0), level(g.size(), 0)
    {
        std::iota(perm.begin(), perm.end(), 0);
    }
    void search(int root);
    void far_vertex();
    void split_components(int lo, int hi);
    void cut(int lo, int hi);
    void order_leaf(int lo, int hi);
    void run();
};

} // namespace

/* Breadth-first search from root inside the current piece: the vertices
 * reached in queue, level by level (level_start), and each one's level. */
void dissection::search(int root)
{
    ++search_stamp;
    queue.assign(1, root);
    level_start.assign(1, 0);
    seen[root] = search_stamp;
    level[root] = 0;
    for (size_t head = 0; head < queue.size(); ++head) {
        int v = queue[head];
        for (const int *u = g.begin(v); u != g.end(v); ++u)
            if (piece[*u] == piece_stamp && seen[*u] != search_stamp) {
                seen[*u] = search_stamp;
                level[*u] = level[v] + 1;
                if (level[*u] == int(level_start.size()))
                    level_start.push_back(int(queue.size()));
                queue.push_back(*u);
            }
    }
    level_start.push_back(int(queue.size()));
}

/* From the level structure in queue, leaves there that of a far-out
 * vertex of the piece: searching again from the vertex of least degree
 * in the last level, while the structure grows deeper. */
void dissection::far_vertex()
{
    for (int round = 0; round < PERIPHERAL_ROUNDS; ++round) {
        size_t depth = level_start.size();
        int last = level_start[level_start.size() - 2], best = queue[last];
        for (size_t k = last; k < queue.size(); ++k)
            if (g.degree(queue[k]) < g.degree(best))
                best = queue[k];
        search(best);
        if (level_start.size() <= depth)
            break;
    }
}

/* Splits the slice into its connected pieces, each one to order. */
void dissection::split_components(int lo, int hi)
{
    std::vector<int> out;
    out.reserve(hi - lo);
    for (int k = lo; k < hi; ++k) {
        int v = perm[k];
        if (piece[v] != piece_stamp)
            continue;
        search(v);
        int first = lo + int(out.size());
        for (int u : queue) {
            out.push_back(u);
            piece[u] = 0;
        }
        todo.emplace_back(first, lo + int(out.size()));
    }
    std::copy(out.begin(), out.end(), perm.begin() + lo);
}

/* Cuts the connected slice, whose level structure is in queue, at its
 * best level, and leaves both halves to order. A structure of fewer than
 * three levels has no cut that helps: its order stays. */
void dissection::cut(int lo, int hi)
{
    const int levels = int(level_start.size()) - 1;
    if (levels < 3)
        return;
    std::vector<long> below(levels + 1, 0);
    for (int l = 0; l < levels; ++l) {
        below[l + 1] = below[l];
        for (int k = level_start[l]; k < level_start[l + 1]; ++k)
            below[l + 1] += weight[queue[k]];
    }
    const long total = below[levels];
    int best = -1;
    long best_size = 0, best_side = -1;
    for (int l = 1; l + 1 < levels; ++l) {
        long size = below[l + 1] - below[l];
        long side = std::min(below[l], total - below[l + 1]);
        bool balanced = side >= BALANCE * (total - size);
        bool best_balanced = best >= 0 && best_side >= BALANCE * (total - best_size);
        bool better = balanced ? !best_balanced || size < best_size
                               : !best_balanced && side > best_side;
        if (better) {
            best = l;
            best_size = size;
            best_side = side;
        }
    }
    /* A vertex of the cut level with no neighbour beyond it separates
     * nothing: it joins the first half. */
    std::vector<int> first, second, separator;
    for (int v : queue) {
        bool beyond = false;
        if (level[v] == best)
            for (const int *u = g.begin(v); u != g.end(v) && !beyond; ++u)
                beyond = piece[*u] == piece_stamp && level[*u] == best + 1;
        if (level[v] < best || (level[v] == best && !beyond))
            first.push_back(v);
        else if (level[v] > best)
            second.push_back(v);
        else
            separator.push_back(v);
    }
    int *out = perm.data() + lo;
    out = std::copy(first.begin(), first.end(), out);
    out = std::copy(second.begin(), second.end(), out);
    std::copy(separator.begin(), separator.end(), out);
    todo.emplace_back(lo, lo + int(first.size()));
    todo.emplace_back(lo + int(first.size()), hi - int(separator.size()));
}

/* Orders a slice of at most LEAF vertices by minimum degree, on its own
 * elimination graph. Its neighbours outside, on separators that come
 * later, count too: an eliminated vertex hands them on to its neighbours
 * (as their largest count, not the union, which the masks cannot hold),
 * so that the slice is eaten from inside rather than along a separator. */
void dissection::order_leaf(int lo, int hi)
{
    const int count = hi - lo;
    ++piece_stamp;
    for (int k = 0; k < count; ++k) {
        piece[perm[lo + k]] = piece_stamp;
        level[perm[lo + k]] = k; /* the vertex's place in the slice */
    }
    uint64_t mask[LEAF] = {0};
    int vertex[LEAF], outside[LEAF] = {0};
    for (int k = 0; k < count; ++k) {
        vertex[k] = perm[lo + k];
        for (const int *u = g.begin(vertex[k]); u != g.end(vertex[k]); ++u)
            if (piece[*u] == piece_stamp)
                mask[k] |= uint64_t(1) << level[*u];
            else
                ++outside[k];
    }
    auto degree = [&](int i) { return __builtin_popcountll(mask[i]) + outside[i]; };
    uint64_t left = count == 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
    for (int k = 0; k < count; ++k) {
        int pick = -1;
        for (int i = 0; i < count; ++i)
            if ((left >> i & 1) && (pick < 0 || degree(i) < degree(pick)))
                pick = i;
        left &= ~(uint64_t(1) << pick);
        /* the eliminated vertex's neighbours become a clique */
        for (uint64_t rest = mask[pick]; rest != 0; rest &= rest - 1) {
            int j = __builtin_ctzll(rest);
            mask[j] = (mask[j] | mask[pick]) & ~(uint64_t(1) << j) & ~(uint64_t(1) << pick);
            outside[j] = std::max(outside[j], outside[pick]);
        }
        perm[lo + k] = vertex[pick];
    }
}

void dissection::run()
{
    todo.emplace_back(0, g.size());
    while (!todo.empty()) {
        auto [lo, hi] = todo.back();
        todo.pop_back();
        if (hi - lo <= LEAF) {
            order_leaf(lo, hi);
            continue;
        }
        ++piece_stamp;
        for (int k = lo; k < hi; ++k)
            piece[perm[k]] = piece_stamp;
        search(perm[lo]);
        if (int(queue.size()) < hi - lo) {
            split_components(lo, hi);
            continue;
        }
        far_vertex();
        cut(lo, hi);
    }
}

void linalg_order_dissect(int n, const int *colptr, const int *rowind, int *order)
{
    std::vector<int> group;
    graph classes;
    int count;
    {
        graph g = pattern_graph(n, colptr, rowind);
        count = supervariables(g, group);
        classes = quotient_graph(g, group, count);
    }
    /* the members of each class, in column order */
    std::vector<int> first(count + 1, 0), members(n);
    for (int v = 0; v < n; ++v)
        ++first[group[v] + 1];
    std::partial_sum(first.begin(), first.end(), first.begin());
    std::vector<int> weight(count);
    for (int c = 0; c < count; ++c)
        weight[c] = first[c + 1] - first[c];
    {
        std::vector<int> fill(first.begin(), first.end() - 1);
        for (int v = 0; v < n; ++v)
            members[fill[group[v]]++] = v;
    }
    dissection d(classes, std::move(weight));
    d.run();
    int position = 0;
    for (int c : d.perm)
        for (int k = first[c]; k < first[c + 1]; ++k)
            order[position++] = members[k];
}
