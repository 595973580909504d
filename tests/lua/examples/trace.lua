-- Tracing with the debug library and tag methods: the calls and returns of
-- Lua functions through the call hook, the lines a function runs through
-- the line hook, and reads of undefined globals and the first assignment
-- of globals through the nil tag's "getglobal" and "setglobal" methods.
function callhook(event)
  local t = getinfo(2, "nS")
  if t.what ~= "C" then
    write(event, " ", t.name or "?", " (defined at line ", t.linedefined, ")\n")
  end
end

function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end

setcallhook(callhook)
x = fib(3)
setcallhook()
print("fib(3) =", x)

function linehook(line) write("line ", line, "\n") end

function count(n)
  local s = 0
  for i = 1, n do
    s = s + i
  end
  return s
end

setlinehook(linehook)
x = count(2)
setlinehook()
print("count(2) =", x)

settagmethod(tag(nil), "getglobal", function(name, value)
  write("reading undefined ", name, "\n")
  return value
end)
settagmethod(tag(nil), "setglobal", function(name, old, new)
  write("defining ", name, " = ", tostring(new), "\n")
  rawset(globals(), name, new)
end)
a = 1
print(b)
a = 2
c = a + 1
print(a, c)
