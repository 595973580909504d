-- The fixed-fixed bridge: its centre deflection and first bending modes
-- beside beam theory,
--   deflection F L^3 / (192 E I),  f_i = (beta_i^2 / 2 pi) sqrt(E I / (rho A L^4))
-- with beta_i L = 4.73004, 7.85320, 10.99561. With the global picture
-- set (kavlo -e 'picture = "out/bridge"'), also draws the static state and
-- the first mode to picture_static.svg and picture_mode1.svg.
use("analysis.lua")

m = nel_load("bridge.net")
E, rho, w, h = 165e9, 2300, 2e-6, 2e-6
EI, rhoA = E * h * w ^ 3 / 12, rho * w * h
-- the centre node's y among the free nodes n1 ... n(segments - 1)
centre = (segments / 2 - 1) * 3 + 2

x = static(m)
print(format("centre deflection   %.6e m   beam theory %.6e m", -x[centre],
             F * L ^ 3 / (192 * EI)))
f, Z = modal(m, 3)
beta = {4.73004, 7.85320, 10.99561}
for i = 1, 3 do
  print(format("mode %d             %.6e Hz  beam theory %.6e Hz", i, f[i],
               beta[i] ^ 2 / (2 * PI) * sqrt(EI / (rhoA * L ^ 4))))
end
if picture then
  m.draw(picture .. "_static.svg", x, {title = "Bridge under its centre load"})
  mode1 = Z.slice(1, Z.m, 1, 1)
  m.draw(picture .. "_mode1.svg", mode1, {title = format("First mode, %.4g Hz", f[1])})
  print("pictures: " .. picture .. "_static.svg, " .. picture .. "_mode1.svg")
  mode1.free()
end
x.free() Z.free() m.free()
