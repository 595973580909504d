-- Runaway recursion through Lua functions, C functions, tag methods and
-- error handlers ends in a catchable error, and the interpreter goes on.
info = {}
function handler(m) info.msg = m end
function try(label, f)
  info.msg = "(no message)"
  print(label, call(f, {}, "x", handler), info.msg)
end

function lua_rec() lua_rec() end
try("lua", lua_rec)
function via_call() call(via_call, {}) end
try("call", via_call)
function via_foreach() foreach({1}, via_foreach) end
try("foreach", via_foreach)
function via_foreachi() foreachi({1}, via_foreachi) end
try("foreachi", via_foreachi)
function cmp(a, b) sort({2, 1}, cmp) return a < b end
try("sort comparator", function() sort({2, 1}, cmp) end)
local saved_tostring = tostring
info.msg = "(no message)"
local r = call(function() tostring = function(v) print(v) end print(1) end, {}, "x", handler)
tostring = saved_tostring
print("print and tostring", r, info.msg)
local T = newtag()
settagmethod(T, "function", function(self) return self() end)
local callable = settag({}, T)
try("function tag method", function() return %callable() end)
settagmethod(T, "concat", function(a, b) return a .. b end)
try("concat tag method", function() return %callable .. "x" end)
settagmethod(T, "add", function(a, b) return a + b end)
try("add tag method", function() return %callable + 1 end)
settagmethod(T, "gettable", function(t, k) return t[k] end)
try("gettable tag method", function() return %callable.x end)
settagmethod(T, "settable", function(t, k, v) t[k] = v end)
try("settable tag method", function() %callable.x = 1 end)

print("== through dofile the innermost call catches it")
_ERRORMESSAGE = handler
writeto("recursion_tmp.lua")
write("return dofile('recursion_tmp.lua')")
writeto()
info.msg = nil
print(dofile("recursion_tmp.lua"), info.msg)
remove("recursion_tmp.lua")

print("== a failing error handler")
_ERRORMESSAGE = function(m) error(m) end
print(dostring("error('x')"))
_ERRORMESSAGE = function(m) local x = nil + 1 end
print(dostring("error('x')"))
_ERRORMESSAGE = handler
print("still alive", dostring("return 1 + 1"))
