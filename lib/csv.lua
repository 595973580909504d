-- csvrow(v1, v2, ...): prints one line of comma-separated values. Numbers
-- are written with 17 significant digits, so that reading them back gives
-- the same doubles; a string holding a comma, a quote or a line end is
-- quoted, with its quotes doubled.

function csvrow(...)
  local line = ""
  for i = 1, arg.n do
    local v = arg[i]
    if type(v) == "number" then
      v = format("%.17g", v)
    else
      v = tostring(v)
      if strfind(v, '[,"\n]') then
        local quoted = gsub(v, '"', '""')
        v = '"' .. quoted .. '"'
      end
    end
    if i > 1 then
      line = line .. ","
    end
    line = line .. v
  end
  print(line)
end
