-- Analyses on meshes: static equilibrium with load stepping, natural
-- frequencies and mode shapes, pull-in of electrostatic actuators and
-- time integration. Load with use("analysis.lua") in the full
-- configuration (they need the sparse and dense solvers).
--
--   x, info, m = static(m_or_build [, options])
--   f, Z, lambda = modal(m, k [, x [, options]])
--   V, x, info = pullin(build, v0, v1 [, options])
--   x, v, a, rec = transient(m, t_end, dt [, options])
--
-- State vectors are one-column matrices over the active variables; the
-- matrices returned belong to the caller, who frees them. Every analysis
-- takes options.verbose to print a short summary of what it did; long ones
-- show their progress on the standard error stream when it is a terminal.

analysis = {}

-- The error text of the last call that analysis.try made.
analysis.failure = nil

function analysis.catch(message)
  analysis.failure = message
end

-- Calls f with the arguments in args (a table with its count n); the
-- results of f, or nil when it raised an error, whose text is then in
-- analysis.failure.
function analysis.try(f, args)
  analysis.failure = nil
  return call(f, args, "x", analysis.catch)
end

function analysis.norm(v)
  local s = 0
  for i = 1, v.m do s = s + v[i] * v[i] end
  return sqrt(s)
end

-- Newton's settings for m.newton, from an analysis' options.
function analysis.newton_options(options)
  return {tol = options.tol, maxiter = options.maxiter}
end

-- Solves m for R = 0 from x (nil: the current displacements); the state
-- and Newton's report, or nil when Newton fails.
function analysis.solve(m, x, options)
  return analysis.try(m.newton, {x, analysis.newton_options(options); n = 2})
end

function analysis.say(options, text)
  if options.verbose then print(text) end
end

-- Progress of a long analysis, on the standard error stream and only when
-- that is a terminal: the line is rewritten in place, and done ends it.
analysis.terminal = isatty and isatty(2)
function analysis.progress(text, done)
  if not analysis.terminal then return end
  write(_STDERR, "\r" .. text .. "\027[K")
  if done then write(_STDERR, "\n") end
end

-- ---- Static equilibrium ----
--
-- static(m [, options]) solves R(x) = 0 by Newton's method from
-- options.x (default: the current displacements). static(build [,
-- options]) steps a load factor s from 0 to 1, where build(s) returns the
-- mesh at s: each step starts from the solution of the last; when Newton
-- fails the step is halved, and below options.min_step (default 1/1024)
-- the analysis stops with an error. options.steps (default 1) sets the
-- first step, 1 / steps; the step doubles again after each success, up to
-- that size. Returns the state, a report {iterations, residual, steps}
-- and the mesh (for build: the mesh at s = 1, which the caller frees).
function static(m, options)
  options = options or {}
  if type(m) ~= "function" then
    local x, info = m.newton(options.x, analysis.newton_options(options))
    analysis.say(options, format("static: %d Newton iterations, residual %.1e",
                                 info.iterations, info.residual))
    info.steps = 1
    return x, info, m
  end
  local build, size = m, 1 / (options.steps or 1)
  local min_step = options.min_step or 1 / 1024
  local s, step, steps, iterations = 0, size, 0, 0
  local mesh = build(0)
  local x, info = analysis.solve(mesh, options.x, options)
  if not x then
    mesh.free()
    error("static: no equilibrium at load factor 0: " .. analysis.failure)
  end
  while s < 1 do
    local target = min(1, s + step)
    local trial = build(target)
    local xt, it = analysis.solve(trial, x, options)
    analysis.progress(format("static: load factor %.4g", target))
    if xt then
      mesh.free()
      x.free()
      mesh, x, info, s = trial, xt, it, target
      steps = steps + 1
      iterations = iterations + it.iterations
      step = min(size, 2 * step)
    else
      trial.free()
      step = step / 2
      if step < min_step then
        x.free()
        mesh.free()
        error(format("static: Newton failed at load factor %.6g with step %.3g, below the "
                     .. "minimum %.3g: %s", target, 2 * step, min_step, analysis.failure))
      end
    end
  end
  info.steps, info.iterations = steps, iterations
  analysis.progress(format("static: %d load steps", steps), 1)
  analysis.say(options, format("static: %d load steps, %d Newton iterations, residual %.1e",
                               steps, iterations, info.residual))
  return x, info, mesh
end

-- ---- Natural frequencies ----
--
-- The frequency in Hz of an eigenvalue lambda = omega^2; a negative
-- eigenvalue (an unstable state, or rounding at a rigid-body mode) gives
-- the negative of sqrt(-lambda) / 2 pi, so it shows instead of a NaN.
function analysis.frequency(lambda)
  if lambda < 0 then return -sqrt(-lambda) / (2 * PI) end
  return sqrt(lambda) / (2 * PI)
end

-- Whether m is past the size for dense matrices: more active variables
-- than options.dense_max (default 400).
function analysis.sparse(m, options)
  return m.nactive > (options.dense_max or 400)
end

-- R = R(x, v, a), K = dR/dx and M = dR/da there as dense matrices, as
-- m.RKM_csc gives them sparse. M is the difference of two tangents
-- without stiffness, since some elements add theirs whatever the
-- coefficients are.
function analysis.dense_RKM(m, x, v, a)
  local R, K = m.Rt(x, v, a, 1, 0, 0)
  local R1, T1 = m.Rt(x, v, a, 0, 0, 1)
  local R0, T0 = m.Rt(x, v, a, 0, 0, 0)
  local M = T1 - T0
  R1.free() R0.free() T1.free() T0.free()
  return R, K, M
end

function analysis.dense_KM(m, x)
  local R, K, M = analysis.dense_RKM(m, x)
  R.free()
  return K, M
end

-- R(x, v, 0), K and M, dense or, past options.dense_max, sparse: both
-- kinds multiply a dense matrix with *.
function analysis.RKM(m, x, v, options)
  if analysis.sparse(m, options) then return m.RKM_csc(x, v) end
  return analysis.dense_RKM(m, x, v)
end

-- The k lowest eigenpairs, dense: every variable without mass is
-- condensed out by eig.
function analysis.dense_modes(m, k, x)
  local K, M = analysis.dense_KM(m, x)
  local lambda, Z = eig(K, M)
  K.free() M.free()
  if lambda.m < k then
    local count = lambda.m
    lambda.free() Z.free()
    error(format("modal: %d modes asked for, but only %d variables carry mass", k, count))
  end
  local view, lk = Z.slice(1, Z.m, 1, k), matrix(k, 1)
  local Zk = view.clone()
  for i = 1, k do lk[i] = lambda[i] end
  view.free() Z.free() lambda.free()
  return lk, Zk
end

-- modal(m, k [, x [, options]]): the k lowest natural frequencies about
-- the state x (default: the current displacements), in Hz, ascending, as
-- a table; their mode shapes as the columns of a matrix (nactive x k,
-- M-orthonormal); and their eigenvalues omega^2 as a matrix (k x 1).
-- options.method is "dense" (LAPACK on the dense K and M; variables
-- without mass are condensed out) or "lanczos" (shift-invert Lanczos on
-- the sparse factor of K - sigma M, options.shift = sigma, default 0);
-- by default meshes of up to options.dense_max (default 400) active
-- variables go dense. A free structure has a singular K: give it a shift
-- below zero for Lanczos.
function modal(m, k, x, options)
  options = options or {}
  local method = options.method
  if not method then
    method = "dense"
    if analysis.sparse(m, options) then method = "lanczos" end
  end
  local lambda, Z
  if method == "dense" then
    lambda, Z = analysis.dense_modes(m, k, x)
  elseif method == "lanczos" then
    lambda, Z = m.eigs(k, options.shift or 0, x)
  else
    error("modal: method must be \"dense\" or \"lanczos\"")
  end
  local f = {}
  for i = 1, k do f[i] = analysis.frequency(lambda[i]) end
  if options.verbose then
    print(format("modal: %d modes (%s) of %d variables", k, method, m.nactive))
    for i = 1, k do print(format("  mode %d: %.6g Hz", i, f[i])) end
  end
  return f, Z, lambda
end

-- ---- Pull-in ----
--
-- Whether the state x of m is stable: the tangent K is positive definite.
-- Up to options.dense_max active variables its smallest eigenvalue, from
-- the dense K, is above zero; past that, the elimination of the sparse K
-- with every pivot on the diagonal (K.definite) meets only positive ones.
-- Neither depends on the masses.
function analysis.stable(m, x, options)
  if analysis.sparse(m, options) then
    local R, K, M = m.RKM_csc(x)
    local ok = K.definite()
    R.free() K.free() M.free()
    return ok
  end
  local R, K = m.Rt(x)
  local lambda, Z = eig(K)
  local ok = lambda[1] > 0
  R.free() K.free() lambda.free() Z.free()
  return ok
end

-- The stable equilibrium of build(V) reached from x, or nil.
function analysis.equilibrium(build, V, x, options)
  local m = build(V)
  local xt = analysis.solve(m, x, options)
  if xt and not analysis.stable(m, xt, options) then
    xt.free()
    xt = nil
  end
  m.free()
  return xt
end

-- pullin(build, v0, v1 [, options]): the pull-in voltage of the actuator
-- whose mesh at voltage V is build(V). The voltage steps from v0 towards
-- v1 in options.steps (default 20) steps, each from the last solution,
-- until Newton fails or the tangent stops being positive definite; the
-- last stable and the first unstable voltage are then bisected until
-- they differ by options.rtol (default 1e-6) of the voltage. Returns the
-- last stable voltage, its state and a report {unstable, bisections}.
-- Stability is decided on the dense tangent up to options.dense_max
-- (default 400) active variables, on the sparse one past that.
function pullin(build, v0, v1, options)
  options = options or {}
  local steps, rtol = options.steps or 20, options.rtol or 1e-6
  local x = analysis.equilibrium(build, v0, options.x, options)
  if not x then error(format("pullin: no stable equilibrium at the first voltage %g", v0)) end
  local lo, hi = v0, nil
  for i = 1, steps do
    local V = v0 + (v1 - v0) * i / steps
    local xt = analysis.equilibrium(build, V, x, options)
    if not xt then
      hi = V
      break
    end
    x.free()
    lo, x = V, xt
  end
  if not hi then
    x.free()
    error(format("pullin: stable up to %g, no pull-in in the range", v1))
  end
  local bisections = 0
  while abs(hi - lo) > rtol * abs(hi) do
    local mid = (lo + hi) / 2
    local xt = analysis.equilibrium(build, mid, x, options)
    if xt then
      x.free()
      lo, x = mid, xt
    else
      hi = mid
    end
    bisections = bisections + 1
    analysis.progress(format("pullin: between %.7g and %.7g", lo, hi))
  end
  analysis.progress(format("pullin: %.7g", lo), 1)
  analysis.say(options, format("pullin: %.7g (first unstable %.7g, %d bisections)",
                               lo, hi, bisections))
  return lo, x, {unstable = hi, bisections = bisections}
end

-- ---- Time integration ----

-- y = y + s x, entry by entry.
function analysis.axpy(y, s, x)
  for i = 1, y.m do y[i] = y[i] + s * x[i] end
end

-- X with M X = B over the rows and columns of the dense M that hold an
-- entry other than 0, and 0 on the others, as the solve of a sparse M.
function analysis.dense_mass_solve(M, B)
  local keep, n = {}, M.m
  for i = 1, n do
    local j = 1
    while j <= n and M(i, j) == 0 and M(j, i) == 0 do j = j + 1 end
    if j <= n then tinsert(keep, i) end
  end
  local k = getn(keep)
  local Mk, Bk, X = matrix(k, k), matrix(k, 1), matrix(n, 1)
  for c = 1, k do
    Bk[c] = B[keep[c]]
    for r = 1, k do Mk[(c - 1) * k + r] = M(keep[r], keep[c]) end
  end
  local Xk = Mk.solve(Bk)
  for c = 1, k do X[keep[c]] = Xk[c] end
  Mk.free() Bk.free() Xk.free()
  return X
end

-- The acceleration that balances R = R(x, v, 0): M a = -R over the
-- variables that carry mass. A variable without mass has no inertia that
-- could balance its row of R (that row is a constraint, which the first
-- step's Newton iteration meets), so its acceleration starts at 0.
function analysis.initial_acceleration(R, M, sparse)
  local a
  if sparse then a = M.solve(R) else a = analysis.dense_mass_solve(M, R) end
  for i = 1, a.m do a[i] = -a[i] end
  return a
end

-- R = R + (alpha M + beta K) v, the Rayleigh damping C = {alpha, beta, K,
-- M} on dense or sparse K and M.
function analysis.add_damping(R, C, v)
  local Mv, Kv = C.M * v, C.K * v
  for i = 1, R.m do R[i] = R[i] + C.alpha * Mv[i] + C.beta * Kv[i] end
  Mv.free() Kv.free()
end

-- Keeps the recorded variables of x at time t.
function analysis.record(rec, which, t, x)
  if not which then return end
  tinsert(rec.t, t)
  for k = 1, getn(which) do tinsert(rec[k], x[which[k]]) end
end

-- One step of the average-acceleration rule from (x, v, a) over dt: with
--   x1 = x + dt v + dt^2 / 4 (a + a1),  v1 = v + dt / 2 (a + a1),
-- Newton's method solves R(x1, v1, a1) + C v1 = 0 for x1, whose tangent is
-- dR/dx + 2/dt (dR/dv + C) + 4/dt^2 dR/da. Returns x1, v1, a1.
function analysis.newmark_step(m, x, v, a, dt, C, state)
  local alpha, beta, tol = state.alpha, state.beta, state.tol
  local x1, v1, a1 = x.clone(), v.clone(), a.clone()
  analysis.axpy(x1, dt, v)
  analysis.axpy(x1, dt * dt / 2, a)
  local iterations = 0
  while 1 do
    for i = 1, x.m do
      a1[i] = 4 / dt ^ 2 * (x1[i] - x[i] - dt * v[i]) - a[i]
      v1[i] = v[i] + dt / 2 * (a[i] + a1[i])
    end
    if iterations > 0 and state.converged then break end
    if iterations >= state.maxiter then
      x1.free() v1.free() a1.free()
      error(format("transient: Newton did not converge in %d iterations", state.maxiter))
    end
    local R, F = m.R_csc(x1, v1, a1, 1 + 2 * beta / dt, 2 / dt, 4 / dt ^ 2 + 2 * alpha / dt)
    if C then analysis.add_damping(R, C, v1) end
    local dx = F.solve(R)
    analysis.axpy(x1, -1, dx)
    state.converged = analysis.norm(dx) <= tol * analysis.norm(x1)
    R.free() F.free() dx.free()
    iterations = iterations + 1
  end
  state.converged = nil
  return x1, v1, a1
end

-- transient(m, t_end, dt [, options]): integrates M a + C v + K x = f in
-- time with the average-acceleration (trapezoidal) rule, which keeps the
-- energy of an undamped linear device, taking Newton's method in each
-- step. The start is options.x and options.v (default: rest), with
-- options.a the acceleration there (default: the one that R balances on
-- the variables with mass, 0 on those without). options.alpha and
-- options.beta add Rayleigh damping alpha M + beta K, with K and M taken
-- at the start. K and M are dense up to options.dense_max (default 400)
-- active variables and sparse past that.
-- options.callback(t, x, v, a) runs at the start and after every step
-- (the matrices are released afterwards: clone what must be kept);
-- options.record = {i, j, ...} lists active variables whose values the
-- fourth result keeps, as rec.t = {times} and rec[k] = {values of the
-- k-th}. options.tol (default 1e-10) ends Newton's iteration when the
-- update is that small against the state, options.maxiter (default 20)
-- bounds it. Returns x, v and a at the last step and the record.
function transient(m, t_end, dt, options)
  options = options or {}
  local n = m.nactive
  local x, v = matrix(n, 1), matrix(n, 1)
  if options.x then x.free() x = options.x.clone() end
  if options.v then v.free() v = options.v.clone() end
  local sparse = analysis.sparse(m, options)
  local R, K, M = analysis.RKM(m, x, v, options)
  local a = options.a
  if a then a = a.clone() else a = analysis.initial_acceleration(R, M, sparse) end
  R.free()
  local state = {alpha = options.alpha or 0, beta = options.beta or 0,
                 tol = options.tol or 1e-10, maxiter = options.maxiter or 20}
  local C
  if state.alpha ~= 0 or state.beta ~= 0 then
    C = {alpha = state.alpha, beta = state.beta, K = K, M = M}
  else
    K.free() M.free()
  end
  local rec, which = {t = {}}, options.record
  if which then for k = 1, getn(which) do rec[k] = {} end end
  local steps = ceil(t_end / dt - 1e-9)
  local t = 0
  analysis.record(rec, which, t, x)
  if options.callback then options.callback(t, x, v, a) end
  for step = 1, steps do
    local x1, v1, a1 = analysis.newmark_step(m, x, v, a, dt, C, state)
    x.free() v.free() a.free()
    x, v, a, t = x1, v1, a1, step * dt
    analysis.record(rec, which, t, x)
    if options.callback then options.callback(t, x, v, a) end
    if mod(step, 100) == 0 then
      analysis.progress(format("transient: step %d of %d, t = %.4g s", step, steps, t))
    end
  end
  analysis.progress(format("transient: %d steps, t = %.4g s", steps, t), 1)
  if C then C.K.free() C.M.free() end
  analysis.say(options, format("transient: %d steps of %.3g s to t = %.6g s", steps, dt, t))
  return x, v, a, rec
end
