-- Drawing series: several states of one device as one collection that a
-- viewer plays in turn (mode shapes, load or time steps).
--
--   use("draw.lua")
--   drawseries(m, name, states [, times])
--
-- m is a mesh, states a list of state vectors as m.draw takes them, times
-- an optional list of the numbers the viewer shows for them (1, 2, ... by
-- default). The series is written as name_1.vtu, name_2.vtu, ... and the
-- collection name.pvd, all in the folder that name gives (if any); the
-- collection refers to its files by their names alone, so the folder can
-- be moved as a whole.

function drawseries(m, name, states, times)
  local n = getn(states)
  for i = 1, n do
    m.draw(name .. "_" .. i .. ".vtu", states[i])
  end
  local leaf = gsub(name, "^.*/", "")
  local collection = name .. ".pvd"
  local temp = collection .. ".part"
  local f, why = openfile(temp, "w")
  if not f then
    error("Cannot write " .. collection .. ": " .. why)
  end
  write(f, '<?xml version="1.0"?>\n',
        '<VTKFile type="Collection" version="0.1" byte_order="LittleEndian">\n',
        '  <Collection>\n')
  for i = 1, n do
    local t = i
    if times then
      t = times[i]
    end
    write(f, '    <DataSet timestep="', t, '" part="0" file="', leaf, "_", i, '.vtu"/>\n')
  end
  -- write answers an errno number when it fails; closefile reports a
  -- failure as nil and a message
  local status = write(f, '  </Collection>\n</VTKFile>\n')
  local ok
  ok, why = closefile(f)
  if type(status) == "number" then
    ok, why = nil, "write failed with error number " .. status
  end
  if ok then
    ok, why = rename(temp, collection)
  end
  if not ok then
    remove(temp)
    error("Cannot write " .. collection .. ": " .. why)
  end
end
