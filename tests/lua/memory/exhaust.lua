-- Run with a limit on the process's memory. Every way of running out
-- inside a protected call is reported as "not enough memory" and the call
-- fails; once the script drops what it holds and collects, it goes on.
function chain() local t = {} while 1 do t = {t} end end
print(call(chain, {}, "x"))

kept = {}
function fill() local i = 1 while 1 do kept[i] = {i} i = i + 1 end end
print(call(fill, {}, "x"))
kept = nil
collectgarbage()

function long() local s = "x" while 1 do s = s .. s end end
print(call(long, {}, "x"))

-- a chunk whose code does not fit while it is compiled
local s = "{},"
for i = 1, 23 do s = s .. s end
print(dostring("x = {" .. s .. "}"))
s = nil
collectgarbage()

-- the state is sound: tables, strings and compilation work again
local t = {}
for i = 1, 100000 do t[i] = i .. "" end
print(getn(t), t[100000], dostring("return 1 + 1"))
