-- The folded-flexure comb-drive resonator of resonator.net.
--
-- Each flexure is two beams in series, each guided at both ends with a
-- stiffness of 12 E I / L^3 = E h w^3 / L^3; the four flexures act side by
-- side, so the shuttle's lateral stiffness is
--   k = 4 * (E h w^3 / L^3) / 2 = 2 E h w^3 / L^3.
-- The bar and the trusses are stiff but not rigid, so kavlo's value falls
-- a little below this hand estimate; it should hold to 1%.

use("check.lua")

m = nel_load("resonator.net")
x = m.newton(nil, {tol = 1e-8})
k = 2 * E * H * W^3 / Lf^3
heading("Comb-drive resonator, " .. 2 * fingers .. " fingers, " .. m.nactive .. " variables")
compare("lateral stiffness (N/m)", F / -x[1], k, 1e-2)

x.free()
m.free()
