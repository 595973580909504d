-- Decoding web forms: "name=value" pairs joined by "&", with "+" for a
-- space and "%XX" for any other byte; and encoding them back.
function unescape(s)
  s = gsub(s, "+", " ")
  s = gsub(s, "%%(%x%x)", function(h) return strchar(tonumber(h, 16)) end)
  return s
end

function decode(s)
  local cgi = {}
  gsub(s, "([^&=]+)=([^&=]*)&?", function(name, value)
    %cgi[unescape(name)] = unescape(value)
  end)
  return cgi
end

function escape(s)
  s = gsub(s, "([&=+%%%c])", function(c) return format("%%%02X", strbyte(c)) end)
  s = gsub(s, " ", "+")
  return s
end

function encode(t)
  local keys = {n = 0}
  for k, v in t do tinsert(keys, k) end
  sort(keys)
  local s = ""
  for i = 1, getn(keys) do
    if i > 1 then s = s .. "&" end
    s = s .. escape(keys[i]) .. "=" .. escape(t[keys[i]])
  end
  return s
end

query = "name=Al+Smith&city=Rio+de+Janeiro&q=a%2Bb%3Dc+100%25&empty=&first+name=Al"
form = decode(query)
for k, v in {"name", "city", "q", "empty", "first name"} do
  print(v, "[" .. form[v] .. "]")
end
print(encode(form))
print(encode(decode(encode(form))) == encode(form))
