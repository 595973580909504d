-- A key assigned nil stays in its node, so a traversal may go on from it;
-- a collection replaces such keys unless they are numbers or strings of at
-- most 30 bytes, and going on from them then fails.
_ERRORMESSAGE = function(m) write("error: ", m, "\n") end
function continues(t, k)
  return call(function(t, k) next(t, k) return "ok" end, {t, k}, "x") or "failed"
end
function resume(name, k)
  local t = {a = 1}
  t[k] = 1
  t[k] = nil
  local before = continues(t, k)
  collectgarbage()
  write(name, ": ", before, ", after a collection ", continues(t, k), "\n")
end
resume("table", {})
resume("function", print)
resume("number", 5)
resume("string of 30 bytes", "012345678901234567890123456789")
resume("string of 31 bytes", "0123456789012345678901234567890")
