-- Indexing a local by a local or a name, read and written, and comparing
-- two locals: errors name the table's local, tag methods see the operands,
-- line hooks see every line.
local cases = {
  {"read nil table", function() local t, k = nil, 1; return t[k] end},
  {"read number table", function() local t, k = 5, 1; return t[k] end},
  {"read nil key", function() local t, k = {}, nil; return t[k] end},
  {"call read value", function() local t, k = {}, 1; return t[k]() end},
  {"write nil table", function() local t, k = nil, 1; t[k] = 2 end},
  {"write string table", function() local t, k = "s", 1; t[k] = nil end},
  {"write nil key", function() local t, k = {}, nil; t[k] = 2 end},
  {"write call to nil table", function() local t, k = nil, 1; t[k] = tostring(k) end},
  {"read field of nil", function() local o = nil; return o.x end},
  {"call nil field", function() local o = {}; o.f() end},
  {"field of field", function() local o = {x = {}}; return o.x.y.z end},
  {"compare locals", function() local a, b = {}, 1; return a < b end},
}
for i = 1, getn(cases) do
  local case = cases[i]
  call(case[2], {}, "x", function(m) write(%case[1], " -> ", m, "\n") end)
end

local tg = newtag()
settagmethod(tg, "gettable", function(t, k) return "get " .. k end)
settagmethod(tg, "settable", function(t, k, v) write("set ", k, " ", v, "\n") end)
local w, key = settag({}, tg), "q"
print(w[key])
w[key] = 3

local s, n, v = {}, 1, "v"
s[n] = v
s[v] = -2.5
s[v .. "x"] = n
s[n + 1] = s[n]
s[n] = nil
print(s[1], s[2], s.v, s.vx)

local lines = {}
local f = function()
  local a, i = {1, 2, 3}, 2
  local z = a
    [i]
  local y = a[i] + a
    [i]
  a[i] = 7
  a
    [i] = 8
  a[i] =
    9
  return z + y + a[i]
end
setlinehook(function(l) tinsert(%lines, l) end)
local r = f()
setlinehook()
for i = 1, getn(lines) do write(lines[i], " ") end
print(r)
