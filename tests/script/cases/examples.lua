-- Every shipped example netlist loads; show its size and its residual.
for _, name in {"cantilever.net", "frame3d.net", "gap_plate.net", "comb.net"} do
  local m = nel_load(name)
  local R, dR = m.R()
  print(name, "variables and active:", m.nvars, m.nactive)
  R.print()
  R.free()
  dR.free()
  m.free()
end
