/* Every message a model can cause, with the statement that causes it.
 * Models read their nodes, then their material, then their numbers in a
 * fixed order, so a statement with several faults reports the first. */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model_fixture.h"

namespace {

// The label goes into the failure trace, build is expected to throw somewhere along the way, and
// message must match the thrown text exactly.
struct message_case {
    std::string what;
    std::function<void(test_mesh &)> build;
    std::string message;
};

// The order of required matters: it is the order in which the model reads the numbers, and the
// cases built from it fail if two names are swapped.
struct model_params {
    const char *model;
    int nodes;
    std::vector<const char *> required;
};

// The beam3d row is also used by its index, 2, in the helpers and cases below, so new rows belong
// after it or those uses must change.
const model_params reading_models[] = {
    {"anchor", 1, {"l", "w", "h"}},
    {"beam2d", 2, {"density", "Youngsmodulus", "w", "h"}},
    {"beam3d", 2, {"Youngsmodulus", "Poisson", "density", "viscosity", "fluid", "w", "h"}},
    {"gap2d", 2, {"permittivity", "l", "w", "h", "V"}},
};

void add_nodes(test_mesh &m, int count)
{
    // Uses identifiers 1 to count, so four_nodes() must have run first and count may not exceed 4.
    for (int i = 1; i <= count; ++i)
        m.nodes({i});
}

/* Nodes at (0,0,0), (1,0,0), (2,0,0) and (0,0,1). */
void four_nodes(test_mesh &m)
{
    m.node(0, 0, 0);
    m.node(1, 0, 0);
    m.node(2, 0, 0);
    m.node(0, 0, 1);
}

/* A complete beam3d statement from node a to node b, finished with `more`. */
std::function<void(test_mesh &)> beam3d(int a, int b, std::function<void(test_mesh &)> more,
                                        bool place = false)
{
    // Captures by value because the returned function runs long after a, b and more have gone out
    // of scope.
    return [=](test_mesh &m) {
        four_nodes(m);
        m.nodes({a, b});
        for (const char *name : reading_models[2].required)
            m.num(name, 1);
        // The extra parameters join the same statement as the required ones, since element() has
        // not yet closed it.
        more(m);
        m.element("beam3d");
        // The cases on the beam's direction ask for placing, as the element needs its node
        // positions for that check. The cases on the type or size of a parameter fail without it.
        if (place)
            m.finish();
    };
}

std::vector<message_case> message_cases()
{
    std::vector<message_case> cases;
    for (const auto &mp : reading_models) {
        std::string model = mp.model;
        int n = (int) mp.required.size();
        /* Parameter k missing while all later ones are strings, and
         * parameter k a string while all later ones are missing: either
         * message proves that k is read before everything after it. */
        for (int k = 0; k < n; ++k) {
            // For beam2d and k = 1, density is 1 in both variants. With k_missing, Youngsmodulus
            // is absent while w and h are strings, so reading w first would report a non-numeric
            // parameter instead. Without it, Youngsmodulus is a string while w and h are absent,
            // so reading w first would report a missing one.
            auto build = [mp, k, n](bool k_missing) {
                return [mp, k, n, k_missing](test_mesh &m) {
                    four_nodes(m);
                    add_nodes(m, mp.nodes);
                    // Parameters before k are valid, so that reading gets as far as k.
                    for (int i = 0; i < k; ++i)
                        m.num(mp.required[i], 1);
                    if (k_missing)
                        for (int i = k + 1; i < n; ++i)
                            m.str(mp.required[i], "one");
                    else
                        m.str(mp.required[k], "one");
                    m.element(mp.model);
                };
            };
            cases.push_back({model + " without " + mp.required[k], build(true),
                             "Missing parameter"});
            cases.push_back({model + " with a string " + mp.required[k], build(false),
                             "Parameter should be numeric"});
        }
        /* Nodes first, then the material, then the numbers. */
        cases.push_back({model + " with one node too many",
                         [mp](test_mesh &m) {
                             four_nodes(m);
                             add_nodes(m, mp.nodes + 1);
                             // No material exists here and no number is given, so the statement
                             // has three faults. Getting the node message shows that the count is
                             // checked before the other two.
                             m.num("material", 9).element(mp.model);
                         },
                         "Incorrect number of nodes"});
        // The identifiers are doubles so that 1.5 can be passed through the same path as the whole
        // numbers.
        struct { const char *what; double id; const char *message; } bad_materials[] = {
            {"material 0", 0, "Invalid material identifier"},
            {"material past the last", 2, "Invalid material identifier"},
            {"material 1.5", 1.5, "Number is not an integer"},
        };
        for (const auto &bm : bad_materials)
            cases.push_back({model + " with " + bm.what,
                             [mp, bm](test_mesh &m) {
                                 four_nodes(m);
                                 // Creates the one material of the mesh, number 1, which makes 0
                                 // and 2 the nearest invalid identifiers on either side. The
                                 // element gives no numbers of its own, so the message also shows
                                 // that the material is looked up before them.
                                 m.num("w", 1).material();
                                 add_nodes(m, mp.nodes);
                                 m.num("material", bm.id).element(mp.model);
                             },
                             bm.message});
        cases.push_back({model + " with a string material",
                         [mp](test_mesh &m) {
                             four_nodes(m);
                             add_nodes(m, mp.nodes);
                             // The type is checked first: there is no material to find, yet the
                             // message is about the parameter not being numeric.
                             m.str("material", "steel").element(mp.model);
                         },
                         "Parameter should be numeric"});
    }

    struct { const char *model; int nodes; } counted[] = {
        {"force", 1}, {"displace", 1}, {"rigid", 1}, {"constraint", 2}, {"constraint2d", 2},
    };
    // Tries one node too few and one too many: 0 and 2 for force, 1 and 3 for constraint.
    for (const auto &c : counted)
        for (int count : {c.nodes - 1, c.nodes + 1})
            cases.push_back({std::string(c.model) + " with " + std::to_string(count) + " nodes",
                             [c, count](test_mesh &m) {
                                 four_nodes(m);
                                 add_nodes(m, count);
                                 // The string value is a second fault for force and displace, so
                                 // those cases also show that nodes are counted before values are
                                 // read.
                                 m.str("x", "left").element(c.model);
                             },
                             "Incorrect number of nodes"});
    for (const char *model : {"force", "displace"}) {
        cases.push_back({std::string(model) + " with a string value",
                         [model](test_mesh &m) {
                             four_nodes(m);
                             // The good x in front shows that checking goes on past the first
                             // value.
                             m.nodes({1}).num("x", 1).str("y", "up").element(model);
                         },
                         "Parameter should be numeric"});
        cases.push_back({std::string(model) + " with a list value",
                         [model](test_mesh &m) {
                             four_nodes(m);
                             m.nodes({1}).mat("y", 1, 2, {1, 2}).element(model);
                         },
                         "Parameter should be numeric"});
    }

    cases.push_back({"beam2d missing h in its material and the parent",
                     [](test_mesh &m) {
                         four_nodes(m);
                         // This is material 1, which nothing refers to. The element uses material
                         // 3, whose parent is material 2, and neither of them has h. The lookup
                         // must therefore end with a missing parameter and not pick up h from an
                         // unrelated material.
                         m.num("h", 1).material();
                         m.num("density", 1).num("Youngsmodulus", 1).num("w", 1).material();
                         m.num("parent", 2).material();
                         m.nodes({1, 2}).num("material", 3).element("beam2d");
                     },
                     "Missing parameter"});

    /* A shear modulus does not make the Poisson ratio or the film optional. */
    for (const char *left_out : {"Poisson", "viscosity", "fluid"})
        cases.push_back({std::string("beam3d with shearmodulus but without ") + left_out,
                         [left_out](test_mesh &m) {
                             four_nodes(m);
                             m.nodes({1, 2}).num("shearmodulus", 1);
                             // Supplies the required numbers except the one left out, so that the
                             // missing parameter can be no other.
                             for (const char *name : reading_models[2].required)
                                 if (std::string(name) != left_out)
                                     m.num(name, 1);
                             m.element("beam3d");
                         },
                         "Missing parameter"});

    // For beam3d() cases that need nothing beyond the required numbers.
    auto none = [](test_mesh &) {};
    cases.push_back({"beam3d with a string shearmodulus before a bad up",
                     beam3d(1, 2, [](test_mesh &m) {
                         // Both parameters are wrong, and the message tells which is read first: a
                         // bad up alone gives the vector message.
                         m.str("shearmodulus", "soft").num("up", 1);
                     }),
                     "Parameter should be numeric"});
    cases.push_back({"beam3d with a numeric up",
                     beam3d(1, 2, [](test_mesh &m) { m.num("up", 1); }),
                     "up vector had wrong type or size"});
    cases.push_back({"beam3d with a string up",
                     beam3d(1, 2, [](test_mesh &m) { m.str("up", "z"); }),
                     "up vector had wrong type or size"});
    // Four entries, so the size is wrong although there are enough numbers for a vector. The
    // shapes 1 x 3 and 3 x 1 are the ones accepted further down.
    cases.push_back({"beam3d with a 2 x 2 up",
                     beam3d(1, 2, [](test_mesh &m) { m.mat("up", 2, 2, {0, 0, 1, 0}); }),
                     "up vector had wrong type or size"});
    cases.push_back({"beam3d with a two-entry up",
                     beam3d(1, 2, [](test_mesh &m) { m.mat("up", 1, 2, {0, 1}); }),
                     "up vector had wrong type or size"});
    cases.push_back({"beam3d with a numeric up in its material",
                     [](test_mesh &m) {
                         four_nodes(m);
                         // The value is found through the material and must pass the same type
                         // check as one given on the element.
                         m.num("up", 0).material();
                         m.nodes({1, 2});
                         for (const char *name : reading_models[2].required)
                             m.num(name, 1);
                         m.num("material", 1).element("beam3d");
                     },
                     "up vector had wrong type or size"});
    // Node 4 is straight above node 1, so the beam runs along z, parallel to the default up.
    cases.push_back({"vertical beam3d with the default up", beam3d(1, 4, none, true),
                     "Beam direction nearly coincides with 'up'"});
    cases.push_back({"beam3d along up", beam3d(1, 2, [](test_mesh &m) {
                         // Opposite to the beam and not of unit length, so neither the sign nor
                         // the size of up may hide that the two are parallel.
                         m.mat("up", 1, 3, {-2, 0, 0});
                     }, true),
                     "Beam direction nearly coincides with 'up'"});
    /* The threshold is absolute: a short up across the beam fails too. */
    cases.push_back({"beam3d with a tiny up across it", beam3d(1, 2, [](test_mesh &m) {
                         // Exactly perpendicular to the beam, but the cross product of (1, 0, 0)
                         // and (0, 5e-9, 0) has length 5e-9 and falls below the threshold.
                         m.mat("up", 3, 1, {0, 5e-9, 0});
                     }, true),
                     "Beam direction nearly coincides with 'up'"});
    return cases;
}

}  // namespace

TEST(ModelMessages, EveryFaultReportsItsMessage)
{
    for (const auto &c : message_cases()) {
        SCOPED_TRACE(c.what);
        // A new mesh for each case, because a statement cut short by an exception can leave
        // parameters and nodes queued that would leak into the next one.
        test_mesh m;
        try {
            c.build(m);
            // Reached when the whole build ran without an error. An exception of another type is
            // not caught here and fails the test by itself.
            ADD_FAILURE() << "no message";
        } catch (const mesh_failure &e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(ModelMessages, UpAcrossTheBeamIsAccepted)
{
    // Nearly parallel to the beam, yet accepted: the cross product of (0, 0, 1) and (0, 1e-7, 5)
    // has length 1e-7. With the rejected 5e-9 above, this brackets the threshold.
    auto vertical = beam3d(1, 4, [](test_mesh &t) { t.mat("up", 1, 3, {0, 1e-7, 5}); }, true);
    auto along_x = beam3d(1, 2, [](test_mesh &t) { t.mat("up", 3, 1, {0, 1, 0}); }, true);
    for (const auto &build : {vertical, along_x}) {
        test_mesh m;
        EXPECT_NO_THROW(build(m));
        // Two nodes with six variables each. The two nodes of the mesh that the beam does not use
        // add none.
        EXPECT_EQ(m.active(), 12);
    }
}
