-- Pull-in of the parallel-plate actuator of actuator.net. The gap model
-- pulls with q(g) = eps0 h V^2 / g^2 + 0.65 eps0 V^2 / g per unit length
-- over the plate length l, against the suspension's centre stiffness
-- k = 192 E I / (2 Lb)^3. Equilibrium k d = l q(g0 - d) turns unstable
-- where also k = -l q'(g); eliminating V^2 between the two leaves
--   1.3 g^2 + (3 h - 0.65 g0) g - 2 h g0 = 0
-- for the gap g at pull-in, and then
--   V^2 = k / (eps0 l (2 h / g^3 + 0.65 / g^2)).
-- Without the fringing term this is V^2 = 4 k g0^3 / (27 eps0 h l), the
-- textbook 8 k g0^3 / (27 eps A) for a force eps A V^2 / (2 g^2).
--
-- kavlo's pullin raises the voltage from 0 towards 100 V in steps of 5 V,
-- each solve starting from the last stable state, until the actuator has
-- no stable equilibrium, and bisects the last step down to 1e-6 of the
-- voltage.

use("analysis.lua")
use("check.lua")

function build(v)
  V = v
  return nel_load("actuator.net")
end

-- The netlist's dimensions, from one load.
build(0).free()
k = 192 * E * (H * W^3 / 12) / (2 * Lb)^3
b = 3 * H - 0.65 * g0
g = (-b + sqrt(b * b + 4 * 1.3 * 2 * H * g0)) / (2 * 1.3)
Vpi = sqrt(k / (eps0 * plate_l * (2 * H / g^3 + 0.65 / g^2)))

vkavlo, x = pullin(build, 0, 100)
travel = x[2]
x.free()
heading("Parallel-plate actuator, k = " .. format("%.4g", k) .. " N/m, gap " .. g0 .. " m")
compare("pull-in voltage (V)", vkavlo, Vpi, 1e-5)
compare("travel at pull-in (m)", travel, g0 - g, 1e-2, 3)
print(format("  %-34s %12s %12.5g", "without the fringing term (V)", "",
             sqrt(4 * k * g0^3 / (27 * eps0 * H * plate_l))))
