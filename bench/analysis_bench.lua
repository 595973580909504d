-- One run of bench/analysis_bench.sh. ANALYSIS_BENCH_PART = "modal": loads
-- analysis_plate.net and times modal(m, 10) by Lanczos (assembly, factor and
-- iteration), printing the wall seconds and the ten eigenvalues; with
-- ANALYSIS_BENCH_MTX set and not empty it first writes K and M there
-- (_K.mtx, _M.mtx) for the yardstick; the grid has only beams, so the
-- tangent with cx = 0 and ca = 1 is M.
dofile("wallclock.lua")
use("analysis.lua")
part = getenv("ANALYSIS_BENCH_PART")
if part == "modal" then
  m = nel_load("analysis_plate.net")
  mtx = getenv("ANALYSIS_BENCH_MTX")
  if mtx and mtx ~= "" then
    m.mmwrite(mtx .. "_K.mtx", nil, nil, nil, 1, 0, 0)
    m.mmwrite(mtx .. "_M.mtx", nil, nil, nil, 0, 0, 1)
  end
  t0 = now()
  f, Z, lambda = modal(m, 10, nil, {method = "lanczos"})
  t1 = now()
  print("seconds", t1 - t0)
  print("variables", m.nactive)
  for i = 1, 10 do print("lambda", format("%.12e", lambda[i])) end
  Z.free() lambda.free()
end
m.free()
wallclock_done()
