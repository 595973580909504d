-- The folded-flexure resonator's lateral stiffness and first lateral mode
-- beside the folded-flexure formulas: four flexures of two fixed-guided
-- beams in series give k = 2 E t wb^3 / Lb^3; the mode is
-- f = sqrt(k / m) / 2 pi with the shuttle's mass, a quarter of the
-- trusses' and 12/35 of the flexure beams' (Rayleigh's estimate).
use("analysis.lua")

m = nel_load("resonator.net")
E, rho = 165e9, 2300
-- a sideways force on the shuttle's end node (variables x, y, rz of
-- spine0 come first: it is the first node)
F = 1e-6
R, K = m.Rt()
load = matrix(m.nactive, 1)
load[1] = F
dx = K.solve(load)
k = F / dx[1]
print(format("lateral stiffness   %.6e N/m   folded-flexure formula %.6e N/m", k,
             2 * E * t * wb ^ 3 / Lb ^ 3))
-- masses: the shuttle's stiff parts (spine, bars, finger stubs), trusses, beams
spinelen = 2 * half
shuttle = rho * t * (20e-6 * (spinelen + 4 * bar) + 4e-6 * 15e-6 * 2 * fingers)
trusses = rho * t * 20e-6 * truss * 4
beams = rho * t * wb * Lb * 8
meff = shuttle + trusses / 4 + 12 / 35 * beams
f = modal(m, 1)
print(format("first lateral mode  %.6e Hz    Rayleigh's estimate    %.6e Hz", f[1],
             sqrt(k / meff) / (2 * PI)))
R.free() K.free() load.free() dx.free() m.free()
