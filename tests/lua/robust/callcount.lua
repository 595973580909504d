-- call with argument counts from getn that the stack cannot hold: counts
-- beyond an int, negative ones and ones larger than the stack are errors
-- raised by call itself, before it installs a handler of its own.
function outer(m) print("outer: " .. m) end
function inner(m) print("inner: " .. m) end

local counts = {2^31, 2^53, 1/0, -3, -2^31 - 1, 1e6, 1022}
for i = 1, getn(counts) do
  print(counts[i], call(call, {print, {n = counts[i]}, "x", inner}, "x", outer))
end

-- counts the stack holds
function count(...) return arg.n end
print(call(count, {n = 0}), call(count, {n = 900}), call(count, {n = 900}, "x", inner))
