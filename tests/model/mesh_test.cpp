/*
 * Exercises the mesh's containers, its current parameter and node lists, typed parameter reads,
 * and error handling. Most tests fill the lists, add a probe or pmat instance that consumes them,
 * and inspect what the instance or the mesh kept. Errors travel through the installed handler: the
 * fixture's one records the message and throws, while some tests install one that returns, to see
 * the placeholder results. The lists are state shared between calls, so the order of clearing,
 * adding parameters and adding an instance matters throughout.
 */
#include "mesh.h"
#include "probe_model.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>

namespace {

struct Mesh : ProbeMesh {
    // Adds a pmat whose parameters are exactly those the callback puts on the list, because
    // leftovers are cleared first. Returns the new material's number.
    int add_pmat(std::function<void()> params = [] {})
    {
        mesh_params_clear(mesh);
        params();
        return mesh_add_material(mesh, "pmat");
    }
};

TEST_F(Mesh, NumbersFromOneAndNodeRange)
{
    EXPECT_EQ(mesh_add_node(mesh, "a", 1, 2, 3), 1);
    EXPECT_EQ(mesh_add_node(mesh, nullptr, 4, 5, 6), 2);
    EXPECT_EQ(mesh_num_nodes(mesh), 2);
    // Numbers start at 1, so 0 and the count plus one are the nearest invalid ones on either side;
    // both yield null without reporting an error.
    EXPECT_EQ(mesh_node(mesh, 0), nullptr);
    EXPECT_EQ(mesh_node(mesh, 3), nullptr);
    mesh_node_t *n = mesh_node(mesh, 2);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->name, nullptr);
    EXPECT_EQ(n->x[0], 4);
    EXPECT_EQ(n->x[2], 6);
    EXPECT_STREQ(mesh_node(mesh, 1)->name, "a");

    EXPECT_EQ(add_pmat(), 1);
    EXPECT_EQ(add_pmat(), 2);
    EXPECT_EQ(mesh_num_materials(mesh), 2);
    add_probe(mesh, {1}, "");
    // The probe computes its id from the element count during its own init, before it is stored,
    // so a match with the mesh's number also checks that order.
    EXPECT_EQ(add_probe(mesh, {2}, "")->id, 2);
    EXPECT_EQ(mesh_num_elements(mesh), 2);
    EXPECT_EQ(static_cast<probe_t *>(mesh_element(mesh, 1)->data)->id, 1);
    EXPECT_EQ(mesh_element(mesh, 3), nullptr);
    EXPECT_EQ(mesh_material(mesh, 0), nullptr);
}

TEST_F(Mesh, EqualStringsArePointerEqual)
{
    // Two separate arrays with equal text: their stored names can share an address only if the
    // mesh keeps one copy per distinct string. The later check against a confirms that the copy is
    // not the caller's buffer.
    char a[] = "anchor", b[] = "anchor";
    mesh_add_node(mesh, a, 0, 0, 0);
    mesh_add_node(mesh, b, 0, 0, 0);
    EXPECT_EQ(mesh_node(mesh, 1)->name, mesh_node(mesh, 2)->name);
    EXPECT_NE(mesh_node(mesh, 1)->name, a);

    mesh_add_param_string(mesh, a, b);
    mesh_add_param_number(mesh, b, 1);
    EXPECT_EQ(mesh_param(mesh, 0)->name, mesh_node(mesh, 1)->name);
    EXPECT_EQ(mesh_param(mesh, 0)->val.s, mesh_node(mesh, 1)->name);
    EXPECT_EQ(mesh_param(mesh, 1)->name, mesh_node(mesh, 1)->name);

    /* the model name handed to init is the mesh's copy */
    std::string probe = "probe";
    mesh_params_clear(mesh);
    probe_t *p = static_cast<probe_t *>(mesh_element(mesh, mesh_add_element(mesh, probe.c_str()))->data);
    // Adding the element emptied the list, so this parameter lands at index 0. The probe stored
    // the very pointer its init received, which makes the address comparison below meaningful.
    mesh_add_param_string(mesh, "m", "probe");
    EXPECT_EQ(p->model, mesh_param(mesh, 0)->val.s);
}

TEST_F(Mesh, ParameterListKeepsOrderAndCopies)
{
    mesh_add_node(mesh, nullptr, 0, 0, 0);
    mesh_add_node(mesh, nullptr, 0, 0, 0);
    double data[] = {1, 2, 3, 4, 5, 6};
    mesh_add_param_number(mesh, "l", 2.5);
    mesh_add_param_string(mesh, "s", "text");
    mesh_add_param_matrix(mesh, "m", 2, 3, data);
    // A second "l" does not replace the first while the list is being built. The count below is 4,
    // since nodes go to a list of their own.
    mesh_add_param_number(mesh, "l", 7);
    mesh_add_param_node(mesh, 2);
    mesh_add_param_node(mesh, 1);
    // Changing the source after the call shows that the matrix was copied: the stored first entry
    // must still be 1.
    data[0] = 99;

    ASSERT_EQ(mesh_num_params(mesh), 4);
    EXPECT_EQ(mesh_param(mesh, 0)->tag, MESH_PARAM_NUMBER);
    EXPECT_EQ(mesh_param(mesh, 1)->tag, MESH_PARAM_STRING);
    mesh_param_t *m = mesh_param(mesh, 2);
    EXPECT_EQ(m->tag, MESH_PARAM_MATRIX);
    EXPECT_EQ(m->val.m.m, 2);
    EXPECT_EQ(m->val.m.n, 3);
    EXPECT_EQ(std::vector<double>(m->val.m.data, m->val.m.data + 6),
              (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(mesh_param(mesh, 4), nullptr);
    EXPECT_EQ(mesh_param(mesh, -1), nullptr);

    // With duplicates the earliest entry wins, so this finds the 2.5 at index 0 and not the 7 at
    // index 3. Names are case sensitive.
    EXPECT_EQ(mesh_param_byname(mesh, nullptr, "l"), mesh_param(mesh, 0));
    EXPECT_EQ(mesh_param_byname(mesh, nullptr, "L"), nullptr);
    EXPECT_EQ(mesh_num_param_nodes(mesh), 2);
    EXPECT_EQ(mesh_param_node(mesh, 0), 2);
    EXPECT_EQ(mesh_param_node(mesh, 1), 1);
    // Out-of-range positions give 0, which cannot be confused with a node because node numbers
    // start at 1.
    EXPECT_EQ(mesh_param_node(mesh, 2), 0);
    EXPECT_EQ(mesh_param_node(mesh, -1), 0);

    int nodes[2] = {0, 0};
    mesh_param_get_nodes(mesh, nodes, 2);
    EXPECT_EQ(nodes[0], 2);
    EXPECT_EQ(nodes[1], 1);
    int untouched[3] = {-5, -5, -5};
    // Two nodes are listed but three are asked for. The count must match exactly, and on a
    // mismatch the output array is left as it was, with no partial fill.
    EXPECT_EQ(reported([&] { mesh_param_get_nodes(mesh, untouched, 3); }),
              "Incorrect number of nodes");
    EXPECT_EQ(untouched[0], -5);

    mesh_params_clear(mesh);
    EXPECT_EQ(mesh_num_params(mesh), 0);
    EXPECT_EQ(mesh_num_param_nodes(mesh), 0);
}

TEST_F(Mesh, AddingInstancesEmptiesTheirLists)
{
    mesh_add_node(mesh, nullptr, 0, 0, 0);
    mesh_add_param_node(mesh, 1);
    mesh_add_param_number(mesh, "x", 1);
    mesh_add_material(mesh, "pmat");
    EXPECT_EQ(mesh_num_params(mesh), 0);
    EXPECT_EQ(mesh_num_param_nodes(mesh), 1);  /* a material keeps the node list */

    // The node list still holds node 1 here, left over from before the material was added, and the
    // element consumes it. The probe copied it into its own vector, so its nodes survive the
    // clearing.
    mesh_add_param_number(mesh, "x", 1);
    mesh_add_element(mesh, "probe");
    EXPECT_EQ(mesh_num_params(mesh), 0);
    EXPECT_EQ(mesh_num_param_nodes(mesh), 0);
    probe_t *p = static_cast<probe_t *>(mesh_element(mesh, 1)->data);
    EXPECT_EQ(p->nodes, std::vector<int>{1});  /* init saw the lists as they stood */
}

TEST_F(Mesh, InvalidNodeIdentifierIsNotStored)
{
    mesh_add_node(mesh, nullptr, 0, 0, 0);
    // With one node in the mesh these are the value just below the range, the one just above it,
    // and a negative one. The handler throws, so the count after each call shows that the check
    // comes before the store.
    for (int id : {0, 2, -1}) {
        EXPECT_EQ(reported([&] { mesh_add_param_node(mesh, id); }), "Invalid node identifier");
        EXPECT_EQ(mesh_num_param_nodes(mesh), 0);
    }
    mesh_add_param_node(mesh, 1);
    EXPECT_EQ(mesh_num_param_nodes(mesh), 1);
}

TEST_F(Mesh, TypedGettersReportBadParameters)
{
    // One material exists, so identifier 1 is valid, 2 is just past the end and 0 just before the
    // start. The parameters below cover each way a typed read can go wrong; 3e9 is a whole number
    // but exceeds INT_MAX.
    add_pmat();
    mesh_add_param_string(mesh, "s", "steel");
    mesh_add_param_number(mesh, "half", 2.5);
    mesh_add_param_number(mesh, "nan", NAN);
    mesh_add_param_number(mesh, "big", 3e9);
    mesh_add_param_number(mesh, "zero", 0);
    mesh_add_param_number(mesh, "two", 2);
    mesh_add_param_number(mesh, "one", 1);
    double d[] = {1};
    mesh_add_param_matrix(mesh, "m", 1, 1, d);

    struct {
        std::function<void()> get;
        const char *message;
    } cases[] = {
        {[&] { mesh_param_get_string(mesh, nullptr, "none"); }, "Missing parameter"},
        {[&] { mesh_param_get_string(mesh, nullptr, "one"); }, "Parameter should be a string"},
        {[&] { mesh_param_get_number(mesh, nullptr, "none"); }, "Missing parameter"},
        {[&] { mesh_param_get_number(mesh, nullptr, "s"); }, "Parameter should be numeric"},
        {[&] { mesh_param_get_number(mesh, nullptr, "m"); }, "Parameter should be numeric"},
        {[&] { mesh_param_get_int(mesh, nullptr, "s"); }, "Parameter should be numeric"},
        {[&] { mesh_param_get_int(mesh, nullptr, "half"); }, "Number is not an integer"},
        {[&] { mesh_param_get_int(mesh, nullptr, "nan"); }, "Number is not an integer"},
        {[&] { mesh_param_get_int(mesh, nullptr, "big"); }, "Number is not an integer"},
        {[&] { mesh_param_material(mesh, nullptr); }, "Missing parameter"},
        {[&] { mesh_param_get_material(mesh, "half"); }, "Number is not an integer"},
        {[&] { mesh_param_get_material(mesh, "zero"); }, "Invalid material identifier"},
        {[&] { mesh_param_get_material(mesh, "two"); }, "Invalid material identifier"},
        {[&] { mesh_param_get_material(mesh, "s"); }, "Parameter should be numeric"},
    };
    // The fixture's handler throws, so each call stops at its first report. That is why reading
    // "half" as a material yields the integer message and no identifier check follows.
    for (auto &c : cases)
        EXPECT_EQ(reported(c.get), c.message);

    EXPECT_STREQ(mesh_param_get_string(mesh, nullptr, "s"), "steel");
    EXPECT_EQ(mesh_param_get_number(mesh, nullptr, "half"), 2.5);
    EXPECT_EQ(mesh_param_get_material(mesh, "one"), mesh_material(mesh, 1));
    // A material looked up by an absent name gives null without a report, whereas
    // mesh_param_material on a null parameter above reports "Missing parameter". The count on the
    // next line would expose a report here.
    EXPECT_EQ(mesh_param_get_material(mesh, "material"), nullptr);
    EXPECT_EQ(errors.size(), std::size(cases));  /* the good reads reported nothing */
}

// Returns normally, unlike probe_throw_handler, so the reporting function carries on and has to
// produce some result.
void record_error(void *arg, const char *msg)
{
    static_cast<std::vector<std::string> *>(arg)->push_back(msg);
}

TEST_F(Mesh, ReturningHandlerGetsPlaceholders)
{
    /* a handler that returns: each call reports, then yields its placeholder
     * and leaves the mesh as it was */
    mesh_set_handlers(mesh, record_error, nullptr, &errors);
    // Two materials are needed because 2.5 is truncated to 2 below and that identifier must exist.
    add_pmat();
    add_pmat();
    mesh_add_node(mesh, nullptr, 0, 0, 0);
    mesh_add_param_string(mesh, "s", "steel");
    mesh_add_param_number(mesh, "half", 2.5);
    mesh_add_param_number(mesh, "neg", -2.5);
    mesh_add_param_number(mesh, "nan", NAN);
    mesh_add_param_number(mesh, "big", 3e9);
    mesh_add_param_number(mesh, "zero", 0);
    // Turning pointers and numbers into text lets cases with different result types share one
    // table. Pointers are reduced to null or not null.
    auto text = [](const void *p) { return std::string(p ? "ptr" : "null"); };
    auto num = [](double d) { return std::to_string(d); };
    const std::string missing = "Missing parameter", invalid = "Invalid material identifier";
    struct {
        std::function<std::string()> get;
        std::string value;
        std::vector<std::string> reports;
    } cases[] = {
        {[&] { return text(mesh_param_get_string(mesh, nullptr, "none")); }, "null", {missing}},
        {[&] { return text(mesh_param_get_string(mesh, nullptr, "half")); }, "null",
         {"Parameter should be a string"}},
        {[&] { return num(mesh_param_get_number(mesh, nullptr, "none")); }, num(0), {missing}},
        {[&] { return num(mesh_param_get_number(mesh, nullptr, "s")); }, num(0),
         {"Parameter should be numeric"}},
        {[&] { return num(mesh_param_get_int(mesh, nullptr, "none")); }, num(0), {missing}},
        {[&] { return num(mesh_param_get_int(mesh, nullptr, "half")); }, num(2),
         {"Number is not an integer"}},
        {[&] { return num(mesh_param_get_int(mesh, nullptr, "neg")); }, num(-2),
         {"Number is not an integer"}},
        {[&] { return num(mesh_param_get_int(mesh, nullptr, "nan")); }, num(0),
         {"Number is not an integer"}},
        {[&] { return num(mesh_param_get_int(mesh, nullptr, "big")); }, num(INT_MAX),
         {"Number is not an integer"}},
        {[&] { return text(mesh_param_material(mesh, nullptr)); }, "null", {missing, invalid}},
        {[&] { return text(mesh_param_get_material(mesh, "zero")); }, "null", {invalid}},
        /* the truncated number still names material 2 */
        {[&] { return text(mesh_param_get_material(mesh, "half")); }, "ptr",
         {"Number is not an integer"}},
        {[&] {
             int nodes[2] = {-5, -5};
             mesh_param_get_nodes(mesh, nodes, 2);
             return num(nodes[0]) + num(nodes[1]);
         }, num(-5) + num(-5), {"Incorrect number of nodes"}},
        {[&] {
             mesh_add_param_node(mesh, 2);
             return num(mesh_num_param_nodes(mesh));
         }, num(0), {"Invalid node identifier"}},
        {[&] { return num(mesh_add_element(mesh, "nope")) + num(mesh_num_elements(mesh)); },
         num(0) + num(0), {"Unknown model"}},
        {[&] { return num(mesh_add_material(mesh, "nope")) + num(mesh_num_materials(mesh)); },
         num(0) + num(2), {"Unknown model"}},
    };
    // A returning handler can be called more than once per read. A null material parameter first
    // reports as missing and reads as 0, and 0 is then reported as an invalid identifier. For
    // numbers that are not integers the placeholder is the truncated value, -2 for -2.5; NaN gives
    // 0, and 3e9 is held at INT_MAX.
    for (auto &c : cases) {
        errors.clear();
        // The call has to run before errors is compared, since it is what fills that list; the
        // list is cleared per case so reports do not carry over.
        EXPECT_EQ(c.get(), c.value) << c.reports[0];
        EXPECT_EQ(errors, c.reports);
    }
}

TEST_F(Mesh, IntegerConversion)
{
    // The last two values are the ends of the 32-bit int range. A double holds both exactly, so
    // they must convert without a report.
    for (double v : {3.0, -2.0, 0.0, -2147483648.0, 2147483647.0}) {
        mesh_params_clear(mesh);
        mesh_add_param_number(mesh, "n", v);
        EXPECT_EQ(mesh_param_get_int(mesh, nullptr, "n"), int(v));
    }
    // These are one step outside either end of the range, a fraction that would truncate to 0, and
    // infinity.
    for (double v : {-0.5, 2147483648.0, -2147483649.0, double(INFINITY)}) {
        mesh_params_clear(mesh);
        mesh_add_param_number(mesh, "n", v);
        EXPECT_EQ(reported([&] { mesh_param_get_int(mesh, nullptr, "n"); }),
                  "Number is not an integer") << v;
    }
}

TEST_F(Mesh, LookupSearchesStatementThenMaterialChain)
{
    int base = add_pmat([&] {
        mesh_add_param_number(mesh, "Youngsmodulus", 2);
        mesh_add_param_number(mesh, "l", 10);
    });
    // The parent parameter holds the number of the base material, which pmat_init resolves to a
    // pointer, so the base has to be added first.
    int derived = add_pmat([&] {
        mesh_add_param_number(mesh, "parent", base);
        mesh_add_param_number(mesh, "l", 20);
    });
    material_t *mat = mesh_material(mesh, derived);
    mesh_params_clear(mesh);
    mesh_add_node(mesh, nullptr, 0, 0, 0);
    mesh_add_param_node(mesh, 1);
    // The search goes from the current list to the material and then to its parents. The modulus
    // is found in the base; "l" is 20 from the derived material, hiding the base's 10, until the
    // current list supplies 5 and takes precedence.
    EXPECT_EQ(mesh_param_get_number(mesh, mat, "Youngsmodulus"), 2);
    EXPECT_EQ(mesh_param_get_number(mesh, mat, "l"), 20);
    mesh_add_param_number(mesh, "l", 5);
    EXPECT_EQ(mesh_param_get_number(mesh, mat, "l"), 5);
    EXPECT_EQ(mesh_param_byname(mesh, nullptr, "Youngsmodulus"), nullptr);
    EXPECT_EQ(mesh_param_byname(mesh, mat, "density"), nullptr);
    EXPECT_EQ(reported([&] { mesh_param_get_number(mesh, mat, "density"); }), "Missing parameter");
}

TEST_F(Mesh, DestroyReleasesElementsThenMaterialsAscending)
{
    // A mesh separate from the fixture's lets the test destroy it and read the log itself.
    // Elements and materials are added alternately, so the expected log can come only from
    // grouping by kind and not from creation order.
    mesh_t m = mesh_create(mgr);
    mesh_add_node(m, nullptr, 0, 0, 0);
    add_probe(m, {1}, "x");
    mesh_add_material(m, "pmat");
    add_probe(m, {1}, "x");
    mesh_add_material(m, "pmat");
    probe_log.clear();
    mesh_destroy(m);
    EXPECT_EQ(probe_log, (std::vector<std::string>{"destroy e1", "destroy e2", "destroy m1",
                                                   "destroy m2"}));
}

TEST_F(Mesh, FreshMeshHasNoNumberingOrDisplacements)
{
    // A mesh has its variable manager and assembler from the start, but no variables are numbered
    // and the displacement array is null until analysis code sets it up.
    EXPECT_EQ(vars_count(mesh_vars_mgr(mesh)), 0);
    EXPECT_EQ(assemble_get_active(mesh_assembler(mesh)), 0);
    EXPECT_EQ(assemble_get_displacements(mesh_assembler(mesh)), nullptr);
    EXPECT_NE(mesh_pool(mesh), nullptr);
}

// The prefix separates warnings from errors, as both handlers write to the same vector in the next
// test.
void record_warning(void *arg, const char *msg)
{
    static_cast<std::vector<std::string> *>(arg)->push_back(std::string("w:") + msg);
}

TEST_F(Mesh, HandlersReceiveTheirArgument)
{
    std::vector<std::string> seen;
    mesh_set_handlers(mesh, probe_throw_handler, record_warning, &seen);
    mesh_warning(mesh, "careful");
    EXPECT_EQ(reported([&] { mesh_error(mesh, "broken"); }), "broken");
    EXPECT_EQ(seen, (std::vector<std::string>{"w:careful", "broken"}));

    /* a null warning handler restores the default one */
    mesh_set_handlers(mesh, probe_throw_handler, nullptr, &seen);
    // Capturing must start before the warning, because the default handler writes to stderr. The
    // vector staying at two entries shows that the earlier handler is no longer called.
    testing::internal::CaptureStderr();
    mesh_warning(mesh, "careful");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "careful\n");
    EXPECT_EQ(seen.size(), 2u);
}

// Does not use the fixture, whose constructor installs a throwing handler and would hide the
// default one. The mesh has no nodes, so number 1 is invalid. Both aborts happen in child
// processes, which leaves the parent's mesh intact for the normal teardown.
TEST(MeshDeathTest, DefaultErrorHandlerWritesAndAborts)
{
    model_mgr_t mgr = model_mgr_init();
    mesh_t mesh = mesh_create(mgr);
    EXPECT_DEATH(mesh_error(mesh, "Unknown model"), "^Unknown model\n$");
    EXPECT_DEATH(mesh_add_param_node(mesh, 1), "^Invalid node identifier\n$");
    mesh_destroy(mesh);
    model_mgr_destroy(mgr);
}

} // namespace
