-- Method calls on a local receiver, comparisons of a local with a number
-- constant, stores into a field of a local, a local plus a small integer and
-- returning a local: the results, the errors naming the local, tag methods
-- and line hooks are those of the separate instructions.
local report = function(m) write("  error: ", m, "\n") end
local try = function(name, f)
  write(name, "\n")
  call(f, {}, "x", %report)
end

local o = {n = 10}
function o.get(self, k) return self.n + k end
try("local receiver", function() local r = %o; print(r:get(1), r:get(2) + r:get(3)) end)
try("nil receiver", function() local r = nil; return r:get(1) end)
try("number receiver", function() local r = 5; return r:get(1) end)
try("missing method", function() local r = {}; return r:missing(1) end)
try("self is the receiver", function()
  local r = {}
  function r.me(self) return self end
  print(r:me() == r)
end)

local tg = newtag()
settagmethod(tg, "index", function(t, k) return function(self, x) return "index " .. x end end)
local inherits = settag({}, tg)
try("index method", function() local r = %inherits; print(r:anything("a")) end)
function inherits.own(self, x) return "own " .. x end
try("own method of a tagged table", function() local r = %inherits; print(r:own("b")) end)
local plain = settag({}, newtag())
try("missing method of a tagged table", function() local r = %plain; return r:none() end)
local tg2 = newtag()
settagmethod(tg2, "gettable", function(t, k) return function(self) return "gettable " .. %k end end)
local proxy = settag({}, tg2)
rawsettable(proxy, "name", function(self) return "raw" end)
try("gettable method", function() local r = %proxy; print(r:name()) end)

local nan = 0 / 0
local values = {-256, -255, -1, 0, 1, 2, 3, 256, 257, 100000, nan}
for i = 1, getn(values) do
  local x = values[i]
  local r = ""
  if x == 2 then r = r .. "eq " end
  if x ~= 2 then r = r .. "ne " end
  if x < 2 then r = r .. "lt " end
  if x <= 2 then r = r .. "le " end
  if x > 2 then r = r .. "gt " end
  if x >= 2 then r = r .. "ge " end
  if x < -255 then r = r .. "below " end
  if x > 256 then r = r .. "above " end
  if not (x > 256) then r = r .. "notabove " end
  if x < 2.5 then r = r .. "lt2.5 " end
  if x >= 100000 then r = r .. "huge " end
  if x == 0.5 or x ~= -255.5 then r = r .. "half " end
  local v = x < 3
  if x ~= x then x = "nan" end
  print(x, r, v)
end

local k = 0
while k < 5 do k = k + 1 end
repeat k = k - 2 until k <= -3
print("loops", k)

try("string against number", function() local s = "1"; return s < 2 end)
try("nil against number", function() local u; if u >= 2 then return 1 end end)
local lt = newtag()
settagmethod(lt, "lt", function(a, b)
  write("lt ", type(a), " ", type(b), "\n")
  return 1
end)
local ordered = settag({}, lt)
try("lt method", function() local t = %ordered; print(t < 1, t > 1) end)
try("equality of other types", function() local s = "2"; print(s == 2, s ~= 2) end)

try("field store", function()
  local t = {}
  t.a = 1
  t.b = t.a + 1
  t.a, t.c = t.b, "c"
  print(t.a, t.b, t.c, (t.c < "d"), (t.c >= "d"))
end)
try("field store into nil", function() local t = nil; t.a = 1 end)
try("field store into string", function() local t = "s"; t.a = nil end)
try("string compared with nil", function() local t = nil; return t < "x" end)
local st = newtag()
settagmethod(st, "settable", function(t, k, v) write("settable ", k, " ", v, "\n") end)
local watched = settag({}, st)
try("settable method", function() local t = %watched; t.name = 2 end)
try("values of comparisons", function()
  local a, b = 1, nil
  local t = {a < 2, a > 2, not (a > 2), b or a < 0, a == 1 and a}
  print(t[1], t[2], t[3], t[4], t[5])
end)

try("local plus integer", function()
  local n, t = 5, {10, 20, 30}
  local m = n - 1
  n = n + 1
  print(m, n, n + 256, n - 255, n + 257, t[m - 2], -n + 1)
end)
try("nil plus integer", function() local u; return u + 1 end)
try("nil incremented", function() local u; u = u - 1 end)
try("string plus integer", function() local s = "10"; print(s + 1) end)
local at = newtag()
settagmethod(at, "add", function(a, b, ev) write(ev, " ", type(a), " ", b, "\n") return 7 end)
local addable = settag({}, at)
try("add method", function() local t = %addable; print(t + 2, t - 3) end)
try("division by locals", function()
  local a, b, z = 1, 4, nil
  print(a / b, 10 / b, a / b / b)
  return a / z
end)
try("returned local", function()
  local id = function(x) return x end
  local two = function(x, y) local z = x; return z end
  local late = function(x)
    return
      x
  end
  print(id(1), id(nil), two(3, 4), late(5), id(id(6)))
end)

local lines = {}
local f = function(n)
  if n < 2 then return n end
  if n
     < 3 then return n end
  return 0
end
setlinehook(function(line) tinsert(%lines, line) end)
f(1)
f(2)
f(5)
setlinehook(nil)
local text = ""
for i = 1, getn(lines) do text = text .. " " .. lines[i] end
print("lines" .. text)

print(-2.5, - -2.5, -(1e300 * 10), 1 - -0.5)
