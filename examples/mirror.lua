-- The micromirror's torsional mode beside the hand estimate
--   f = sqrt(2 G J / Lt / (Ip + 2 Ib / 3)) / 2 pi
-- with the bars' torsion constant J (square section: 0.1408 wt^4),
-- G = E / (2 (1 + nu)), the plate's polar inertia Ip = rho Lm (Lm^3 tm +
-- Lm tm^3) / 12 and a third of each bar's own, Ib.
use("analysis.lua")

m = nel_load("mirror.net")
E, nu, rho = 165e9, 0.22, 2300
G = E / (2 * (1 + nu))
J = wt ^ 4 / 16 * (16 / 3 - 3.36 * (1 - 1 / 12))
Ip = rho * Lm * (Lm ^ 3 * tm + Lm * tm ^ 3) / 12
Ib = rho * Lt * (2 * wt ^ 4) / 12
f, Z = modal(m, 3)
-- the torsional mode: the one where the plate's edge moves more by its
-- rotation about x (variable rx of node "left", the first node's fourth)
-- than any node moves along x, y or z
for i = 3, 1, -1 do
  local edge, big = abs(Z[4 + (i - 1) * Z.m]) * Lm / 2, 0
  for j = 1, Z.m do
    if mod(j - 1, 6) < 3 then big = max(big, abs(Z[j + (i - 1) * Z.m])) end
  end
  if edge > big then torsional = i end
end
print(format("torsional mode %d    %.6e Hz   hand estimate %.6e Hz", torsional, f[torsional],
             sqrt(2 * G * J / Lt / (Ip + 2 * Ib / 3)) / (2 * PI)))
Z.free() m.free()
