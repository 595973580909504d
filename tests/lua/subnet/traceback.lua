-- A sub-network function records the line of the word subnet.
function subnetize(f) return f end
holder = {}
subnet S (a)
  local x = a + 1
end
holder[1] = S
S = nil
call(holder[1], {{"text"}}, "x")
subnet N (a)
  error("inside " .. a)
end
N{"N"}
