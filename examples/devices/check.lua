-- Comparing a device's results with its closed forms:
--
--   use("check.lua")
--   heading("Bridge")
--   compare("centre deflection (m)", x[1], -F * L^3 / (192 * E * I), 1e-9)
--   f, i = mode_moving(m, 4, 1)
--
-- compare prints one line, the quantity, kavlo's value, the closed form and
-- their ratio, in a few digits (five, or digits when given) so
-- that the line is the same on every run, and raises an error when the two
-- differ by more than the relative tolerance; kavlo -b then ends with
-- status 1.

function heading(title)
  print(title)
  print(format("  %-34s %12s %12s %9s", "", "kavlo", "expected", "ratio"))
end

function compare(what, value, expected, tolerance, digits)
  digits = digits or 5
  local g = "%12." .. digits .. "g"
  print(format("  %-34s " .. g .. " " .. g .. " %9." .. digits .. "f", what, value, expected,
               value / expected))
  if not (abs(value / expected - 1) <= tolerance) then
    error(what .. " is off the expected value by more than " .. tolerance)
  end
end

-- Of the lowest k modes of m, the one that moves variable v most (the mode
-- shapes being mass-normalised): its frequency in Hz and its number, which
-- is printed. Needs analysis.lua.
function mode_moving(m, k, v)
  local f, Z = modal(m, k)
  local best = 1
  for i = 2, k do
    if abs(Z(v, i)) > abs(Z(v, best)) then best = i end
  end
  Z.free()
  print("  mode " .. best .. " of " .. k .. " moves variable " .. v .. " most")
  return f[best], best
end
