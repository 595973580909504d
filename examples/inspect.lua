-- The example analysis: load a netlist, show it, count its variables and
-- evaluate the residual R and its tangent dR at the rest state.

m = nel_load("cantilever.net")
m.print()
print("variables:", m.nvars, "active:", m.nactive)

R, dR = m.R()
print("R =")
R.print()
print("dR =")
dR.print()

R.free()
dR.free()
m.free()
