-- Newton's method on every shipped example reaches R = 0: the residual at
-- the solution is below 1e-10 of the load's.
function norm(R)
  local s = 0
  for i = 1, R.m do s = s + R[i] * R[i] end
  return sqrt(s)
end
for _, name in {"cantilever.net", "frame3d.net", "gap_plate.net", "comb.net"} do
  local m = nel_load(name)
  local R0, dR0 = m.R()
  local x, info = m.newton()
  local R, dR = m.R(x)
  print(name, "iterations", info.iterations, "R = 0", norm(R) <= 1e-10 * norm(R0))
  if name == "cantilever.net" then
    -- tip n4.y against -F L^3 / (3 E I), F = 1e-6, L = 100e-6, w = h = 2e-6
    local EI = 165e9 * 2e-6 * 2e-6 ^ 3 / 12
    print("tip within 1e-10", abs(x[11] / (-1e-6 * 100e-6 ^ 3 / (3 * EI)) - 1) < 1e-10)
  end
  R0.free() dR0.free() R.free() dR.free() x.free()
  m.free()
end
