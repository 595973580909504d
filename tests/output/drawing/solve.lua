-- linear_state(m): the state at which the residual, linearised at rest,
-- vanishes: the solution of dR x = -R by Gaussian elimination with
-- partial pivoting (kept in script so that the tests need no solver).
function linear_state(m)
  local R, dR = m.R()
  local n = m.nactive
  local a, b = {}, {}
  for i = 1, n do
    a[i] = {}
    for j = 1, n do a[i][j] = dR(i, j) end
    b[i] = -R(i)
  end
  R.free() dR.free()
  for k = 1, n do
    local p = k
    for i = k + 1, n do
      if abs(a[i][k]) > abs(a[p][k]) then p = i end
    end
    a[k], a[p] = a[p], a[k]
    b[k], b[p] = b[p], b[k]
    for i = k + 1, n do
      local f = a[i][k] / a[k][k]
      for j = k, n do a[i][j] = a[i][j] - f * a[k][j] end
      b[i] = b[i] - f * b[k]
    end
  end
  local x = matrix(n)
  for i = n, 1, -1 do
    local s = b[i]
    for j = i + 1, n do s = s - a[i][j] * x[j] end
    x[i] = s / a[i][i]
  end
  return x
end
