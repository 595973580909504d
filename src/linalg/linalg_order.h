/*
 * A fill-reducing ordering for sparse factorizations that pivot on the
 * diagonal: nested dissection of the graph of A + A^T.
 *
 * Consecutive variables whose rows couple exactly the same variables (the
 * x, y and rotation of one node) are ordered as one vertex, and kept
 * together.
 * Each connected piece of the graph is cut by the level of a
 * breadth-first search from a far-out vertex that splits it evenly and
 * costs fewest variables; both halves are ordered the same way, before
 * the cut, down to pieces so small that minimum degree orders them.
 * Separators come last, so that eliminating one half fills nothing in
 * the other: on planar meshes the factor's size grows like n log n and
 * its work like n^1.5, against the faster growth of minimum degree alone.
 */
#ifndef LINALG_ORDER_H
#define LINALG_ORDER_H

/* Orders the n x n pattern given by compressed columns (0-based column
 * starts and row numbers; diagonal entries, repeats and an unsymmetric
 * pattern are all allowed): order[k] is the column to eliminate k-th, a
 * permutation of 0 .. n - 1. */
void linalg_order_dissect(int n, const int *colptr, const int *rowind, int *order);

#endif
