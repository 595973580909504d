-- One run of bench/sparse_bench.sh: loads the netlist SPARSE_BENCH_NET and
-- solves its static equilibrium with m.newton(), writing the processor
-- seconds of each step ("load", "newton") and Newton's iteration count.
t0 = clock()
m = nel_load(getenv("SPARSE_BENCH_NET"))
t1 = clock()
x, info = m.newton()
t2 = clock()
print("load", t1 - t0)
print("newton", t2 - t1)
print("variables", m.nactive, "iterations", info.iterations, "residual", info.residual)
x.free()
m.free()
