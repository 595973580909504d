dofile("try.lua")

-- Constructor forms.
A = matrix()
print("matrix()", A.m, A.n)
print("matrix(3)", matrix(3).m, matrix(3).n, matrix(3)(3))
B = matrix(2, 3)
print("matrix(2, 3)", B.m, B.n, B(2, 3))
print("matrix(2.7)", matrix(2.7).m, matrix("2").m)
C = matrix({1, 2, 3})
print("column", C.m, C.n, C(1), C(2), C(3))
D = matrix(2, 2, {1, 2, 3, 4})
print("row-major", D(1, 2), D(2, 1), D[2], D[3])
E = matrix(2, 2, {1, "x", 3})
print("holes", E(1, 1), E(1, 2), E(2, 1), E(2, 2))
try("matrix({1, 2, 3, 4}, 2)")
try("matrix(2, {1, 2, 3})")
try("matrix({})")
try("matrix({n = -1})")
try("matrix({n = 1e20})")
try("matrix(0)")
try("matrix(-1)")
try("matrix(0.5)")
try("matrix(1, 2, 3)")
try("matrix({1}, {2})")
print("other arguments ignored", matrix("x", 2, nil, print).m)

-- Call and index forms.
R = matrix(1, 3, {7, 8, 9})
print("R[2]", R[2], R["2"], R[2.9])
try("print(R(2))")
try("print(R(1, 4))")
try("print(R(0))")
try("print(R())")
try("print(R(1, 2, 3))")
try("print(R('a'))")
try("print(R[0])")
try("print(R[4])")
try("print(R[{}])")
try("print(R.foo)")
zeroed = "m\0"
try("print(R[zeroed])")
R[1] = "5"
R["3"] = 6
print("after writes", R(1, 1), R(1, 2), R(1, 3))
try("R[1] = 'x'")
try("R.x = 1")
try("R[4] = 1")
try("R.print = 1")

-- Views and clones.
A = matrix(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9})
S = A.slice(1, 2, 2, 3)
print("slice", S.m, S.n, S(1, 1), S(2, 2), S[3])
S[1] = 50
print("write through view", A(1, 2))
T = A.slice(2, 3)
print("two-argument slice", T.m, T.n, T(1), T(2))
K = S.clone()
K[1] = -1
print("clone", K.m, K.n, K(1, 1), A(1, 2), K(2, 2))
try("A.slice(1, 2, 3)")
try("A.slice(1)")
try("A.slice(1, 'x')")
try("A.slice(2, 1)")
try("A.slice(1, 4)")
try("A.slice(1, 1, 0, 1)")
try("A.slice(1, 1, 1, 4)")

-- Arithmetic.
P = matrix(2, 1, {1, 2})
Q = matrix(2, 1, {10, 20})
Z = P + Q
print("sum", Z(1), Z(2))
Z = Q - P
print("difference", Z(1), Z(2))
Z = -P
print("negation", Z(1), Z(2))
N = -matrix(1)
print("negated zero", N(1))
Z = S + K
print("views add", Z(1, 1), Z(2, 2))
try("Z = P + matrix(3)")
try("Z = P - matrix(2, 2)")
try("Z = 2 * P")
try("Z = P + 1")
try("Z = P - 1")
try("Z = P - 2.5")
try("Z = P * matrix(3)")
try("Z = P * matrix(1, 2)")
try("Z = P / P")

-- Missing linear algebra.
try("matrix(2, 3).factor()")
try("matrix(2, 2).factor()")
try("matrix(2, 2).solve(5)")
try("matrix(2, 2).solve(matrix(2))")
try("matrix(2, 3).solve(matrix(2))")
try("matrix(2, 2).solve()")

-- Colon calls pass the matrix once more.
try("A:print()")
try("A:clone()")
try("A:free()")
try("A:slice(1, 1)")
print("members are bound", type(A.print), type(A.m))
A.free()
print("done")
