-- Sub-network support for netlists.
--
-- Every `subnet` statement hands the function it defines to subnetize and
-- keeps what subnetize returns. This library keeps the function itself, so
-- a sub-network is instantiated by calling it with one table of arguments:
--
--   subnet beam(n1, n2, material) element{n1, n2; model = "beam2d", material = material} end
--   beam{a, b; material = steel}

function subnetize(f)
  return f
end
