"""The yardstick side of bench/comb_static.sh: the linear solve of the
same static problem, K u = -f with the tangent and load that kavlo wrote as
Matrix Market files, by scipy.sparse.linalg.spsolve (SuperLU, as kavlo's
Newton step), timed alone in wall seconds, best of three."""
import sys
import time

import scipy.io
import scipy.sparse.linalg

folder = sys.argv[1]
K = scipy.io.mmread(folder + "/K.mtx").tocsc()
f = scipy.io.mmread(folder + "/f.mtx").ravel()
best = None
for _ in range(3):
    t0 = time.perf_counter()
    u = scipy.sparse.linalg.spsolve(K, -f)
    t = time.perf_counter() - t0
    best = t if best is None or t < best else best
print("spsolve %.3f s" % best)
