/*
 * Loads small netlists written to a temporary directory and checks what happens to the mesh, its
 * elements and its script handles when loading, assembly or collection goes wrong. Two element
 * models made here fail on purpose, one when placed and one when its residual is assembled, and
 * both count their releases in destroyed. Tests set name, run the static load in protected mode
 * and find the mesh in loaded. TearDown releases no mesh, so a test that gets one releases it
 * itself, from C or through the script's m.free().
 */
#include "meshgen_lua.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "lua_test_support.h"
#include "matrix_lua.h"
#include "mesh_lua.h"
#include "model_test.h"

namespace fs = std::filesystem;

namespace {

/* An element model that cannot be placed: its set_position reports a
 * mesh error, and its destroy counts how often instances are released. */
int destroyed;

// Instance data of both failing models. It keeps the mesh because the residual callback is not
// handed one and needs it to report its error.
struct unplaceable_t {
    element_t element;
    mesh_t mesh;
    int node;
};

element_t *unplaceable_init(mesh_t mesh, const char *, model_element_t *table)
{
    // The instance comes from the mesh's pool, so the destroy callback has nothing to free and can
    // simply count.
    auto *self = static_cast<unplaceable_t *>(mempool_cget(mesh_pool(mesh), sizeof(unplaceable_t)));
    self->element.model = table;
    self->element.data = self;
    self->mesh = mesh;
    self->node = mesh_num_param_nodes(mesh) > 0 ? mesh_param_node(mesh, 0) : 0;
    return &self->element;
}

void unplaceable_set_position(void *, mesh_t mesh)
{
    mesh_error(mesh, "cannot place this element");
}

void unplaceable_destroy(void *)
{
    ++destroyed;
}

/* An element model that places fine but fails to assemble its residual. */
void unassemblable_vars(void *data, vars_mgr_t vars)
{
    // Gives the element a variable at its node, so that the mesh has something to assemble.
    vars_node(vars, static_cast<unplaceable_t *>(data)->node, "x");
}

void unassemblable_R(void *data, assemble_matrix_t *, assemble_matrix_t *, assemble_matrix_t *,
                     assemble_matrix_t *)
{
    mesh_error(static_cast<unplaceable_t *>(data)->mesh, "cannot assemble this element");
}

class MeshgenLua : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter is shared by all tests in the program, so each starts it from zero.
        destroyed = 0;
        mgr = model_mgr_init();
        model_element_t table = {};
        table.init = unplaceable_init;
        table.destroy = unplaceable_destroy;
        table.set_position = unplaceable_set_position;
        model_mgr_add_element(mgr, "unplaceable", &table);
        // Callbacks not set stay null. This model has no set_position, so it gets through loading
        // and fails only when its residual is assembled.
        model_element_t failing_R = {};
        failing_R.init = unplaceable_init;
        failing_R.vars = unassemblable_vars;
        failing_R.R = unassemblable_R;
        failing_R.destroy = unplaceable_destroy;
        model_mgr_add_element(mgr, "unassemblable", &failing_R);
        current = this;
        lua_mesh_register(t.L);
        lua_matrix_register(t.L);
        std::string pattern = (fs::temp_directory_path() / "kavlo-meshgen-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real directory name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        model_mgr_destroy(mgr);
        fs::remove_all(dir);
    }
    std::string netlist(const std::string &text, const char *file = "net.lua")
    {
        std::string path = (dir / file).string();
        std::ofstream(path) << text;
        return path;
    }
    static int load(lua_State *L)
    {
        // If meshgen_load raises an error, control leaves before the assignment and loaded keeps
        // its former value.
        current->loaded = meshgen_load(L, NULL, current->name.c_str(), current->mgr, meshgen_error_handler);
        return 0;
    }

    TestInterpreter t;
    model_mgr_t mgr = nullptr;
    fs::path dir;
    std::string name;
    mesh_t loaded = nullptr;
    static MeshgenLua *current;
};
MeshgenLua *MeshgenLua::current;

TEST_F(MeshgenLua, MeshErrorAfterTheNetlistDestroysTheMesh)
{
    name = netlist("node{} element{1; model = \"unplaceable\"}\n");
    EXPECT_EQ(t.run(load), "cannot place this element");
    EXPECT_EQ(loaded, nullptr);
    EXPECT_EQ(destroyed, 1);
    // The netlist functions must be gone from the globals even when loading ends in an error.
    lua_getglobal(t.L, "node");
    EXPECT_TRUE(lua_isnil(t.L, -1));
}

TEST_F(MeshgenLua, FailingNetlistYieldsNoMeshAndReleasesWhatItBuilt)
{
    name = netlist("node{} element{1; model = \"unplaceable\"} error(\"stop\")\n");
    // An error raised by the netlist itself does not propagate: load returns normally with a null
    // mesh. A mesh error after the netlist, as in the test above, does reach the caller.
    EXPECT_EQ(t.run(load), "");
    EXPECT_EQ(loaded, nullptr);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(MeshgenLua, MeshErrorDuringAssemblyReachesTheScript)
{
    name = netlist("node{} element{1; model = \"unassemblable\"}\n");
    EXPECT_EQ(t.run(load), "");
    ASSERT_NE(loaded, nullptr);
    lua_mesh_create(t.L, loaded);
    lua_setglobal(t.L, "m");
    EXPECT_NE(lua_dostring(t.L, "R, dR = m.R()"), 0);
    EXPECT_EQ(TestInterpreter::last_error, "cannot assemble this element");
    // The failed call stops the chunk before its assignment, so R was never set.
    lua_getglobal(t.L, "R");
    EXPECT_TRUE(lua_isnil(t.L, -1));
    lua_settop(t.L, 0);
    // The mesh outlives the failed assembly and can still be freed by the script.
    EXPECT_EQ(lua_dostring(t.L, "m.free()"), 0);
}

TEST_F(MeshgenLua, NamesThatDoNotFitTheBufferAreNotFound)
{
    /* A name of 255 characters loads; one more character is not found,
     * even though its first 255 characters name that netlist. */
    std::string longest = (dir / "").string();
    if (longest.size() >= 255)
        GTEST_SKIP() << "the temporary directory's name leaves no room";
    // Pads the whole path, directory included, to 255 characters: a prefix of 40 gets 215 n's.
    longest += std::string(255 - longest.size(), 'n');
    std::ofstream(longest) << "node{}\n";
    name = longest;
    EXPECT_EQ(t.run(load), "");
    ASSERT_NE(loaded, nullptr);
    lua_mesh_release(loaded);
    loaded = nullptr;

    name = longest + "n";
    EXPECT_EQ(t.run(load), "");
    EXPECT_EQ(loaded, nullptr);
}

TEST_F(MeshgenLua, MaterialHandlesReadTheirOwnMeshAndKeptFunctionsFail)
{
    model_test_register(mgr); /* for its default material */
    name = netlist("make = material first = material{k = 1}\n", "first.lua");
    ASSERT_EQ(t.run(load), "");
    // The next load overwrites loaded, so the first mesh is kept here for the checks and its
    // release.
    mesh_t first = loaded;
    // The handle second names the second material of its mesh, while first names the first of
    // another. Reading 1 and 3 shows that each handle looks in its own mesh.
    name = netlist("material{k = 2} second = material{k = 3}\n", "second.lua");
    ASSERT_EQ(t.run(load), "");
    EXPECT_EQ(lua_dostring(t.L, "k1, k2 = first.k, second.k"), 0);
    lua_getglobal(t.L, "k1");
    lua_getglobal(t.L, "k2");
    EXPECT_EQ(lua_tonumber(t.L, -2), 1);
    EXPECT_EQ(lua_tonumber(t.L, -1), 3);
    lua_settop(t.L, 0);
    EXPECT_NE(lua_dostring(t.L, "make{k = 10}"), 0);
    EXPECT_EQ(TestInterpreter::last_error, "Netlist function called outside nel_load");
    // The rejected call to the kept function must not have added a material to the mesh it came
    // from.
    EXPECT_EQ(mesh_num_materials(first), 1);
    lua_mesh_release(first);
    lua_mesh_release(loaded);
}

TEST_F(MeshgenLua, MeshesLeftLoadedOutliveTheirInterpreter)
{
    /* Closing the interpreter releases the handles' records but not the
     * mesh, which can still be released afterwards. */
    lua_State *L = lua_open(0);
    lua_mesh_register(L);
    mesh_t mesh = meshgen_load(L, NULL, netlist("node{} element{1; model = \"unassemblable\"}\n").c_str(),
                               mgr, meshgen_error_handler);
    ASSERT_NE(mesh, nullptr);
    lua_mesh_create(L, mesh);
    lua_setglobal(L, "m");
    lua_close(L);
    EXPECT_EQ(destroyed, 0);
    lua_mesh_release(mesh);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(MeshgenLua, RecordReleaseIgnoresOtherUserdata)
{
    /* A script may copy the records' collection method to a tag of its
     * own; userdata of that tag own nothing and release nothing. */
    name = netlist("node{}\n");
    ASSERT_EQ(t.run(load), "");
    lua_mesh_create(t.L, loaded);
    lua_setglobal(t.L, "m");
    // The records' tag is found through the userdata stored in the registry under this key.
    lua_getregistry(t.L);
    lua_pushstring(t.L, "KAVLO mesh references");
    lua_rawget(t.L, -2);
    int records_tag = lua_tag(t.L, -1);
    lua_settop(t.L, 0);
    int copy_tag = lua_copytagmethods(t.L, lua_newtag(t.L), records_tag);
    int stranger = 0;
    // The userdata points at a plain int, which the copied collection method must not take for a
    // mesh record.
    lua_pushusertag(t.L, &stranger, copy_tag);
    lua_settop(t.L, 0);
    // With the stack emptied nothing refers to the userdata any more, and a threshold of 0 makes
    // Lua collect at once, which runs the copied method.
    lua_setgcthreshold(t.L, 0);
    // The real handle must still work after that collection and must still be able to free its
    // mesh.
    EXPECT_EQ(lua_dostring(t.L, "n = m.nvars m.free()"), 0);
}

TEST_F(MeshgenLua, MeshGetterRejectsIndicesOutsideTheStack)
{
    // The first two run on an empty stack, where neither 0 nor -1 names a value; the third pushes
    // one number and asks for the slot below it.
    const lua_CFunction fetches[] = {
        [](lua_State *L) { return lua_mesh_get(L, 0), 0; },
        [](lua_State *L) { return lua_mesh_get(L, -1), 0; },
        [](lua_State *L) { return lua_pushnumber(L, 1), lua_mesh_get(L, -2), 0; },
    };
    for (lua_CFunction fetch : fetches)
        EXPECT_EQ(t.run(fetch), "Index out of range");
}

} // namespace
