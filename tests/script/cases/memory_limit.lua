-- Run under a 1 GB limit of the address space: matrices that cannot be
-- allocated are script errors, and the session goes on.
dofile("try.lua")
m = nel_load("long_chain.net")
print("active variables", m.nactive)
try("R, dR = m.R()")
print("no residual, no tangent", R, dR)
try("A = matrix(1e9, 1e9)")
try("A = matrix(20000, 20000)")
B = matrix(3, 3)
B[9] = 4
print("the session goes on", B(3, 3))
B.free()
m.free()
