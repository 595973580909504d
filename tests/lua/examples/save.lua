-- Saving tables as code: every table is written once, a table met again is
-- written as the name it was first saved under (so cycles survive), and the
-- text read back with dostring gives the same structure.
function serialize(o)
  if type(o) == "number" then return tostring(o) end
  return format("%q", o)
end

-- keys in a fixed order: numbers first, then strings
function sortedkeys(t)
  local keys = {n = 0}
  for k, v in t do tinsert(keys, k) end
  sort(keys, function(a, b)
    if type(a) ~= type(b) then return type(a) == "number" end
    return a < b
  end)
  return keys
end

function save(name, value, saved)
  saved = saved or {}
  out = out .. name .. " = "
  if type(value) ~= "table" then
    out = out .. serialize(value) .. "\n"
  elseif saved[value] then
    out = out .. saved[value] .. "\n"
  else
    saved[value] = name
    out = out .. "{}\n"
    local keys = sortedkeys(value)
    for i = 1, getn(keys) do
      local k = keys[i]
      save(format("%s[%s]", name, serialize(k)), value[k], saved)
    end
  end
end

a = {3, 4; x = 1.5, name = 'say "hi"\n', list = {10, 20}}
a.self = a
a.list.up = a
out = ""
save("a", a)
write(out)
a = nil
dostring(out)
print(a.x, a.name, a.list[2], a.self == a, a.list.up == a, a[1] + a[2])
