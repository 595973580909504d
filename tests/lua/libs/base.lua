-- Base library details the conformance suite leaves out: argument errors,
-- call modes, dostring guards, sort failures and the list functions'
-- edge cases.
msgs = {}
function try(label, f, ...)
  msgs.m = "(no error)"
  local r = call(f, arg, "x", function(m) msgs.m = m end)
  print(label, r, msgs.m)
end

print("== argument errors")
try("tonumber explicit nil base", tonumber, "10", nil)
try("tinsert without position", tinsert, {})
try("setglobal without value", setglobal, "x")
try("settagmethod non-function", settagmethod, tag({}), "index", 1)
try("globals non-table", globals, 5)
try("assert bad message", assert, nil, {})
try("error with table", error, {})
try("rawset missing value", rawset, {}, 1)
try("rawget missing key", rawget, {})
try("next non-table", next, 1)
try("foreachi non-table", foreachi, nil, print)
try("sort non-table", sort, "abc")
try("copytagmethods bad tag", copytagmethods, newtag(), 999)
try("deprecated", rawgetglobal, "x")

print("== tonumber with bases")
print(tonumber("-11", 2), tonumber("0x1f", 16), tonumber(10, 16), tonumber("1e1"))
print(tonumber(" 0x10 "), tonumber("12a"), tonumber("z", 36), tonumber("", 10))

print("== call")
local saved = _ERRORMESSAGE
print(call(function() error("silent") end, {}, "x", nil), _ERRORMESSAGE == saved)
try("mode p", call, function() return 1 end, {}, "p")
try("mode p after failure", call, function() error("first") end, {}, "xp", nil)
try("too many arguments", call, print, {n = 100000})
print(call(function(...) return arg.n, arg[2] end, {1, nil, 3}))

print("== dostring")
try("byte 23 first", dostring, "\23return 1")
_ERRORMESSAGE = nil
print(dostring("\27Lua"))
_ERRORMESSAGE = saved
print(dostring("#!first line skipped\nreturn 5"))

print("== print and tostring")
local oldtostring = tostring
function badprint() tostring = function(v) return {} end print(1) end
local r = call(badprint, {}, "x", function(m) msgs.m = m end)
tostring = oldtostring
print("tostring returning a table", r, msgs.m)
tostring = function(v) return 7 end
print("numbers are fine", "x")
tostring = oldtostring
print(tostring(nil), tostring(1e15), tostring(-1/0), tostring("s"))
local a, b = {}, {}
print(tostring(a) == tostring(b), type(tostring(print)))

print("== sort failures")
try("inconsistent comparator", sort, {1, 2, 3, 4, 5}, function(a, b) return 1 end)
try("comparator error", sort, {3, 2, 1}, function(a, b) error("cmp failed") end)
try("incomparable values", sort, {1, "x", 2})

print("== list functions")
local t = {10, 20, 30}
print(tremove(t, 7), t.n, t[3])
t = {n = 0}
print(tremove(t), t.n)
t = {}
tinsert(t, 1, "a")
tinsert(t, 1, "b")
print(t[1], t[2], t.n)
print(rawset(t, "k", "v") == t, copytagmethods(newtag(), 0) > 0)
print(foreachi({1, nil, 3; n = 3}, function(i, v) write(i, ":", tostring(v), " ") end))
print(collectgarbage())
local kb, threshold = gcinfo()
print(type(kb), type(threshold), threshold >= kb)
