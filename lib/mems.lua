-- Sub-networks that MEMS devices repeat, for netlists:
--
--   use("mems.lua")
--   nodes = beam{a, b; material = poly, segments = 4}
--   truss = folded_flexure{poly, attach, 150e-6, 10e-6, 1}
--   tip = finger{poly, root, 20e-6, 1, 2e-6, V; offset = 20e-6}
--   outer = torsion_bar{si, edge, 60e-6, -1}
--
-- Each places its elements between the nodes it is given and the nodes it
-- makes, and returns the nodes other parts attach to. The material of a
-- part comes first, so that a section parameter left out of the call is
-- the material's own. Units: SI.

use("subnet.lua")

-- Anchors are drawn as square pads of this side.
MEMS_PAD = 10e-6

-- A straight beam from node a to node b in `segments` equal elements (one
-- by default) of model "beam2d", or "beam3d" when model says so. A width w
-- given here wins over the material's. Returns its nodes, a first, b last.
subnet beam(material, a, b, segments, model, w)
  segments = segments or 1
  local n = {a}
  for i = 1, segments - 1 do
    local t = i / segments
    n[i + 1] = node{a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2]),
                    (a[3] or 0) + t * ((b[3] or 0) - (a[3] or 0))}
  end
  n[segments + 1] = b
  for i = 1, segments do
    element{n[i], n[i + 1]; model = model or "beam2d", material = material, w = w}
  end
  return n
end

-- A node clamped to the substrate.
subnet anchored(material, x, y, z)
  local n = node{x, y, z or 0}
  element{n; model = "anchor", material = material, l = MEMS_PAD, w = MEMS_PAD}
  return n
end

-- A folded flexure in the plane: an inner beam of length len from the
-- shuttle's attachment node along y (dir = 1 up, -1 down) to a truss, the
-- truss across by offset in x, and an outer beam of the same length back
-- to an anchor level with the attachment. Both beams bend in x and are
-- guided at the truss, which is truss_w wide (five beam widths by
-- default) so that it stays straight. Returns the truss's two nodes.
subnet folded_flexure(material, attach, len, offset, dir, segments, truss_w)
  local y = attach[2] + dir * len
  local inner = node{attach[1], y}
  local outer = node{attach[1] + offset, y}
  local foot = anchored{material, attach[1] + offset, attach[2]}
  beam{material, attach, inner; segments = segments}
  beam{material, inner, outer; w = truss_w or 5 * material.w}
  beam{material, outer, foot; segments = segments}
  return {inner, outer}
end

-- A comb finger: a beam along x (dir = 1 right, -1 left) from its root
-- on the shuttle, through offset (0 by default) of the shuttle's body, to
-- len beyond it. The middle node of its free length faces two anchored
-- stator electrodes, one on each side at distance gap, with the voltage V
-- across each gap; the facing length is half the free length, the facing
-- height the material's h. Returns the finger's tip.
subnet finger(material, root, len, dir, gap, V, offset)
  local base = root
  if offset and offset > 0 then
    base = node{root[1] + dir * offset, root[2]}
    beam{material, root, base}
  end
  local mid = node{base[1] + dir * len / 2, base[2]}
  local tip = node{base[1] + dir * len, base[2]}
  beam{material, base, mid}
  beam{material, mid, tip}
  for side = -1, 1, 2 do
    local stator = anchored{material, mid[1], mid[2] + side * gap}
    element{stator, mid; model = "gap2d", material = material, l = len / 2, V = V}
  end
  return tip
end

-- A torsion bar: a beam3d bar of length len from the node edge along x
-- (dir = 1 or -1) to an anchor, in `segments` elements (four by default).
-- Returns the anchored end.
subnet torsion_bar(material, edge, len, dir, segments)
  local foot = anchored{material, edge[1] + dir * len, edge[2], edge[3]}
  beam{material, edge, foot; segments = segments or 4, model = "beam3d"}
  return foot
end
