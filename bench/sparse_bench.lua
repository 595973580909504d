-- One run of bench/sparse_bench.sh: loads the netlist SPARSE_BENCH_NET and
-- solves its static equilibrium with m.newton(), writing the wall seconds
-- of each step ("load", "newton", from wallclock.lua) and Newton's
-- iteration count.
dofile("wallclock.lua")
t0 = now()
m = nel_load(getenv("SPARSE_BENCH_NET"))
t1 = now()
x, info = m.newton()
t2 = now()
wallclock_done()
print("load", t1 - t0)
print("newton", t2 - t1)
print("variables", m.nactive, "iterations", info.iterations, "residual", info.residual)
x.free()
m.free()
