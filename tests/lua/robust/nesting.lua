-- Deeply nested source must end in a syntax error, never a crash; modest
-- nesting still compiles. Chunks are built at run time.
function rep(s, n)
  local r = ""
  while n > 0 do
    if mod(n, 2) == 1 then r = r .. s end
    s = s .. s
    n = floor(n / 2)
  end
  return r
end
function nest(open, middle, close, n) return rep(open, n) .. middle .. rep(close, n) end

_ERRORMESSAGE = nil
local cases = {
  {"parentheses", "return ", "(", "1", ")"},
  {"tables", "return ", "{", "1", "}"},
  {"blocks", "", "do ", "x = 1", " end"},
  {"ifs", "", "if 1 then ", "x = 1", " end"},
  {"whiles", "", "while nil do ", "", " end"},
  {"functions", "return ", "function() return ", "1", " end"},
  {"calls", "return ", "tonumber(", "1", ")"},
  {"unary minus", "return ", "- ", "1", ""},
  {"not", "return ", "not ", "1", ""},
  {"sums", "return ", "1 + (", "1", ")"},
  {"concatenations", "return ", "'a' .. (", "'b'", ")"},
  {"indexes", "local t = {1} return ", "t[", "1", "]"},
}
for i = 1, getn(cases) do
  local c = cases[i]
  local small = type(dostring(c[2] .. nest(c[3], c[4], c[5], 50)))
  print(c[1], small, dostring(c[2] .. nest(c[3], c[4], c[5], 300)))
end
print("100000 parentheses", dostring("return " .. nest("(", "1", ")", 100000)))
print("100000 tables", dostring("return " .. nest("{", "", "}", 100000)))
print("100000 minus signs", dostring("return " .. nest("- ", "1", "", 100000)))
print("long field chain", type(dostring("local t = {} t.t = t return t" .. rep(".t", 100000))))
print("still working", dostring("return 1 + 1"))
