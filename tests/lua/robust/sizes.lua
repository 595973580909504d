-- Large inputs generated at run time: a chunk of 10^6 lines, 10^5 locals
-- spread over functions, the local-variable limit, and a 100 MB string
-- that goes through the I/O library.
local name = "sizes_tmp.lua"

writeto(name)
for i = 1, 1000000 do write("x = x + 1\n") end
writeto()
x = 0
print(type(dofile(name)), x)

writeto(name)
for f = 1, 1000 do
  write("function f", f, "() local a1")
  for i = 2, 100 do write(", a", i) end
  write(" = 1")
  for i = 2, 100 do write(", ", i) end
  write(" return a1 + a100 end\n")
end
writeto()
dofile(name)
local sum = 0
for f = 1, 1000 do sum = sum + getglobal("f" .. f)() end
print(sum)

function locals(n)
  local s = "local a1"
  for i = 2, n do s = s .. ", a" .. i end
  return s .. " = 1 return a1"
end
_ERRORMESSAGE = function(m) print(m) end
print(dostring(locals(200), "=200 locals"))
print(dostring(locals(201), "=201 locals"))
_ERRORMESSAGE = nil

local s = "0123456789012345678901234"
for i = 1, 22 do s = s .. s end
writeto(name)
write(s)
writeto()
local f = readfrom(name)
print(seek(f, "end"), seek(f, "set"))
local back = read("*a")
readfrom()
print(back == s)
back = nil
s = nil
collectgarbage()
print(type(remove(name)))
