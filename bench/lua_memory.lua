-- Creates and drops 10^7 small tables and 10^7 strings; only the last of
-- each stays reachable, so the collector must keep the heap small.
local last_table, last_string
for i = 1, 10000000 do
  last_table = {i, i + 1; name = "t", value = i}
  last_string = "s" .. i
end
print(last_table.value, last_string)
