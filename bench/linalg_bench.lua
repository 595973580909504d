-- One side of bench/linalg_bench.sh: fills random n x n matrices, then
-- times one dense operation, the best of a few repeats, and writes the
-- best wall time in seconds. The operation alone is timed: filling and
-- copying the operands happen outside the timed interval.
--   LINALG_BENCH_OP       "solve" (X = A.solve(B), B one column) or "product" (C = A * B)
--   LINALG_BENCH_N        the size n
--   LINALG_BENCH_REPEATS  timed repeats in this process

-- Wall time comes from date(1) (wallclock.lua), whose own cost is
-- measured and taken off.
dofile("wallclock.lua")

op = getenv("LINALG_BENCH_OP")
n = tonumber(getenv("LINALG_BENCH_N"))
repeats = tonumber(getenv("LINALG_BENCH_REPEATS"))

function random_matrix(m, n)
  local M = matrix(m, n)
  for k = 1, m * n do
    M[k] = random() - 0.5
  end
  return M
end

randomseed(2000)
A = random_matrix(n, n)
if op == "solve" then
  B = random_matrix(n, 1)
else
  B = random_matrix(n, n)
end

overhead = nil
for i = 1, 3 do
  local t0 = now()
  local t = now() - t0
  if not overhead or t < overhead then overhead = t end
end

best = nil
for r = 1, repeats do
  local t, X
  if op == "solve" then
    -- The solve factors its receiver in place: each repeat gets a fresh copy.
    local F = A.clone()
    local t0 = now()
    X = F.solve(B)
    t = now() - t0
    F.free()
  else
    local t0 = now()
    X = A * B
    t = now() - t0
  end
  X.free()
  t = t - overhead
  if not best or t < best then best = t end
end
wallclock_done()
print("seconds", best)
