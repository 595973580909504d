-- Static deflection of an array of comb-drive resonators, end to end:
-- nel_load of the netlist, then Newton's method. Set copies (and out, the
-- folder for the tangent and load as Matrix Market files, when the solve
-- is to be timed against another solver on the same matrices) with -e.
-- Prints the element count, the variables and the wall seconds of each
-- phase.

dofile("wallclock.lua")
t0 = now()
m = nel_load("resonator.net")
t1 = now()
x, info = m.newton(nil, {tol = 1e-8})
t2 = now()
print(format("elements %d variables %d active %d", copies * elements_per_copy, m.nvars, m.nactive))
print(format("nel_load %.3f s newton %.3f s (%d iterations)", t1 - t0, t2 - t1, info.iterations))
if out then
  m.mmwrite(out .. "/K.mtx")
  local R, dR = m.R_csc()
  mmwrite(out .. "/f.mtx", R)
  R.free()
end
x.free()
m.free()
wallclock_done()
