-- List parts longer than one set-list offset can hold: every item lands at
-- its own index, also next to a record part and with open calls.
local name = "constructors_tmp.lua"

function items(n)
  for i = 1, n do write(i, ",") end
end

writeto(name)
write("t = {")
items(140000)
write("}\nu = {a = 1, b = 2; ")
items(131130)
write("f()}\n")
writeto()
function f() return -1, -2 end
dofile(name)
remove(name)

local bad = 0
for i = 1, 140000 do
  if t[i] ~= i then bad = bad + 1 end
end
print(getn(t), t[140000], t[131131], t[140001], bad)
print(getn(u), u[131130], u[131131], u[131132], u.a, u.b)
