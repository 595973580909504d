-- The traceback handler: a stack of 22 levels is shown whole, one of 23
-- loses its middle; _ALERT receives the text. The last error is
-- uncaught and goes to stderr.
function r(n) if n == 0 then error("deep") end r(n - 1) end
function capture(k)
  local text = {}
  _ALERT = function(s) %text.s = s end
  call(r, {k}, "x")
  _ALERT = alert
  return text.s
end
alert = _ALERT
write(capture(17))
write(capture(18))
_ALERT = function(s) write("[", s, "]\n") end
dostring("error(1, 2)", "=a chunk")
_ALERT = function(s) end
print(dostring("local f = function() error('quiet') end f()"))
_ALERT = alert
r(25)
