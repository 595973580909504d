-- The fixed-fixed bridge of bridge.net: the README's main job.
--
-- Static: the centre deflection under the point force against
-- F L^3 / (192 E I), I = h w^3 / 12 for bending in the plane; beam
-- elements loaded at their nodes meet it to rounding.
-- Modal: the first bending modes against the clamped-clamped beam's
--   f_i = (beta_i^2 / 2 pi) sqrt(E I / (rho A L^4)),
--   beta_i L = 4.73004, 7.85321, 10.99561,
-- which the consistent mass of 20 elements meets to 1e-4.
-- With picture set (kavlo -e 'picture = "out/bridge"'), the static
-- deflection and the first mode are drawn to picture_static.svg and
-- picture_mode1.svg.

use("analysis.lua")
use("check.lua")

m = nel_load("bridge.net")
x = static(m)
I = H * W^3 / 12
heading("Fixed-fixed bridge, " .. segments .. " beam2d elements, " .. m.nactive .. " variables")
compare("centre deflection (m)", x[1], -F * L^3 / (192 * E * I), 1e-9)

beta = {4.73004, 7.85321, 10.99561}
f, Z = modal(m, 3)
for i = 1, 3 do
  local closed = beta[i]^2 / (2 * PI) * sqrt(E * I / (rho * W * H * L^4))
  compare("bending mode " .. i .. " (Hz)", f[i], closed, 1e-4)
end

if picture then
  m.draw(picture .. "_static.svg", x, {title = "Bridge under a centre force"})
  -- The mode shape is mass-normalised; scaled to the static centre
  -- deflection it is drawn at the same magnification.
  local mode = matrix(Z.m, 1)
  for i = 1, Z.m do
    mode[i] = Z(i, 1) * x[1] / Z(1, 1)
  end
  m.draw(picture .. "_mode1.svg", mode, {title = format("Bridge, first mode, %.4g Hz", f[1])})
  mode.free()
  local leaf = gsub(picture, "^.*/", "")
  print("wrote " .. leaf .. "_static.svg and " .. leaf .. "_mode1.svg")
end
Z.free()
x.free()
m.free()
