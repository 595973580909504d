-- I/O library edge cases: failures and their results, closed handles,
-- the current input/output globals, read formats at end of file, and
-- handles closed by the collector.
local name = "io_tmp.txt"
msgs = {}
function try(label, f, ...)
  msgs.m = "(no error)"
  local r = call(f, arg, "x", function(m) msgs.m = m end)
  print(label, r, msgs.m)
end

print("== failures return nil, message, errno")
print(openfile(name, "x"))
print(remove("io_no_such_file.txt"))
local pipe, pmsg = readfrom("|echo hi")
print(pipe, type(pmsg), _INPUT == _STDIN)
local f = openfile(name, "w")
print(seek(f, "set", -1))
closefile(f)

print("== write to a read-only stream gives errno")
f = openfile(name, "r")
print(write(f, "x"))
try("later arguments still checked", write, f, "x", {})
closefile(f)

print("== argument errors")
try("seek mode", seek, _STDIN, "middle")
try("seek non-handle", seek, 1)
try("flush nil", flush, nil)
try("read pattern", read, "x")
try("read table", read, {})
try("read bad format", read, _STDIN, "*q")
try("date empty", date, "")
try("setlocale category", setlocale, "C", "bogus")
try("appendto none", appendto)
try("table with the handle tag", closefile, settag({}, tag(_STDIN)))
local oldinput = _INPUT
_INPUT = 5
try("input not a handle", read)
_INPUT = oldinput
local closed = openfile(name, "r")
closefile(closed)
try("write closed", write, closed, "x")
try("seek closed", seek, closed)
try("readfrom closed", readfrom, closed)

print("== contents with zeros, lines, words, numbers")
f = openfile(name, "w")
print(type(write(f, "a\0b\n", "\n0x1A 12.5e1 -inf", "\n\n  last")))
closefile(f)
f = openfile(name, "r")
-- a line is read in pieces that end at a zero byte: "a\0b\n" gives "a"
-- and the line goes on with the next one
print(read(f, "*l") == "a", read(f, "*n", "*n", "*n"))
print(read(f, "*l") == "", read(f, "*l") == "", read(f, "*w"), read(f, "*w"))
print(read(f, "*l"), read(f, "*n"), read(f, 1), read(f, "*a") == "", read(f, 0) == "")
seek(f, "set", 2)
print(read(f, "2"), seek(f))
closefile(f)

print("== readfrom() and writeto() close the current file")
local h = readfrom(name)
readfrom()
print(_INPUT == _STDIN)
try("read after readfrom()", read, h)
h = writeto(name)
write("replaced")
writeto()
try("write after writeto()", write, h, "x")
readfrom(name)
print(read("*a"))
readfrom()

print("== standard streams stay open")
print(type(closefile(_STDOUT)), type(closefile(_STDIN)))
write("stdout still works\n")
print(type(flush(_STDOUT)), readfrom(_STDIN) == _STDIN, writeto(_STDOUT) == _STDOUT)

print("== system functions")
print(setlocale("C"), setlocale("C", "numeric"), setlocale("no_such_locale_here"))
print(tonumber(date("%Y")) > 2000, date("%%"))
print(execute("exit 3"))
local t1, t2 = tmpname(), tmpname()
print(type(t1), t1 ~= t2)
f = openfile(t1, "w")
print(type(f), type(closefile(f)), type(remove(t1)), type(remove(t2)))

print("== unreferenced handles are closed by the collector")
local opened = 0
for i = 1, 3000 do
  if openfile(name, "r") then opened = opened + 1 end
  if mod(i, 100) == 0 then collectgarbage() end
end
print(opened)
print(type(remove(name)))
