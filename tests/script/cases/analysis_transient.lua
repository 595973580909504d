-- transient(): a cantilever released from its static deflection swings at
-- its first natural frequency and, undamped, keeps its energy
--   E = v^T M v / 2 + x^T K x / 2;
-- Rayleigh damping alpha M makes the energy decay as exp(-alpha t) for a
-- motion in one mode.
dofile("../cases/analysis_support.lua")

L = 100e-6
cantilever = {model = "beam2d", segments = 20, length = L, ends = "clamped-free"}
loaded = {model = "beam2d", segments = 20, length = L, ends = "clamped-free",
          load = {node = 20, force = {y = 1e-6}}}
tip = chain_var(20, "y", planar_names)

m = chain_mesh(loaded, poly)
x0 = static(m)
m.free()
m = chain_mesh(cantilever, poly)
f, Z1 = modal(m, 1)
T1 = 1 / f[1]
K, M = analysis.dense_KM(m)
MZ1 = M * Z1

function energy(x, v)
  local Kx, Mv = %K * x, %M * v
  local e = 0
  for i = 1, x.m do e = e + (x[i] * Kx[i] + v[i] * Mv[i]) / 2 end
  Kx.free() Mv.free()
  return e
end

-- The callback follows the energy and the first mode's coordinate
-- q1 = Z1^T M x: the static deflection holds some of the higher modes
-- too, which would shift the zero crossings of the tip itself.
E0 = energy(x0, matrix(m.nactive, 1))
drift, ys, ts = 0, {}, {}
function follow(t, x, v, a)
  drift = max(drift, abs(energy(x, v) / E0 - 1))
  local q = 0
  for i = 1, x.m do q = q + MZ1[i] * x[i] end
  tinsert(ys, q)
  tinsert(ts, t)
end
x, v, a, rec = transient(m, 10.5 * T1, T1 / 200, {x = x0, record = {tip}, callback = follow})
print("energy kept to 1e-6", drift < 1e-6)
print("tip recorded at every step", getn(rec.t) == getn(ts), rec[1][1] == x0[tip])
-- Zero crossings of q1, interpolated: 21 of them span 10 periods.
crossings = {}
for i = 2, getn(ys) do
  if ys[i - 1] * ys[i] < 0 then
    tinsert(crossings, ts[i - 1] + (ts[i] - ts[i - 1]) * ys[i - 1] / (ys[i - 1] - ys[i]))
  end
end
check("period over 10 periods", (crossings[21] - crossings[1]) / 10, T1, 1e-3)
x.free() v.free() a.free()

-- Mass-proportional damping on a start in the first mode shape.
alpha = 0.05 * 2 * PI * f[1]
Z = Z1
v0 = matrix(m.nactive, 1)
x, v, a = transient(m, T1, T1 / 400, {x = Z, alpha = alpha})
check("Rayleigh decay over a period", energy(x, v) / energy(Z, v0), exp(-alpha * T1), 1e-3)
x.free() v.free() a.free() v0.free() Z1.free() MZ1.free() K.free() M.free()

-- Forced onto sparse K and M (dense_max = 0), the starting acceleration
-- and the damping alpha M + beta K give the dense path's trajectory; the
-- start at x0 is off equilibrium, so a wrong start would show.
beta = 0.02 / (2 * PI * f[1])
function tip_path(options)
  local x, v, a, rec = transient(m, T1, T1 / 50, options)
  x.free() v.free() a.free()
  return rec[1]
end
dense = tip_path({x = x0, alpha = alpha, beta = beta, record = {tip}})
sparse = tip_path({x = x0, alpha = alpha, beta = beta, record = {tip}, dense_max = 0})
worst = 0
for i = 1, getn(dense) do worst = max(worst, abs(sparse[i] - dense[i]) / abs(x0[tip])) end
print("damped trajectory, sparse = dense", worst < 1e-9, getn(dense))
m.free()

-- A tip without mass needs no options.a: it starts with no acceleration,
-- the rest with M a = -R on the variables with mass, on both paths alike.
cantilever.tip_density = 0
m = chain_mesh(cantilever, poly)
a0 = {}
function first_a(t, x, v, a)
  if t == 0 then tinsert(a0, a[%tip]) tinsert(a0, a[%tip - 3]) end
end
dense = tip_path({x = x0, record = {tip}, callback = first_a})
sparse = tip_path({x = x0, record = {tip}, callback = first_a, dense_max = 0})
worst = 0
for i = 1, getn(dense) do worst = max(worst, abs(sparse[i] - dense[i]) / abs(x0[tip])) end
print("massless tip, sparse = dense", worst < 1e-9, a0[1] == 0 and a0[3] == 0,
      a0[2] ~= 0 and abs(a0[4] / a0[2] - 1) < 1e-9)
x0.free() m.free()
