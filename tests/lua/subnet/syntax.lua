-- Compile errors of the subnet statement and of the reserved word.
_ERRORMESSAGE = function(m) print(m) end
function try(s)
  local ok, kind = dostring(s, "=chunk")
  print(ok and "compiled and ran" or "nil", kind)
end
try("subnet (a) end")
try("subnet S (...) end")
try("subnet S (1) end")
try("subnet S.f (a) end")
try("subnet S a) end")
try("subnet S (a b) end")
try("subnet S (a) x = 1")
try("subnet S (a)\nx = 1\n\n")
try("x = t.subnet")
try("t:subnet()")
try("x = {subnet = 1}")
try("local subnet = 1")
try("function subnet() end")
try("subnet = 1")
try("x = subnet")
try("x = 1 + subnet")
try("local material = 1 subnet S (a) end")
try("local material = 1 subnet S (material) end")
try("local N function f() subnet N () end end")
try("local subnetize function f() subnet N () end end")
subnetize = function(f) return f end
-- the statement is not a last statement
try("subnet S (a) return a end x = 1")
-- without parameters a visible local material is not looked up
try("local material = 1 subnet S () end")
