-- The folded-flexure resonator's lateral stiffness and first lateral mode
-- beside the folded-flexure formulas: four flexures of two fixed-guided
-- beams in series give k = 2 E t wb^3 / Lb^3; the mode is
-- f = sqrt(k / m) / 2 pi with the shuttle's mass, a quarter of the
-- trusses' and 12/35 of the flexure beams' (Rayleigh's estimate). Then
-- the drive at 20 V: the shuttle's static deflection beside the force of
-- the drive fingers' gaps over k.
use("analysis.lua")

V = 0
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

-- Each drive finger's gap is a plate t by t across the gap: its force is
-- t (e0 t V^2 / gap^2 + 0.65 e0 V^2 / gap) at rest. The stiff parts and
-- the tiny load leave R a rounding floor near 1e-10 of the load, so
-- Newton stops at 1e-8.
V = 20
m = nel_load("resonator.net")
e0 = 8.854e-12
force = fingers * t * (e0 * t * V ^ 2 / gap ^ 2 + 0.65 * e0 * V ^ 2 / gap)
x = static(m, {tol = 1e-8})
print(format("deflection at %g V  %.6e m    force / k              %.6e m", V, abs(x[1]),
             force / (2 * E * t * wb ^ 3 / Lb ^ 3)))
x.free() m.free()
