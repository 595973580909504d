"""The yardstick side of bench/analysis_bench.sh: SciPy's
eigsh(K, 10, M, sigma=0) (ARPACK shift-invert on SciPy's SuperLU factor)
on the matrices ANALYSIS_BENCH_MTX_K.mtx and _M.mtx that kavlo wrote; the
best wall time of ANALYSIS_BENCH_REPEATS repeats in seconds, then the ten
eigenvalues. Reading the files and converting them to compressed columns
are not timed."""
import os
import time

import scipy.io
import scipy.sparse
import scipy.sparse.linalg

base = os.environ["ANALYSIS_BENCH_MTX"]
K = scipy.sparse.csc_matrix(scipy.io.mmread(base + "_K.mtx"))
M = scipy.sparse.csc_matrix(scipy.io.mmread(base + "_M.mtx"))
best = None
for _ in range(int(os.environ.get("ANALYSIS_BENCH_REPEATS", "1"))):
    t0 = time.perf_counter()
    w, _ = scipy.sparse.linalg.eigsh(K, 10, M, sigma=0)
    t = time.perf_counter() - t0
    best = t if best is None or t < best else best
print("seconds", best)
for x in sorted(w):
    print("lambda", "%.12e" % x)
