-- Number keys far out of the integer range, fractions, infinities and signed
-- zero: the traversal order follows from where each key hashes.
local t = {}
local ks = {1e300, -1e300, 9223372036854775808, -9223372036854775808, 9223372036854774784, -9223372036854774784, 0.5, -0.5, -0, 3, -3, 1/0, -1/0, 4294967296.5, -7.9}
for i = 1, getn(ks) do t[ks[i]] = i end
for k, v in t do print(k, v) end
