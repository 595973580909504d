-- The folded-flexure comb-drive resonator of resonator.net.
--
-- Each flexure is two beams in series, each guided at both ends with a
-- stiffness of 12 E I / L^3 = E h w^3 / L^3; the four flexures act side by
-- side, so the shuttle's lateral stiffness is
--   k = 4 * (E h w^3 / L^3) / 2 = 2 E h w^3 / L^3.
-- With the shuttle moving by d, each truss moves by d/2, each outer beam
-- bends from 0 to d/2 and each inner beam from d to d/2 in the guided
-- beam's shape; their kinetic energy is that of a mass
--   m_eff = m_shuttle + m_trusses / 4 + (12/35) m_beams
-- moving with the shuttle (m_shuttle: the bar and the moving fingers), and
-- the first lateral mode is near f = sqrt(k / m_eff) / (2 pi). The bar and
-- the trusses are stiff but not rigid, so kavlo's values fall a little
-- below these hand estimates; both should hold to 1%.

use("analysis.lua")
use("check.lua")

m = nel_load("resonator.net")
-- The stiff bar's large internal forces cancel in R, which leaves it a
-- rounding floor near 1e-9 of the load, growing with the bar; Newton
-- stops at 1e-6 of the load.
x = static(m, {tol = 1e-6})
k = 2 * E * H * W^3 / Lf^3
heading("Comb-drive resonator, " .. 2 * fingers .. " fingers, " .. m.nactive .. " variables")
compare("lateral stiffness (N/m)", F / -x[1], k, 1e-2)

-- Masses of the parts as the netlist builds them (density times volume).
bar = rho * bar_w * H * (2 * half)
moving_fingers = 2 * fingers * rho * W * H * (finger_l + bar_w / 2)
trusses = 4 * rho * truss_w * H * truss
beams = 8 * rho * W * H * Lf
m_eff = bar + moving_fingers + trusses / 4 + 12 / 35 * beams

-- The lateral mode is the one that moves the shuttle's centre most along x.
f = mode_moving(m, 4, 1)
compare("lateral mode (Hz)", f, sqrt(k / m_eff) / (2 * PI), 1e-2)
x.free()
m.free()
