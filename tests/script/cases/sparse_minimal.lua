-- Sparse K and M in a build without the sparse solver: assembling and
-- multiplying need no library, solving and the definiteness test do.
dofile("try.lua")
m = nel_load("beam.net")
m.vars()
m.bc()
R, K, M = m.RKM_csc()
x = matrix(m.nactive, 1)
x[1] = 1
-- the first column of K, as the dense tangent has it
Kx = K * x
R0, dR = m.R()
same = 1
for i = 1, m.nactive do if Kx[i] ~= dR(i, 1) then same = nil end end
print("K * x", K.n, same)
try("M.solve(x)")
try("K.definite()")
R.free() R0.free() dR.free() K.free() M.free() x.free() Kx.free() m.free()
