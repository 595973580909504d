-- static(): cantilevers and a fixed-fixed beam against beam theory, and
-- load stepping through a nonlinear device.
dofile("../cases/analysis_support.lua")

F, T, L = 1e-6, 1e-9, 100e-6
E, w, h = poly.Youngsmodulus, poly.w, poly.h
A = w * h

-- Planar cantilever: beam2d bends in-plane about w.
EI = E * h * w ^ 3 / 12
m = chain_mesh({model = "beam2d", segments = 4, length = L, ends = "clamped-free",
                load = {node = 4, force = {x = F, y = F}}}, poly)
x = static(m)
check("planar tip deflection", x[chain_var(4, "y", planar_names)], -F * L ^ 3 / (3 * EI), 1e-9)
check("planar tip rotation", x[chain_var(4, "rz", planar_names)], -F * L ^ 2 / (2 * EI), 1e-9)
check("planar axial", x[chain_var(4, "x", planar_names)], -F * L / (E * A), 1e-9)
x.free() m.free()

-- Spatial cantilever: bending both ways, axial and torsion, with the
-- model's shear modulus and torsion constant of a w x h section.
G = E / (2 * (1 + poly.Poisson))
a, b = max(w, h), min(w, h)
J = a * b ^ 3 / 16 * (16 / 3 - 3.36 * (b / a) * (1 - (b / a) ^ 4 / 12))
Iz, Iy = w ^ 3 * h / 12, w * h ^ 3 / 12
m = chain_mesh({model = "beam3d", segments = 5, length = L, ends = "clamped-free",
                load = {node = 5, force = {x = F, y = F, z = F, rx = T}}}, poly)
x = static(m)
check("spatial y deflection", x[chain_var(5, "y", spatial_names)], -F * L ^ 3 / (3 * E * Iz), 1e-9)
check("spatial z deflection", x[chain_var(5, "z", spatial_names)], -F * L ^ 3 / (3 * E * Iy), 1e-9)
check("spatial rz rotation", x[chain_var(5, "rz", spatial_names)], -F * L ^ 2 / (2 * E * Iz), 1e-9)
check("spatial ry rotation", x[chain_var(5, "ry", spatial_names)], F * L ^ 2 / (2 * E * Iy), 1e-9)
check("spatial axial", x[chain_var(5, "x", spatial_names)], -F * L / (E * A), 1e-9)
check("spatial torsion", x[chain_var(5, "rx", spatial_names)], -T * L / (G * J), 1e-9)
x.free() m.free()

-- Fixed-fixed beam with a centre load; the centre node is n2 of four,
-- the first free one being n1.
m = chain_mesh({model = "beam2d", segments = 4, length = L, ends = "clamped-clamped",
                load = {node = 2, force = {y = F}}}, poly)
x = static(m)
check("fixed-fixed centre", x[chain_var(2, "y", planar_names)], -F * L ^ 3 / (192 * EI), 1e-9)
x.free() m.free()
