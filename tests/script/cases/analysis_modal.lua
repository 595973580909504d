-- modal(): a cantilever's first three bending frequencies against
-- f_i = (beta_i^2 / 2 pi) sqrt(E I / (rho A L^4)); the dense and the
-- Lanczos eigensolver agreeing; rigid-body modes of a free beam; a
-- variable without mass condensed out instead of giving an infinite
-- frequency.
dofile("../cases/analysis_support.lua")

L = 100e-6
EI = poly.Youngsmodulus * poly.h * poly.w ^ 3 / 12
rhoA = poly.density * poly.w * poly.h
beta = {1.87510, 4.69409, 7.85476}
cantilever = {model = "beam2d", segments = 20, length = L, ends = "clamped-free"}

m = chain_mesh(cantilever, poly)
f, Z, dense = modal(m, 3, nil, {method = "dense"})
for i = 1, 3 do
  check("cantilever mode " .. i, f[i], beta[i] ^ 2 / (2 * PI) * sqrt(EI / (rhoA * L ^ 4)), 1e-3)
end
fl, Zl, lanczos = modal(m, 3, nil, {method = "lanczos"})
for i = 1, 3 do check("dense = lanczos " .. i, lanczos[i], dense[i], 1e-8) end
-- About a shift between the second and third modes K - sigma M is
-- indefinite: the two modes nearest it come out all the same.
fs, Zs, inside = modal(m, 2, nil, {method = "lanczos", shift = (dense[2] + dense[3]) / 2})
for i = 1, 2 do check("indefinite shift " .. i, inside[i], dense[i + 1], 1e-8) end
Zs.free() inside.free()
-- Both mode shapes are M-orthonormal; they agree up to sign.
K, M = analysis.dense_KM(m)
MZ = M * Zl
for j = 1, 3 do
  local dot, norm = 0, 0
  for i = 1, Z.m do
    dot = dot + Z[i + (j - 1) * Z.m] * MZ[i + (j - 1) * Z.m]
    norm = norm + Zl[i + (j - 1) * Z.m] * MZ[i + (j - 1) * Z.m]
  end
  check("shape " .. j, abs(dot), 1, 1e-6)
  check("M-norm " .. j, norm, 1, 1e-9)
end
K.free() M.free() MZ.free() Z.free() Zl.free() dense.free() lanczos.free() m.free()

-- A free-free beam: three rigid-body modes (two translations, a rotation)
-- far below the first elastic one; Lanczos needs a shift below zero.
free = {model = "beam2d", segments = 20, length = L, ends = "free-free"}
m = chain_mesh(free, poly)
f, Z, lambda = modal(m, 4, nil, {method = "dense"})
for i = 1, 3 do print("rigid-body mode " .. i, abs(lambda[i]) < 1e-9 * lambda[4]) end
-- first free-free bending mode: beta L = 4.73004
check("free-free first elastic", f[4], 4.73004 ^ 2 / (2 * PI) * sqrt(EI / (rhoA * L ^ 4)), 1e-3)
fl, Zl, shifted = modal(m, 4, nil, {method = "lanczos", shift = -lambda[4]})
check("free-free lanczos", shifted[4], lambda[4], 1e-8)
Z.free() Zl.free() lambda.free() shifted.free() m.free()

-- The tip of a cantilever whose last element has no density carries no
-- mass: the dense path condenses it out, the shift-invert path never
-- reaches its infinite eigenvalue; both agree and stay finite.
cantilever.tip_density = 0
m = chain_mesh(cantilever, poly)
f, Z, dense = modal(m, 3, nil, {method = "dense"})
fl, Zl, lanczos = modal(m, 3, nil, {method = "lanczos"})
for i = 1, 3 do check("massless tip " .. i, lanczos[i], dense[i], 1e-8) end
Z.free() Zl.free() dense.free() lanczos.free() m.free()

-- Asking for more modes than there are variables with mass
cantilever.segments, cantilever.tip_density = 1, nil
m = chain_mesh(cantilever, poly)
print(call(modal, {m, 4, nil, {method = "dense"}}, "x", function(msg) print(msg) end))
m.free()
