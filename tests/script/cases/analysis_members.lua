-- The members the analyses stand on: m.Rt's residual and weighted
-- tangent, eig's closed forms, condensation and errors, m.eigs' checks.
dofile("../cases/analysis_support.lua")

function fails(f, args)
  analysis.try(f, args)
  print(analysis.failure)
end

-- A damped spatial beam (film damping) between an anchor and a free end.
damped = {model = "beam3d", segments = 2, length = 50e-6, ends = "clamped-free"}
film = {density = 2300, Youngsmodulus = 165e9, w = 2e-6, h = 3e-6, Poisson = 0.3,
        viscosity = 1.8e-5, fluid = 2e-6}
m = chain_mesh(damped, film)
n = m.nactive
x, v, a = matrix(n, 1), matrix(n, 1), matrix(n, 1)
for i = 1, n do x[i], v[i], a[i] = 1e-8 * i, 1e-3 * (n - i), 1e3 * i end

-- R is linear in v and a: a unit step in v_j or a_j moves R by column j
-- of dR/dv or dR/da, which Rt(x, v, a, 0, 1, 0) and (0, 0, 1) give.
R0 = m.Rt(x, v, a)
RD, C = m.Rt(x, v, a, 0, 1, 0)
RM, M = m.Rt(x, v, a, 0, 0, 1)
worst = 0
for j = 1, n, 5 do
  for which = 1, 2 do
    local vj, aj = v.clone(), a.clone()
    if which == 1 then vj[j] = vj[j] + 1 else aj[j] = aj[j] + 1 end
    local Rj = m.Rt(x, vj, aj)
    local T = C
    if which == 2 then T = M end
    for i = 1, n do
      local d = Rj[i] - R0[i] - T(i, j)
      worst = max(worst, abs(d) / (abs(T(i, j)) + 1e-12))
    end
    Rj.free() vj.free() aj.free()
  end
end
print("Rt tangents = steps of R", worst < 1e-6)
-- Coefficients weight the three tangents.
RW, W = m.Rt(x, v, a, 2, 3, 4)
RK, K = m.Rt(x, v, a, 1, 0, 0)
worst = 0
for i = 1, n do
  for j = 1, n do
    local want = 2 * K(i, j) + 3 * C(i, j) + 4 * M(i, j)
    worst = max(worst, abs(W(i, j) - want) / (abs(want) + 1e-30))
  end
end
print("Rt weights", worst < 1e-12)
-- Without arguments Rt is m.R.
R1, T1 = m.Rt()
R2, T2 = m.R()
same = 1
for i = 1, n * n do if T1[i] ~= T2[i] then same = nil end end
print("Rt() = R()", same)
-- RKM_csc: the same residual, K and M (the difference of two tangents) as
-- sparse matrices; multiplied by the identity they give every column.
RS, KS, MS = m.RKM_csc(x, v, a)
RD, KD, MD = analysis.dense_RKM(m, x, v, a)
I = matrix(n, n)
for i = 1, n do I[(i - 1) * n + i] = 1 end
KI, MI = KS * I, MS * I
worst = 0
for i = 1, n do worst = max(worst, abs(RS[i] - RD[i]) / (abs(RD[i]) + 1e-30)) end
for i = 1, n * n do
  worst = max(worst, abs(KI[i] - KD[i]) / (abs(KD[i]) + 1e-30),
              abs(MI[i] - MD[i]) / (abs(MD[i]) + 1e-30))
end
print("RKM_csc = dense", worst < 1e-12, KS.n == n, MS.nnz > 0)
fails(KS.solve, {matrix(n + 1, 1); n = 1})
fails(m.RKM_csc, {x, v, a, 1; n = 4})
KS.free()
fails(function() return %KS.n end, {n = 0})
fails(function() return %KS * %I end, {n = 0})
MS.free() RS.free() RD.free() KD.free() MD.free() I.free() KI.free() MI.free()
fails(m.Rt, {x, v, a, 1, 0, 0, 1; n = 7})
fails(m.Rt, {x, v, a, "one"; n = 4})
fails(m.eigs, {0; n = 1})
fails(m.eigs, {n; n = 1})
fails(m.eigs, {2, "low"; n = 2})
m.free()

-- A cantilever whose tip carries no mass: M X = B holds on the rows with
-- mass and X is 0 on the tip's three variables, for the sparse M's solve
-- and its dense counterpart alike.
cantilever = {model = "beam2d", segments = 4, length = 100e-6, ends = "clamped-free",
              tip_density = 0}
m = chain_mesh(cantilever, poly)
n = m.nactive
R, K, M = m.RKM_csc()
Kd, Md = analysis.dense_KM(m)
B = matrix(n, 1)
for i = 1, n do B[i] = i end
for _, X in {M.solve(B), analysis.dense_mass_solve(Md, B)} do
  local MX, worst = M * X, 0
  for i = 1, n - 3 do worst = max(worst, abs(MX[i] / B[i] - 1)) end
  print("mass solve", worst < 1e-9, X[n - 2] == 0 and X[n - 1] == 0 and X[n] == 0)
  MX.free() X.free()
end
-- K.definite: the clamped K is positive definite, a free-free one, with
-- its rigid motions, is not (the indefinite side is the pull-in case's).
free = {model = "beam2d", segments = 4, length = 100e-6, ends = "free-free"}
mf = chain_mesh(free, poly)
Rf, Kf, Mf = mf.RKM_csc()
print("definite", K.definite(), Kf.definite())
Rf.free() Kf.free() Mf.free() mf.free()
R.free() K.free() M.free() Kd.free() Md.free() B.free() m.free()

-- eig: K = [2 -1; -1 2] has eigenvalues 1 and 3 with M = I, 1/2 and 3/2
-- with M = 2 I; with M = diag(1, 0) the second variable follows the first,
-- z2 = z1 / 2, and K condenses to 2 - 1/2.
K = matrix(2, 2, {2, -1, -1, 2})
I2 = matrix(2, 2, {1, 0, 0, 1})
lambda, Z = eig(K)
print("eig(K)", format("%.12g %.12g", lambda[1], lambda[2]))
lambda, Z = eig(K, matrix(2, 2, {2, 0, 0, 2}))
print("eig(K, 2I)", format("%.12g %.12g", lambda[1], lambda[2]))
lambda, Z = eig(K, matrix(2, 2, {1, 0, 0, 0}))
print("condensed", lambda.m, format("%.12g %.12g", lambda[1], Z[2] / Z[1]), Z.m, Z.n)
fails(eig, {; n = 0})
fails(eig, {matrix(2, 3), I2; n = 2})
fails(eig, {K, matrix(3, 3); n = 2})
fails(eig, {K, matrix(2, 2, {1, 0, 0, -1}); n = 2})
fails(eig, {matrix(2, 2, {1, 0, 0, 0}), matrix(2, 2, {1, 0, 0, 0}); n = 2})
fails(eig, {K, I2, I2; n = 3})

-- isatty: a descriptor that is no terminal (none is open at 99)
print("isatty(99) is nil", isatty(99) == nil)
fails(isatty, {"two"; n = 1})
