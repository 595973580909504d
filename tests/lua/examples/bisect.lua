-- Bisection method for solving non-linear equations.
delta = 1e-6 -- tolerance

function bisect(f, a, b, fa, fb)
  local c = (a + b) / 2
  write(n, " c=", c, " a=", a, " b=", b, "\n")
  if c == a or c == b or abs(a - b) < delta then return c, b - a end
  n = n + 1
  local fc = f(c)
  if fa * fc < 0 then return bisect(f, a, c, fa, fc) else return bisect(f, c, b, fc, fb) end
end

-- finds a root of f in the interval [a, b]; needs f(a) * f(b) < 0
function solve(f, a, b)
  n = 0
  local z, e = bisect(f, a, b, f(a), f(b))
  write(format("after %d steps, root is %.17g with error %.1e, f=%.1e\n", n, z, e, f(z)))
end

-- an example
function f(x) return x * x * x - x - 1 end

-- the square root of 2, whose midpoints are all exact
function g(x) return x * x - 2 end

solve(f, 1, 2)
solve(g, 1, 2)
