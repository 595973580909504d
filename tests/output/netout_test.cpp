/*
 * Tests the output interface at two levels. First a logging writer stands behind the dispatch
 * functions, showing that each passes its state and arguments on and asserts that its slot is
 * filled. Then the real text dump is run on small meshes made of stub models, whose output
 * callbacks write fixed entries through the same interface, and the whole text is compared. Spaces
 * and blank lines are therefore part of what is checked.
 */
#include "netout.h"
#include "netout_file.h"

#include "mempool.h"
#include "mesh.h"
#include "modelmgr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

/* --- Dispatch ---------------------------------------------------------- */

/* A writer that logs every call with its arguments. */
std::string &log_ref(void *pself) { return *static_cast<std::string *>(pself); }

void log_string(void *pself, const char *name, const char *s)
{
    log_ref(pself) += std::string("s ") + name + " " + s + ";";
}
void log_double(void *pself, const char *name, double d)
{
    // std::to_string prints six decimals, so 0.25 is logged as 0.250000.
    log_ref(pself) += std::string("d ") + name + " " + std::to_string(d) + ";";
}
void log_int(void *pself, const char *name, int i)
{
    log_ref(pself) += std::string("i ") + name + " " + std::to_string(i) + ";";
}
void log_double_matrix(void *pself, const char *name, const double *d, int m, int n)
{
    // Logs the first element and the dimensions, which is enough to tell that the pointer and the
    // order of m and n survived. It reads d[0], so the matrix must not be empty.
    log_ref(pself) += std::string("D ") + name + " " + std::to_string(d[0]) + " " +
                      std::to_string(m) + "x" + std::to_string(n) + ";";
}
void log_int_matrix(void *pself, const char *name, const int *i, int m, int n)
{
    log_ref(pself) += std::string("I ") + name + " " + std::to_string(i[0]) + " " +
                      std::to_string(m) + "x" + std::to_string(n) + ";";
}

// Tests work on copies of this table, so a slot cleared for one case is present again in the next.
const netout_fun_t log_methods = {log_string, log_double, log_int,
                                  log_double_matrix, log_int_matrix};

TEST(NetoutTest, DispatchPassesStateAndArguments)
{
    std::string log;
    netout_fun_t methods = log_methods;
    netout_t out = {&methods, &log};
    const double d[2] = {1.5, 2.5};
    const int iv[3] = {7, 8, 9};
    netout_string(&out, "model", "beam");
    netout_double(&out, "l", 0.25);
    netout_int(&out, "node", -3);
    netout_double_matrix(&out, "t", d, 2, 1);
    netout_int_matrix(&out, "vars", iv, 1, 3);
    EXPECT_EQ(log, "s model beam;d l 0.250000;i node -3;"
                            "D t 1.500000 2x1;I vars 7 1x3;");
}

TEST(NetoutDeathTest, DispatchAssertsTheOperationIsPresent)
{
    // Static storage lets the lambdas below take these addresses without a capture, which would
    // prevent their conversion to function pointers.
    static const double d = 0;
    static const int i = 0;
    /* Each case clears one slot of a complete table and calls its dispatch. */
    const struct {
        const char *text;
        void (*clear)(netout_fun_t &);
        void (*call)(netout_t *);
    } cases[] = {
        {"self->methods->write_string",
         [](netout_fun_t &m) { m.write_string = nullptr; },
         [](netout_t *o) { netout_string(o, "a", "b"); }},
        {"self->methods->write_double",
         [](netout_fun_t &m) { m.write_double = nullptr; },
         [](netout_t *o) { netout_double(o, "a", 1.0); }},
        {"self->methods->write_int",
         [](netout_fun_t &m) { m.write_int = nullptr; },
         [](netout_t *o) { netout_int(o, "a", 1); }},
        {"self->methods->write_double_matrix",
         [](netout_fun_t &m) { m.write_double_matrix = nullptr; },
         [](netout_t *o) { netout_double_matrix(o, "a", &d, 1, 1); }},
        {"self->methods->write_int_matrix",
         [](netout_fun_t &m) { m.write_int_matrix = nullptr; },
         [](netout_t *o) { netout_int_matrix(o, "a", &i, 1, 1); }},
    };
    for (const auto &c : cases) {
        std::string log;
        netout_fun_t methods = log_methods;
        c.clear(methods);
        netout_t out = {&methods, &log};
        // The call runs in a child process, so the abort does not end the loop. The text must
        // match the asserted expression as the dispatch function spells it, which ties each case
        // to its own slot.
        EXPECT_DEATH(c.call(&out), std::string("Assertion `") + c.text + "' failed");
    }
}

/* --- Text dump ---------------------------------------------------------- */

struct instance_t {
    element_t element;
};

struct material_instance_t {
    material_t material;
};

element_t *element_model_init(mesh_t mesh, const char *, model_element_t *table)
{
    // Taken from the mesh's pool, so the stub models need no callback to release their instances.
    auto *self = static_cast<instance_t *>(mempool_cget(mesh_pool(mesh), sizeof(instance_t)));
    self->element.model = table;
    self->element.data = self;
    return &self->element;
}

material_t *material_model_init(mesh_t mesh, const char *, model_material_t *table)
{
    auto *self = static_cast<material_instance_t *>(
        mempool_cget(mesh_pool(mesh), sizeof(material_instance_t)));
    self->material.model = table;
    self->material.data = self;
    return &self->material;
}

/* Writes one entry of every kind, with matrices of the awkward shapes. */
void sample_output(void *, netout_t *netout)
{
    // Matrices are stored by columns: as 2 by 3 these six numbers print as the rows 1 3 5 and 2 4
    // 6.
    static const double m23[6] = {1, 2, 3, 4, 5, 6};
    static const int row[6] = {1, 2, 3, 4, 5, 6};
    netout_string(netout, "model", "sample");
    netout_double(netout, "l", 2.5);
    netout_int(netout, "n", -4);
    netout_double_matrix(netout, "m", m23, 2, 3);
    netout_int_matrix(netout, "row", row, 1, 6);
    // The dimensions decide what is printed, not the array behind them: 2 by 0 gives two rows
    // without numbers, 0 by 3 gives no row.
    netout_double_matrix(netout, "nocols", m23, 2, 0);
    netout_int_matrix(netout, "norows", row, 0, 3);
}

void mat_output(void *, netout_t *netout)
{
    netout_string(netout, "model", "mat");
    netout_double(netout, "E", 1.6e11);
}

class NetoutFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mgr = model_mgr_init();
        model_element_t sample = {};
        sample.init = element_model_init;
        sample.output = sample_output;
        model_mgr_add_element(mgr, "sample", &sample);
        // This model has no output callback; the dump must still print its braces, with nothing
        // between them.
        model_element_t mute = {};
        mute.init = element_model_init;
        model_mgr_add_element(mgr, "mute", &mute);
        model_material_t mat = {};
        mat.init = material_model_init;
        mat.output = mat_output;
        model_mgr_add_material(mgr, "mat", &mat);
        mesh = mesh_create(mgr);
    }

    void TearDown() override
    {
        // Instances hold pointers to their model tables, so the mesh is destroyed while the
        // manager still exists.
        mesh_destroy(mesh);
        model_mgr_destroy(mgr);
    }

    std::string dump()
    {
        char *buf = nullptr;
        size_t len = 0;
        FILE *fp = open_memstream(&buf, &len);
        netout_file(fp, mesh);
        // netout_file leaves the stream open; closing it here completes buf and len before they
        // are read.
        std::fclose(fp);
        std::string text(buf, len);
        std::free(buf);
        return text;
    }

    model_mgr_t mgr = nullptr;
    mesh_t mesh = nullptr;
};

TEST_F(NetoutFileTest, EmptyMeshIsOneEmptyLine)
{
    // The blank line ends the node list and appears even when there are no nodes.
    EXPECT_EQ(dump(), "\n");
}

TEST_F(NetoutFileTest, NodesAreNumberedFromOneAndUnnamedOnesAreAnon)
{
    mesh_add_node(mesh, "left", 0, 1, 2);
    // A null name is accepted and shown as (anon). Numbers appear in short form, so 1e-7 comes out
    // as 1e-07 and 3 without decimals.
    mesh_add_node(mesh, nullptr, -0.5, 1e-7, 3);
    EXPECT_EQ(dump(), "1: left = [0, 1, 2]\n"
                      "2: (anon) = [-0.5, 1e-07, 3]\n"
                      "\n");
}

TEST_F(NetoutFileTest, MaterialsComeFirstAndEntriesAreIndented)
{
    mesh_add_node(mesh, "a", 1, 0, 0);
    mesh_add_element(mesh, "sample");
    mesh_add_material(mesh, "mat");
    mesh_add_element(mesh, "mute");
    // The material was added between the two elements but is printed ahead of both, while the
    // elements keep their order. Each matrix number is followed by a space, also at the end of a
    // row, so a row without columns is just its indentation.
    EXPECT_EQ(dump(), "1: a = [1, 0, 0]\n"
                      "\n"
                      "material {\n"
                      "  model = 'mat'\n"
                      "  E = 1.6e+11\n"
                      "}\n"
                      "\n"
                      "element {\n"
                      "  model = 'sample'\n"
                      "  l = 2.5\n"
                      "  n = -4\n"
                      "  m = [\n"
                      "    1 3 5 \n"
                      "    2 4 6 \n"
                      "  ]\n"
                      "  row = [\n"
                      "    1 2 3 4 5 6 \n"
                      "  ]\n"
                      "  nocols = [\n"
                      "    \n"
                      "    \n"
                      "  ]\n"
                      "  norows = [\n"
                      "  ]\n"
                      "}\n"
                      "\n"
                      "element {\n"
                      "}\n"
                      "\n");
}

} // namespace
