dofile("try.lua")
m = nel_load("params.net")
m.print()
print("after the load", node, node_position, material, element, _postload, type(postload))
try("postload('x')")

print("handle reads", steel.E, steel.rho, steel.label, steel.missing, steel[1])
l = steel.list
print("matrix parameter", getn(l), l[1], l[2], l[3])
steel.E = 99
print("assignment is raw", steel.E, rawget(steel, "E"))
try("print(steel[{}])")
print("default material", numbered.k, numbered.model)
m.free()

m = nel_load(12)
print("nvars of 12", m.nvars, m.nactive)
m.free()
