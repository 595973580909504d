-- Wall time for the benchmark scripts: the interpreter's clock() counts
-- processor time, which threads (a BLAS library's among them) add up, so
-- now() asks date(1) instead. Scripts call wallclock_done() at the end.
wallclock_stamp = tmpname()
function now()
  execute("date +%s.%N >" .. wallclock_stamp)
  readfrom(wallclock_stamp)
  local t = read("*n")
  readfrom()
  return t
end
function wallclock_done()
  remove(wallclock_stamp)
end
