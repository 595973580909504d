-- The torsional micromirror of mirror.net. Each bar twists by T L / (G J)
-- under its share of the torque, with the torsion constant of a w x h
-- rectangle (a the longer, b the shorter side)
--   J = (a b^3 / 16) (16/3 - 3.36 (b/a) (1 - (b/a)^4 / 12)),
-- so the two bars hold the plate with k = 2 G J / L. The plate itself
-- twists a little between the bars: each half of it, half the plate's
-- side long with the J of the plate's width by its thickness, stands in
-- series with its bar. The torsional mode turns the plate with its moment
-- of inertia about x, I = m (w^2 + h^2) / 12, on that stiffness:
-- f = sqrt(k / I) / (2 pi), the bars' own inertia neglected, which holds
-- to 1%.

use("analysis.lua")
use("check.lua")

function torsion_constant(w, h)
  local a, b = max(w, h), min(w, h)
  local r = b / a
  return a * b^3 / 16 * (16 / 3 - 3.36 * r * (1 - r^4 / 12))
end

m = nel_load("mirror.net")
x = static(m)
k_bars = 2 * G * torsion_constant(bar_w, H) / bar_l
k_plate = 2 * G * torsion_constant(plate_w, H) / (plate_w / 2)
k = 1 / (1 / k_bars + 1 / k_plate)
heading("Torsional micromirror, " .. m.nactive .. " variables")
compare("torsional stiffness (N m/rad)", T / -x[1], k, 1e-9)
print(format("  %-34s %12s %12.5g %9.5f", "  bars alone, 2 G J / L", "", k_bars,
             T / -x[1] / k_bars))

I = rho * plate_w * plate_w * H * (plate_w^2 + H^2) / 12
-- The torsional mode is the one that turns the plate most.
f = mode_moving(m, 4, 1)
compare("torsional mode (Hz)", f, sqrt(k / I) / (2 * PI), 1e-2)
x.free()
m.free()
