-- The fixed-fixed bridge of bridge.net: its centre deflection under the
-- point force against F L^3 / (192 E I), I = h w^3 / 12 for bending in the
-- plane; beam elements loaded at their nodes meet it to rounding.

use("check.lua")

m = nel_load("bridge.net")
x = m.newton()
I = H * W^3 / 12
heading("Fixed-fixed bridge, " .. segments .. " beam2d elements, " .. m.nactive .. " variables")
compare("centre deflection (m)", x[1], -F * L^3 / (192 * E * I), 1e-9)
x.free()
m.free()
