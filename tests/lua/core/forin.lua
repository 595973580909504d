-- for k, v in t finds each next pair from the key's current value:
-- assigning the key redirects the traversal, nested loops over one table
-- keep their own places, and a value that is not a key (nil included) is
-- an error.
local t = {10, 20, 30, 40}
for k, v in t do
  write(k, "=", v, " ")
  if k == 1 then k = 3 end
end
print()
local n = 0
for a, x in t do for b, y in t do n = n + 1 end end
print(n)
function report(e) print(e) end
print(call(function() for k, v in %t do k = "zz" end end, {}, "x", report))
print(call(function() for k, v in %t do k = nil end end, {}, "x", report))
