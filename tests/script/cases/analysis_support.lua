-- Shared by the analysis cases: relative checks against closed forms and
-- the beam chain fixture.
use("analysis.lua")

function check(name, got, want, rtol)
  local r = abs(got / want - 1)
  if r <= rtol then
    print(name, "ok")
  else
    print(name, "FAILED", got, want, r)
  end
end

-- Loads beam_chain.net with the given chain description and material.
function chain_mesh(c, material)
  chain, chain_material = c, material
  return nel_load("beam_chain.net")
end

-- The index of variable name ("x", "y", "rz", ...) of node i among the
-- active variables of a chain clamped at node 0: nvars per node, in node
-- order, in the order names lists them.
function chain_var(i, name, names)
  for k = 1, getn(names) do
    if names[k] == name then return (i - 1) * getn(names) + k end
  end
end

planar_names = {"x", "y", "rz"}
spatial_names = {"x", "y", "z", "rx", "ry", "rz"}
poly = {density = 2300, Youngsmodulus = 165e9, w = 2e-6, h = 3e-6,
        Poisson = 0.3, viscosity = 0, fluid = 1}
