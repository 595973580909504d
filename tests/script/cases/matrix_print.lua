print("empty")
matrix().print()
print("three by six")
A = matrix(3, 6)
for k = 1, 18 do A[k] = k - 9.5 end
A[1] = 0
A[2] = -A[1]
A.print()
print("two by eight")
B = matrix(2, 8)
for k = 1, 16 do B[k] = k * 1.5e-7 end
B.print()
print("thirteen columns")
C = matrix(1, 13)
C[13] = 1
C.print()
print("formats")
matrix({1.5, -2.25e10, 1e-300, 12345.678}).print()
A.free()
B.free()
C.free()
