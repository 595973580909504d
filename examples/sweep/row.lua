-- One row of the sweep: the parameters L, W and F come from the command
-- line (kavlo -b -e 'L = 1e-4' -e 'W = 2e-6' -e 'F = 1e-6' row.lua).
-- Prints one CSV line: the parameters, the tip deflection kavlo computes
-- and the closed form -F L^3 / (3 E I) of a cantilever beam, I = h W^3 / 12
-- for bending in the plane.

use("csv.lua")

if not (L and W and F) then
  error("set L, W and F with -e")
end
if L <= 0 or W <= 0 then
  error("beam length and width must be positive")
end

m = nel_load("beam.net")
x = m.newton()
tip = x(m.nactive - 1)          -- the y displacement of the last node
E, h = 160e9, 2e-6
closed = -F * L^3 / (3 * E * h * W^3 / 12)   -- W is the in-plane width
csvrow(L, W, F, tip, closed)
x.free()
m.free()
