/*
 * Checks the registry that maps model names to function tables, and the dispatch from element and
 * material records through those tables. Bare tables with just an init slot serve the lookup and
 * replacement tests, while one full table logs its calls to verify argument order. An instance
 * keeps a pointer to the table it was created with, so registering the name again affects later
 * instances and not existing ones. Slots are plain function pointers, so what they observe goes
 * into namespace-level variables.
 */
#include "modelmgr.h"
#include "probe_model.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

/* A bare instance record: just the header, in the mesh pool. */
element_t *bare_element_init(mesh_t mesh, const char *, model_element_t *table)
{
    // The record comes from the pool and is not freed individually. Its data pointer refers back
    // to the record, which is what the dispatch functions hand to the slots.
    auto *e = static_cast<element_t *>(mempool_get(mesh_pool(mesh), sizeof(element_t)));
    *e = {table, e};
    return e;
}

// Material counterpart of bare_element_init; it likewise ignores the model name and reads no
// parameters.
material_t *bare_material_init(mesh_t mesh, const char *, model_material_t *table)
{
    auto *m = static_cast<material_t *>(mempool_get(mesh_pool(mesh), sizeof(material_t)));
    *m = {table, m};
    return m;
}

/* Tables with only the init slot set. */
model_element_t bare_element()
{
    // Value initialization sets all the other slots to null, which the test of empty slots depends
    // on.
    model_element_t t{};
    t.init = bare_element_init;
    return t;
}

model_material_t bare_material()
{
    model_material_t t{};
    t.init = bare_material_init;
    return t;
}

using Registry = ProbeMesh;

TEST_F(Registry, LookupIsExactWithDefaults)
{
    model_element_t anchor = bare_element();
    model_mgr_add_element(mgr, "anchor", &anchor);
    EXPECT_NE(model_mgr_element(mgr, "anchor"), nullptr);
    EXPECT_EQ(model_mgr_element(mgr, "Anchor"), nullptr);
    EXPECT_EQ(model_mgr_element(mgr, nullptr), nullptr);
    EXPECT_EQ(reported([&] { element_init(mgr, mesh, "Anchor"); }), "Unknown model");
    EXPECT_EQ(reported([&] { mesh_add_element(mesh, nullptr); }), "Unknown model");
    EXPECT_EQ(reported([&] { material_init(mgr, mesh, "steel"); }), "Unknown model");
    // The failed additions above must not leave a half-made element behind.
    EXPECT_EQ(mesh_num_elements(mesh), 0);

    model_element_t fallback = bare_element();
    model_mgr_add_element(mgr, nullptr, &fallback);
    model_element_t *dflt = model_mgr_element(mgr, nullptr);
    ASSERT_NE(dflt, nullptr);
    // Once a null-name table exists, an unknown name resolves to it, while an exact match such as
    // "anchor" still takes precedence.
    EXPECT_EQ(model_mgr_element(mgr, "Anchor"), dflt);
    EXPECT_NE(model_mgr_element(mgr, "anchor"), dflt);

    /* a later null-name registration replaces the default */
    model_mgr_add_element(mgr, nullptr, &fallback);
    EXPECT_NE(model_mgr_element(mgr, nullptr), dflt);
}

TEST_F(Registry, UnregisteredMaterialGetsDefaultModel)
{
    model_material_t named = bare_material(), dflt = bare_material();
    model_mgr_add_material(mgr, "steel", &named);
    model_mgr_add_material(mgr, nullptr, &dflt);
    // No table is called "copper", so the default one is used and no error is raised, unlike
    // "steel" in the previous test, where no default was registered.
    int id = mesh_add_material(mesh, "copper");
    EXPECT_EQ(mesh_material(mesh, id)->model, model_mgr_material(mgr, nullptr));
    id = mesh_add_material(mesh, "steel");
    EXPECT_EQ(mesh_material(mesh, id)->model, model_mgr_material(mgr, "steel"));
    EXPECT_NE(model_mgr_material(mgr, "steel"), model_mgr_material(mgr, nullptr));
}

TEST_F(Registry, TablesAreCopiedAndReplacedByName)
{
    model_element_t table = bare_element();
    char name[] = "beam2d";
    model_mgr_add_element(mgr, name, &table);
    // Overwriting the caller's name and clearing its init slot after registration would break the
    // lookup below if the registry had kept pointers to either.
    std::strcpy(name, "xxxxxx");            /* the registry keeps its own name */
    table.init = nullptr;                   /* and its own table */
    model_element_t *first = model_mgr_element(mgr, "beam2d");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->init, bare_element_init);
    element_t *old_instance = element_init(mgr, mesh, "beam2d");

    model_element_t second = bare_element();
    // The non-null R slot marks the second table, so the checks below can tell which table each
    // instance uses.
    second.R = [](void *, assemble_matrix_t *, assemble_matrix_t *, assemble_matrix_t *,
                  assemble_matrix_t *) {};
    model_mgr_add_element(mgr, "beam2d", &second);
    element_t *new_instance = element_init(mgr, mesh, "beam2d");
    EXPECT_EQ(new_instance->model->R, second.R);
    // The replaced table has to stay valid for as long as instances refer to it; its R slot is
    // read through the old instance here.
    EXPECT_EQ(old_instance->model, first);
    EXPECT_EQ(old_instance->model->R, nullptr);
}

/* Every slot records the arguments it was called with. */
std::string calls;
// Receives the data pointer passed to the destroy slot, for comparison with the record's own.
void *seen_data;

TEST_F(Registry, DispatchPassesDataAndArgumentsInOrder)
{
    calls.clear();
    // The initializer fills the slots by position. The R slot logs "R;" just when its third state
    // target is null and the others are not as expected for v, so a swapped or lost argument would
    // show as "R?;". The dR slot writes its coefficients as digits, turning 1, 2, 3 into "dR
    // 123;".
    model_element_t full = {
        bare_element_init,
        [](void *d) { seen_data = d; calls += "destroy;"; },
        [](void *, mesh_t) { calls += "set_position;"; },
        [](void *, vars_mgr_t) { calls += "vars;"; },
        [](void *, assemble_matrix_t *t) { calls += t ? "displace;" : "displace-;"; },
        [](void *, assemble_matrix_t *R, assemble_matrix_t *x, assemble_matrix_t *v,
           assemble_matrix_t *a) { calls += R && x && !v && a ? "R;" : "R?;"; },
        [](void *, assemble_matrix_t *, double cx, assemble_matrix_t *, double cv,
           assemble_matrix_t *, double ca, assemble_matrix_t *) {
            calls += "dR " + std::to_string(int(cx)) + std::to_string(int(cv)) +
                     std::to_string(int(ca)) + ";";
        },
        [](void *, netout_t *w) { calls += w ? "output;" : "output-;"; },
        [](void *, netdraw_gc_t *gc) { calls += gc ? "display;" : "display-;"; },
    };
    model_mgr_add_element(mgr, "full", &full);
    element_t *e = element_init(mgr, mesh, "full");
    assemble_matrix_t t = {};
    // The output and display slots test their argument only against null, so any non-null address
    // will do and t supplies it.
    auto *w = reinterpret_cast<netout_t *>(&t);
    auto *gc = reinterpret_cast<netdraw_gc_t *>(&t);
    element_set_position(e, mesh);
    element_vars(e, mesh_vars_mgr(mesh));
    element_displace(e, &t);
    element_R(e, &t, &t, nullptr, &t);
    element_dR(e, &t, 1, &t, 2, &t, 3, &t);
    element_output(e, w);
    element_display(e, gc);
    element_destroy(e);
    EXPECT_EQ(calls, "set_position;vars;displace;R;dR 123;output;display;destroy;");
    // Reading the record after element_destroy is valid here because this destroy slot releases
    // nothing and the record lives in the mesh pool.
    EXPECT_EQ(seen_data, e->data);

    // Static storage lets the lambda below return this address without a capture, which a function
    // pointer slot could not hold.
    static mesh_param_t answer;
    model_material_t mat = {bare_material_init, nullptr,
                            [](void *, const char *name) {
                                return std::strcmp(name, "E") == 0 ? &answer : nullptr;
                            },
                            nullptr};
    model_mgr_add_material(mgr, "mat", &mat);
    material_t *m = material_init(mgr, mesh, "mat");
    EXPECT_EQ(material_param(m, "E"), &answer);
    EXPECT_EQ(material_param(m, "nu"), nullptr);
}

TEST_F(Registry, EmptySlotsDoNothing)
{
    model_element_t bare = bare_element();
    model_mgr_add_element(mgr, "bare", &bare);
    element_t *e = element_init(mgr, mesh, "bare");
    assemble_matrix_t t = {};
    // Each call below meets a null slot and must simply return; for material_param that means a
    // null result.
    element_set_position(e, mesh);
    element_vars(e, mesh_vars_mgr(mesh));
    element_displace(e, &t);
    element_R(e, &t, nullptr, nullptr, nullptr);
    element_dR(e, &t, 1, nullptr, 0, nullptr, 0, nullptr);
    element_output(e, nullptr);
    element_display(e, nullptr);
    element_destroy(e);

    model_material_t mat = bare_material();
    model_mgr_add_material(mgr, "mat", &mat);
    material_t *m = material_init(mgr, mesh, "mat");
    EXPECT_EQ(material_param(m, "E"), nullptr);
    material_output(m, nullptr);
    material_destroy(m);
}

} // namespace
