dofile("try.lua")

-- beam.net: one beam2d (E = 1000, w = h = 1, length 10) clamped at its
-- root, force 2 along y at the tip; tip deflection -F L^3 / (3 E I) = -8
m = nel_load("beam.net")
R, F = m.R_csc()
print("factor", F.n, F.nnz, "residual", R.m, R.n)
x, info = m.newton()
print("newton", x.m, x.n, info.iterations, info.converged, info.residual < 1e-10)
print("tip y within 1e-10 of -8", abs(x[2] / -8 - 1) < 1e-10)

-- F.solve: a new matrix, B unchanged, several right-hand sides
B = matrix(3, 2)
for i = 1, 3 do B[i] = R[i] B[i + 3] = 2 * R[i] end
X = F.solve(B)
print("solve", X.m, X.n, "B unchanged", B(2, 1) == R[2], B(2, 2) == 2 * R[2])
print("columns solve dR X = B", abs(X(2, 1) + x[2]) < 1e-12 * 8, abs(X(2, 2) + 2 * x[2]) < 1e-12 * 16)
X.free() B.free()

-- starting at the solution takes no step; no damping gives the same step
y, info = m.newton(x)
print("from the solution", info.iterations)
y.free()
y, info = m.newton(nil, {damping = 0, tol = 1e-12, maxiter = 3})
print("undamped", info.iterations, y[2] == x[2])
y.free()

-- the mass alone as the tangent: a given velocity, weights 0, 0, 1
R2, G = m.R_csc(nil, matrix(3), nil, 0, 0, 1)
print("mass tangent", G.n, G.nnz)
R2.free() G.free()

try("F.solve()")
try("F.solve(1)")
try("F.solve(matrix(2))")
try("print(F.foo)")
try("print(F[1])")
try("F.free(1)")
s = F.solve
F.free()
try("print(F.n)")
try("F.solve(R)")
try("s(R)")
try("F.free()")
R.free()

try("m.R_csc(1)")
try("m.R_csc(matrix(m.nvars + 1))")
try("m.R_csc(matrix(1, 2))")
try("m.R_csc(nil, 1)")
try("m.R_csc(nil, nil, nil, 'a')")
try("m.R_csc(nil, nil, nil, 1, 2, 3, 4)")
try("m.newton(1)")
try("m.newton(nil, 5)")
try("m.newton(nil, {tol = 'small'})")
try("m.newton(nil, nil, nil)")
try("m.mmwrite()")
try("m.mmwrite(1)")
try("m.mmwrite('/nonexistent/dir/K.mtx')")
try("m.mmwrite('/dev/full')")
try("m.mmwrite('K.mtx', 1)")
try("mmwrite()")
try("mmwrite(1, x)")
try("mmwrite('A.mtx', 1)")
try("mmwrite('/nonexistent/dir/A.mtx', x)")
try("mmwrite('/dev/full', x)")
x.free()
m.free()

-- a part that nothing holds: the error names one of its nodes
m = nel_load("floating.net")
try("m.R_csc()")
try("m.newton()")
m.free()

-- a nonlinear device stopped early
m = nel_load("../../../examples/gap_plate.net")
try("m.newton(nil, {maxiter = 1})")
x, info = m.newton(nil, {damping = 0})
print("gap plate undamped", info.iterations)
x.free()
m.free()
