"""The yardstick side of bench/linalg_bench.sh: the same operation as
bench/linalg_bench.lua on random operands of the same size, through numpy,
timed the same way (the operation alone, best of a few repeats, wall time
in seconds)."""
import os
import time

import numpy

op = os.environ["LINALG_BENCH_OP"]
n = int(os.environ["LINALG_BENCH_N"])
repeats = int(os.environ["LINALG_BENCH_REPEATS"])

rng = numpy.random.default_rng(2000)
# Column-major storage, as kavlo keeps its matrices.
A = numpy.asfortranarray(rng.random((n, n)) - 0.5)
B = numpy.asfortranarray(rng.random((n, 1 if op == "solve" else n)) - 0.5)

best = None
for _ in range(repeats):
    t0 = time.perf_counter()
    X = numpy.linalg.solve(A, B) if op == "solve" else A @ B
    t = time.perf_counter() - t0
    del X
    best = t if best is None or t < best else best
print("seconds", best)
