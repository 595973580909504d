/* What every model writes through the text writer. */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "model_fixture.h"

namespace {

// The dump is compared as a whole, so it holds the nodes, materials and elements in full,
// including blank lines.
struct output_case {
    const char *what;
    std::function<void(test_mesh &)> build;
    const char *dump;
};

// Spaces at line ends inside the raw strings are part of the expected text: rows end in a space
// and an empty row is four spaces. An editor that strips them breaks the comparison.
const output_case output_cases[] = {
    {"anchor: own l and h win over the material's",
     [](test_mesh &m) {
         m.node(0, 0, 0, "base");
         m.num("l", 5).num("w", 6).material();
         // The three numbers cover the three sources: l is in both places and the element's 1
         // beats the material's 5, w comes from the material, and h is given on the element.
         m.nodes({1}).num("material", 1).num("l", 1).num("h", 3).element("anchor");
     },
     R"(1: base = [0, 0, 0]

material {
  model = ''
  l = 5
  w = 6
}

element {
  model = 'anchor'
  node = [
    1 
  ]
  l = 1
  w = 6
  h = 3
  vars = [
    0 1 2 3 4 5 
  ]
}

)"},
    {"force and displace: names repeated after vars, empty vars row",
     [](test_mesh &m) {
         m.node(0, 0, 0);
         // Variables are numbered in order of first use: y and rz on node 1 get 0 and 1, and x
         // from the displace statement gets 2.
         m.nodes({1}).num("y", 0.25).num("rz", -3).element("force");
         m.nodes({1}).num("x", 0.5).element("displace");
         m.nodes({1}).element("force");
     },
     R"(1: (anon) = [0, 0, 0]

element {
  model = 'force'
  node = [
    1 
  ]
  vars = [
    0 1 
  ]
  y = 0.25
  rz = -3
}

element {
  model = 'displace'
  node = [
    1 
  ]
  vars = [
    2 
  ]
  x = 0.5
}

element {
  model = 'force'
  node = [
    1 
  ]
  vars = [
    
  ]
}

)"},
    {"force: a material parameter is one more variable name",
     [](test_mesh &m) {
         m.num("y", 1).material();
         m.node(0, 0, 0);
         // The statement's own material = 1 is repeated after vars like a value name, while y from
         // the material is not.
         m.nodes({1}).num("material", 1).element("force");
     },
     R"(1: (anon) = [0, 0, 0]

material {
  model = ''
  y = 1
}

element {
  model = 'force'
  node = [
    1 
  ]
  vars = [
    0 
  ]
  material = 1
}

)"},
    {"beam2d along y: z only in the translation",
     [](test_mesh &m) {
         // The nodes differ by 2 in y and by 2 in z, yet l is 2 because z is ignored. From that,
         // Kaxial = 100 * 0.5 * 2 / 2 = 50 and EI = 100 * 0.5^3 * 2 / 12 = 2.08333, with w as the
         // cubed side.
         m.node(1, 2, 3);
         m.node(1, 4, 5);
         m.nodes({1, 2}).num("density", 3).num("Youngsmodulus", 100).num("w", 0.5).num("h", 2)
             .element("beam2d");
     },
     R"(1: (anon) = [1, 2, 3]
2: (anon) = [1, 4, 5]

element {
  model = 'beam2d'
  node = [
    1 2 
  ]
  density = 3
  Kaxial = 50
  EI = 2.08333
  l = 2
  w = 0.5
  h = 2
  transform = [
    0 -1 0 1 
    1 0 0 2 
    0 0 1 3 
  ]
  vars = [
    0 1 2 3 4 5 
  ]
}

)"},
    {"beam3d along x with up along y: local y is -z, local z is y",
     [](test_mesh &m) {
         m.node(0, 0, 1);
         m.node(2, 0, 1);
         // No shearmodulus is given, so G is derived as 100 / (2 * (1 + 0.25)) = 40.
         m.nodes({1, 2}).num("Youngsmodulus", 100).num("Poisson", 0.25).num("density", 3)
             .num("viscosity", 0.2).num("fluid", 0.1).num("w", 0.5).num("h", 0.3)
             .mat("up", 1, 3, {0, 1, 0}).element("beam3d");
     },
     R"(1: (anon) = [0, 0, 1]
2: (anon) = [2, 0, 1]

element {
  model = 'beam3d'
  node = [
    1 2 
  ]
  E = 100
  poisson = 0.25
  G = 40
  density = 3
  fluid = 0.1
  viscosity = 0.2
  l = 2
  w = 0.5
  h = 0.3
  up = [
    0 1 0 
  ]
  transform = [
    1 0 0 0 
    0 0 1 0 
    0 -1 0 1 
  ]
  vars = [
    0 1 2 3 4 5 6 7 8 9 10 11 
  ]
}

)"},
    {"gap2d writes itself as gap",
     [](test_mesh &m) {
         m.node(0, 0, 0);
         m.node(0, 1, 0);
         // The length l is the parameter 2, not the node distance 1. relpos is node 2 minus node
         // 1, and permittivity is written as e0.
         m.nodes({1, 2}).num("permittivity", 1).num("l", 2).num("w", 3).num("h", 4).num("V", 5)
             .element("gap2d");
     },
     R"(1: (anon) = [0, 0, 0]
2: (anon) = [0, 1, 0]

element {
  model = 'gap'
  node = [
    1 2 
  ]
  l = 2
  w = 3
  h = 4
  V = 5
  e0 = 1
  relpos = [
    0 1 0 
  ]
  vars = [
    0 1 2 3 4 5 
  ]
}

)"},
    {"rigid writes a plain node, constraint writes constraint2d",
     [](test_mesh &m) {
         m.node(0, 0, 0);
         m.node(1, 0, 0);
         // Both elements use node 1 and both list 0 1 2, since variables of the same node are
         // shared, not numbered again.
         m.nodes({1}).element("rigid");
         m.nodes({1, 2}).element("constraint");
     },
     R"(1: (anon) = [0, 0, 0]
2: (anon) = [1, 0, 0]

element {
  model = 'rigid'
  node = 1
  vars = [
    0 1 2 
  ]
}

element {
  model = 'constraint2d'
  node = [
    1 2 
  ]
  vars = [
    0 1 2 3 4 5 6 7 8 
  ]
}

)"},
    {"test models repeat their whole parameter list",
     [](test_mesh &m) {
         // material() adds the model name after these parameters, so it shows up at the top and
         // again as the last entry of the list.
         m.num("E", 2).str("name", "si").mat("m", 2, 1, {1, 2}).material("elastic");
         m.element("test");
     },
     R"(
material {
  model = 'elastic'
  E = 2
  name = 'si'
  m = [
    1 
    2 
  ]
  model = 'elastic'
}

element {
  model = 'test'
  nodes = [
    
  ]
  model = 'test'
}

)"},
};

}  // namespace

TEST(ModelOutput, EveryModelWritesItsKeysInOrder)
{
    for (const auto &c : output_cases) {
        SCOPED_TRACE(c.what);
        test_mesh m;
        c.build(m);
        // Must precede the dump, which prints variable numbers and the transforms set by placing.
        m.finish();
        EXPECT_EQ(m.dump(), c.dump);
    }
}
