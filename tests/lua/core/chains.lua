-- Tables under colliding keys, removals, collections and regrowth keep
-- every key reachable: each table is checked against a plain list of its
-- pairs searched one by one, and against a second table of the same pairs.
seed = 42
function random(n)
  seed = mod(seed * 16807, 2147483647)
  return mod(seed, n) + 1
end

-- keys sharing few main positions: multiples of powers of 2, short and
-- long strings, tables and functions (the last two may die and be collected)
function makekey(i)
  local kind = mod(i, 4)
  if kind == 0 then return 1024 * random(64) + mod(i, 3)
  elseif kind == 1 then
    -- strings longer than 30 bytes lose their dead nodes to a collection
    if random(3) == 1 then return "k" .. random(200) .. strrep("x", 40) end
    return "k" .. random(200)
  elseif kind == 2 then return {}
  else return function() end
  end
end

function check(t, keys, vals, n, what)
  local live = 0
  for i = 1, n do
    if t[keys[i]] ~= vals[i] then
      write(what, ": key ", i, " gives ", tostring(t[keys[i]]), " for ", tostring(vals[i]), "\n")
      exit(1)
    end
    if vals[i] then live = live + 1 end
  end
  local seen = 0
  local k = next(t, nil)
  while k do
    seen = seen + 1
    k = next(t, k)
  end
  if seen ~= live then
    write(what, ": traversal sees ", seen, " pairs of ", live, "\n")
    exit(1)
  end
end

-- slot of key k in the list, added when new
function find(keys, n, k)
  for i = 1, n do if keys[i] == k then return i, n end end
  return n + 1, n + 1
end

for round = 1, 20 do
  local t, keys, vals, n = {}, {}, {}, 0
  for step = 1, 600 do
    local op = random(10)
    local k
    if op <= 6 or n == 0 then k = makekey(random(1000))
    else k = keys[random(n)] end
    local i
    i, n = find(keys, n, k)
    keys[i] = k
    if op >= 9 then vals[i] = nil else vals[i] = step end
    t[k] = vals[i]
    if mod(step, 150) == 0 then
      -- drop the keys that may die, so the collection meets dead keys
      for j = 1, n do
        if type(keys[j]) == "table" and random(2) == 1 then
          t[keys[j]] = nil
          vals[j] = nil
        end
      end
      collectgarbage()
    end
  end
  check(t, keys, vals, n, "round " .. round)
  -- the same keys in another table, placed in another order: look-ups
  -- that alternate between the two find each key where it is in each
  local u = {}
  for i = n, 1, -1 do u[keys[i]] = vals[i] end
  for i = 1, n do
    if t[keys[i]] ~= vals[i] or u[keys[i]] ~= vals[i] then
      write("round ", round, ": key ", i, " differs between two tables\n")
      exit(1)
    end
  end
end
print("ok")
