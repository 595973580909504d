/*
 * Tests the Lua side of the uses manager: the registry slot that holds it, and the `use` and
 * `addpath` functions that need it. Each test gets a new interpreter, pool and manager, but the
 * manager is not installed until the test calls lua_set_usesmgr. Chunks run through error_of,
 * which turns the interpreter's shared last_error into a return value.
 */
#include "uses_manager_lua.h"

#include <gtest/gtest.h>

#include <string>

#include "lua_test_support.h"
#include "mempool.h"

namespace {

class UsesManagerLua : public ::testing::Test {
protected:
    void SetUp() override
    {
        pool = mempool_create(4096);
        mgr = uses_manager_create(pool);
        lua_usesmgrlib(t.L);
    }
    void TearDown() override { mempool_destroy(pool); }
    /* The error message of chunk, or "" when it runs. */
    std::string error_of(const char *chunk)
    {
        // last_error is static, so a message left by an earlier chunk would otherwise be taken for
        // this one's.
        TestInterpreter::last_error.clear();
        lua_dostring(t.L, chunk);
        lua_settop(t.L, 0);
        return TestInterpreter::last_error;
    }

    TestInterpreter t;
    mempool_t pool = nullptr;
    uses_manager_t mgr = nullptr;
};

TEST_F(UsesManagerLua, RegistryHoldsTheManagerAsPlainUserdata)
{
    // The 7 is a marker: a depth of 1 after the set and after the get shows that both leave the
    // stack balanced.
    lua_pushnumber(t.L, 7);
    lua_set_usesmgr(t.L, mgr);
    EXPECT_EQ(lua_gettop(t.L), 1);
    EXPECT_EQ(lua_get_usesmgr(t.L), mgr);
    EXPECT_EQ(lua_gettop(t.L), 1);

    lua_getregistry(t.L);
    lua_pushstring(t.L, "KAVLO uses manager");
    lua_rawget(t.L, -2);
    EXPECT_EQ(lua_type(t.L, -1), LUA_TUSERDATA);
    EXPECT_EQ(lua_tag(t.L, -1), 0);
    EXPECT_EQ(lua_touserdata(t.L, -1), mgr);
    lua_settop(t.L, 0);
}

TEST_F(UsesManagerLua, FunctionsFailWithoutAManager)
{
    EXPECT_EQ(lua_get_usesmgr(t.L), nullptr);
    lua_getregistry(t.L);
    lua_pushstring(t.L, "KAVLO uses manager");
    lua_pushstring(t.L, "not a userdata");
    lua_rawset(t.L, -3);
    lua_settop(t.L, 0);
    EXPECT_EQ(lua_get_usesmgr(t.L), nullptr);
    EXPECT_EQ(lua_gettop(t.L), 0);
    // The calls without arguments give the same message, so the manager is checked before the
    // arguments.
    for (const char *chunk : {"use()", "use('x.lua')", "addpath()", "addpath('d')"})
        EXPECT_EQ(error_of(chunk), "Uses manager not installed!\n") << chunk;
}

TEST_F(UsesManagerLua, AddpathPushesEachArgumentInOrder)
{
    lua_set_usesmgr(t.L, mgr);
    EXPECT_EQ(error_of("addpath('d', 12)"), "");
    ASSERT_NE(mgr->paths, nullptr);
    EXPECT_STREQ(mgr->paths->name, "12");
    ASSERT_NE(mgr->paths->next, nullptr);
    EXPECT_STREQ(mgr->paths->next->name, "d");
    // Arguments are handled one by one: 'e' is already added when the table raises the error, and
    // 'f' is not reached.
    EXPECT_EQ(error_of("addpath('e', {}, 'f')"), "Invalid argument to 'addpath'");
    EXPECT_STREQ(mgr->paths->name, "e");
}

} // namespace
