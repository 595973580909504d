-- The pull-in voltage of the parallel-plate actuator beside the hand
-- calculation: the bridge's centre stiffness k = 192 E I / L^3 against the
-- gap's force F(g) = l e0 V^2 (h / g^2 + 0.65 / g). Equilibrium gives
-- V^2(g) = k (g0 - g) / (l e0 (h / g^2 + 0.65 / g)), whose peak, where
-- 1.3 g^2 + (3 h - 0.65 g0) g - 2 h g0 = 0, is the pull-in voltage.
use("analysis.lua")

function build(volts)
  V = volts
  return nel_load("actuator.net")
end

Vpi, x = pullin(build, 0, 300, {verbose = 1})
E, w, h, e0 = 165e9, 2e-6, 2e-6, 8.854e-12
k = 192 * E * (h * w ^ 3 / 12) / L ^ 3
function V2(g) return k * (g0 - g) / (plate * e0 * (h / g ^ 2 + 0.65 / g)) end
b = 3 * h - 0.65 * g0
gpi = (-b + sqrt(b * b + 4 * 1.3 * 2 * h * g0)) / (2 * 1.3)
print(format("pull-in voltage     %.6f V      hand calculation %.6f V", Vpi, sqrt(V2(gpi))))
-- the centre node n2's y: the second variable of the second free node
print(format("gap at pull-in      %.4e m   hand calculation %.4e m", g0 - x[5], gpi))
x.free()
