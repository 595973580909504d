-- Debug library cases beyond the conformance suite: argument errors, line
-- events of a function started under a line hook, hidden loop locals, and
-- a tag method's name as the call hook sees it.
function try(f, a) local box = {} call(f, a, "x", function(e) %box.m = e end) print(box.m) end
try(getinfo, {"x"})
try(getinfo, {1, "q"})
try(getlocal, {50, 1})
try(setcallhook, {1})
function lines()
  local a = 1
  local b = 2
end
t = {}
setlinehook(function(l) tinsert(%t, l) end)
lines()
print(type(setlinehook()), type(setlinehook()))
print(getn(t), t[1], t[2], t[3])
function loop()
  for i = 1, 1 do
    print(getlocal(1, 1), getlocal(1, 2), getlocal(1, 3))
    print(setlocal(1, 2, 5), setlocal(1, 1, 7), getlocal(1, 4))
  end
end
loop()
local tg = newtag()
settagmethod(tg, "index", function(t, k) return k end)
local o = settag({}, tg)
ev = {}
setcallhook(function(e) local i = getinfo(2, "n") tinsert(ev, e .. ":" .. tostring(i.name) .. ":" .. i.namewhat) end)
local x = o.y
setcallhook()
print(x, getn(ev), ev[1], ev[2], ev[3])
