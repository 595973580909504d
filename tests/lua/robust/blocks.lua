-- A file is read in blocks of 16 KB: chunks padded so that each of their
-- tokens in turn straddles the end of the first block compile and run as
-- the same text does from a string.
local name = "blocks_tmp.lua"
local body = "local a_rather_long_name = 12345.2500e-6 + 7 + .5\n" ..
             "local s = 'quoted \\\"text\\\" with \\65scapes\\\n and a line end'\n" ..
             "local l = [[a long [[nested]] string\nover lines]] -- a comment\n" ..
             "x = 1e3 if x >= 1000 then x = x .. 'y' end\n" ..
             "R = {a_rather_long_name, s, l, x, 3.25E+2, 0.000125}"

function same(a, b)
  for i = 1, 6 do
    if a[i] ~= b[i] then return nil end
  end
  return 1
end

dostring(body)
local expected = R
local bad = 0
for pad = 16384 - 320, 16384 + 2 do
  writeto(name)
  for i = 1, pad do write(" ") end
  write(body)
  writeto()
  R = nil
  x = nil
  dofile(name)
  if not same(R, expected) then bad = bad + 1 end
end
remove(name)
print(expected[1], expected[2], expected[3], expected[4], expected[5], expected[6])
print("mismatches", bad)
