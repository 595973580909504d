-- Pull-in of the parallel-plate actuator of actuator.net. The gap model
-- pulls with q(g) = eps0 h V^2 / g^2 + 0.65 eps0 V^2 / g per unit length
-- over the plate length l, against the suspension's centre stiffness
-- k = 192 E I / (2 Lb)^3. Equilibrium k d = l q(g0 - d) turns unstable
-- where also k = -l q'(g); eliminating V^2 between the two leaves
--   1.3 g^2 + (3 h - 0.65 g0) g - 2 h g0 = 0
-- for the gap g at pull-in, and then
--   V^2 = k / (eps0 l (2 h / g^3 + 0.65 / g^2)).
-- Without the fringing term this is V^2 = 4 k g0^3 / (27 eps0 h l), the
-- textbook 8 k g0^3 / (27 eps A) for a force eps A V^2 / (2 g^2).
--
-- The script finds the voltage by continuation: the voltage rises in
-- steps of 5 V, each solve starting from the last stable state, until the
-- actuator has no stable equilibrium; the last step is then halved down
-- to 1e-7 of the voltage.

use("check.lua")

function build(v)
  V = v
  return nel_load("actuator.net")
end

-- True when the symmetric matrix A is positive definite (Cholesky).
function positive_definite(A)
  local n = A.m
  local L = {}
  for j = 1, n do
    L[j] = L[j] or {}
    local s = A(j, j)
    for k = 1, j - 1 do
      s = s - L[j][k] * L[j][k]
    end
    if s <= 0 then
      return nil
    end
    L[j][j] = sqrt(s)
    for i = j + 1, n do
      local t = A(i, j)
      for k = 1, j - 1 do
        t = t - L[i][k] * L[j][k]
      end
      L[i] = L[i] or {}
      L[i][j] = t / L[j][j]
    end
  end
  return 1
end

-- The stable equilibrium at voltage v, solved from x0 (rest when nil), or
-- nil when there is none: Newton fails, the gap closes or the tangent is
-- no longer positive definite.
function equilibrium(v, x0)
  local m = build(v)
  local x = call(m.newton, {x0}, "x", nil)
  local stable = x and x[2] < g0
  if stable then
    local R, dR = m.R(x)
    stable = positive_definite(dR)
    R.free()
    dR.free()
  end
  m.free()
  if not stable and x then
    x.free()
    x = nil
  end
  return x
end

function pullin(step)
  local lo, x = 0, nil
  local hi = step
  while 1 do
    local next = equilibrium(hi, x)
    if not next then
      break
    end
    if x then x.free() end
    lo, x = hi, next
    hi = hi + step
  end
  while hi - lo > 1e-7 * hi do
    local mid = (lo + hi) / 2
    local next = equilibrium(mid, x)
    if next then
      x.free()
      lo, x = mid, next
    else
      hi = mid
    end
  end
  return lo, x
end

-- The netlist's dimensions, from one load.
build(0).free()
k = 192 * E * (H * W^3 / 12) / (2 * Lb)^3
b = 3 * H - 0.65 * g0
g = (-b + sqrt(b * b + 4 * 1.3 * 2 * H * g0)) / (2 * 1.3)
Vpi = sqrt(k / (eps0 * plate_l * (2 * H / g^3 + 0.65 / g^2)))

vkavlo, x = pullin(5)
travel = x[2]
x.free()
heading("Parallel-plate actuator, k = " .. format("%.4g", k) .. " N/m, gap " .. g0 .. " m")
compare("pull-in voltage (V)", vkavlo, Vpi, 1e-5)
compare("travel at pull-in (m)", travel, g0 - g, 1e-2, 3)
print(format("  %-34s %12s %12.5g", "without the fringing term (V)", "",
             sqrt(4 * k * g0^3 / (27 * eps0 * H * plate_l))))
