-- pullin() and load stepping in static() on a parallel-plate actuator
-- held by a fixed-fixed bridge, against the gap's force law
--   F(g) = l (e0 h V^2 / g^2 + c e0 V^2 / g),  c = 0.65,
-- and the bridge's centre stiffness k = 192 E I / L^3.
dofile("../cases/analysis_support.lua")

bridge = {L = 200e-6, g0 = 2e-6, plate = 20e-6}
e0, h, c, l, g0 = 8.854e-12, 2e-6, 0.65, bridge.plate, bridge.g0
k = 192 * 165e9 * (2e-6 * 2e-6 ^ 3 / 12) / bridge.L ^ 3

-- V^2 at equilibrium gap g: k (g0 - g) = F(g).
function V2(g) return k * (g0 - g) / (l * e0 * (h / g ^ 2 + c / g)) end
-- dV^2/dg = 0: 2c g^2 + (3h - c g0) g - 2h g0 = 0, the positive root.
qa, qb, qc = 2 * c, 3 * h - c * g0, -2 * h * g0
gpi = (-qb + sqrt(qb * qb - 4 * qa * qc)) / (2 * qa)
Vpi = sqrt(V2(gpi))

function build(volts)
  V = volts
  return nel_load("gap_bridge.net")
end

Vfound, x, info = pullin(build, 0, 2 * Vpi)
check("pull-in voltage", Vfound, Vpi, 1e-4)
-- the centre node n2's y is the third variable of n1, n2, n3 (x, y, rz each)
check("gap at pull-in", g0 - x[5], gpi, 1e-2)
x.free()
-- Forced onto the sparse tangent, whose stability test is K.definite.
Vsparse = pullin(build, 0, 2 * Vpi, {dense_max = 0})
check("pull-in voltage, sparse = dense", Vsparse, Vfound, 1e-12)

-- Stability at 0.9 of pull-in with only the centre moved, on both paths:
-- the gap's tangent depends on the gap alone, so K condenses onto the
-- centre to k - |dF/dg| = k - l e0 V^2 (2 h / g^3 + c / g^2), whose root
-- g* lies between the stable and the unstable gap. Just either side of
-- g*, far below it and at rest.
Vs = 0.9 * Vpi
function softening(g) return l * e0 * Vs * Vs * (2 * h / g ^ 3 + c / g ^ 2) end
lo, hi = 0.1 * g0, g0
for i = 1, 200 do
  local mid = (lo + hi) / 2
  if softening(mid) > k then lo = mid else hi = mid end
end
V = Vs
m = nel_load("gap_bridge.net")
xs = matrix(m.nactive, 1)
for _, case in {{1.001, 1}, {0.999}, {0.5}, {g0 / lo, 1}} do
  xs[5] = g0 - case[1] * lo
  print(format("stable at %.3f g*", case[1]), analysis.stable(m, xs, {}) == case[2],
        analysis.stable(m, xs, {dense_max = 0}) == case[2])
end
xs.free() m.free()

-- Load stepping to 0.9 of pull-in: the stable gap solves V^2(g) = V^2 on
-- (gpi, g0), where V^2(g) falls from its peak to 0.
Vs = 0.9 * Vpi
lo, hi = gpi, g0
for i = 1, 200 do
  local mid = (lo + hi) / 2
  if V2(mid) > Vs * Vs then lo = mid else hi = mid end
end
x, info, m = static(function(s) return build(s * %Vs) end, {steps = 4})
check("stepped gap", g0 - x[5], lo, 1e-8)
print("load steps", info.steps)
-- About that state the gap softens the bridge: its first mode falls, and
-- the dense and the Lanczos eigensolver agree on it.
f = modal(m, 1, x, {method = "dense"})
fl = modal(m, 1, x, {method = "lanczos"})
m0 = build(0)
f0 = modal(m0, 1)
check("loaded mode: dense = lanczos", fl[1], f[1], 1e-8)
print("the gap softens the first mode", f[1] < f0[1])
x.free() m.free() m0.free()

-- Beyond pull-in there is no equilibrium: the steps shrink to the minimum.
ok = call(static, {function(s) return build(s * 1.05 * %Vpi) end, {steps = 4}}, "x",
          function(msg) failure = msg end)
print(ok, strsub(failure, 1, 44))
