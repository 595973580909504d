"""The yardstick side of bench/sparse_bench.sh: SciPy's splu (its own
SuperLU, COLAMD column ordering, partial pivoting) on the Matrix Market
file SPARSE_BENCH_MTX, then one solve with a right-hand side of ones, the
best wall time of SPARSE_BENCH_REPEATS repeats in seconds. Reading the
file and converting it to compressed columns are not timed."""
import os
import time

import numpy
import scipy.io
import scipy.sparse.linalg

A = scipy.sparse.csc_matrix(scipy.io.mmread(os.environ["SPARSE_BENCH_MTX"]))
b = numpy.ones(A.shape[0])
best = None
for _ in range(int(os.environ.get("SPARSE_BENCH_REPEATS", "3"))):
    t0 = time.perf_counter()
    x = scipy.sparse.linalg.splu(A, permc_spec="COLAMD").solve(b)
    t = time.perf_counter() - t0
    best = t if best is None or t < best else best
print("seconds", best)
