-- Quoted-printable encoding: "=", control characters (but the line end)
-- and bytes from 128 up are written as "=" and two hexadecimal digits, and
-- a line of more than 76 characters gets soft line breaks ("=" at its end).
function encode_line(s)
  s = gsub(s, "([%c=\128-\255])", function(c) return format("=%02X", strbyte(c)) end)
  local out = ""
  while strlen(s) > 76 do
    local cut = 75
    -- do not split an "=XX"
    if strsub(s, cut - 1, cut - 1) == "=" then cut = cut - 2
    elseif strsub(s, cut, cut) == "=" then cut = cut - 1 end
    out = out .. strsub(s, 1, cut) .. "=\n"
    s = strsub(s, cut + 1)
  end
  return out .. s
end

function encode(s)
  local lines = {n = 0}
  gsub(s .. "\n", "([^\n]*)\n", function(l) tinsert(%lines, encode_line(l)) end)
  local out = lines[1]
  for i = 2, getn(lines) do out = out .. "\n" .. lines[i] end
  return out
end

function decode(s)
  s = gsub(s, "=\n", "")
  return gsub(s, "=(%x%x)", function(h) return strchar(tonumber(h, 16)) end)
end

text = "caf\233 = 3\tR$\n\128end\n" .. strrep("0123456789", 8)
e = encode(text)
write(e, "\n")
print(decode(e) == text, strlen(e))
