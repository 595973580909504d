// The subnet statement through the C API: what subnetize receives and
// returns, parameter filling when C calls the sub-network, its errors.
#include <gtest/gtest.h>

#include <string>

extern "C" {
#include "lua.h"
#include "luadebug.h"
}

namespace {

// The C functions below hand their findings to the tests through these globals. Each new State
// resets g_calls and g_message, but not g_linedefined.
std::string g_message;
int g_linedefined;
int g_calls;

int capture(lua_State *L) {
  g_message = lua_tostring(L, 1);
  return 0;
}

// subnetize: records the line of definition and returns its argument, or
// the number of values given by the upvalue
int subnetize(lua_State *L) {
  g_calls++;
  EXPECT_EQ(lua_gettop(L), 2); // the argument and the upvalue
  // The ">S" query pops the function it describes, so it is given a copy and the argument at index
  // 1 stays.
  lua_pushvalue(L, 1);
  lua_Debug ar;
  EXPECT_TRUE(lua_getinfo(L, ">S", &ar));
  g_linedefined = ar.linedefined;
  EXPECT_EQ(std::string(ar.what), "Lua");
  int n = (int)lua_tonumber(L, 2);
  if (n < 0) {
    lua_pushvalue(L, 1);
    return 1;
  }
  for (int i = 0; i < n; i++) lua_pushnumber(L, 10 + i);
  return n;
}

// results becomes the upvalue of subnetize: -1 makes it hand back the function, 0 or more makes it
// return that many numbers.
struct State {
  lua_State *L = lua_open(0);
  explicit State(int results) {
    lua_register(L, "_ERRORMESSAGE", capture);
    lua_pushnumber(L, results);
    lua_pushcclosure(L, subnetize, 1);
    lua_setglobal(L, "subnetize");
    g_calls = 0;
    g_message.clear();
  }
  ~State() { lua_close(L); }
};

TEST(LuaSubnet, SubnetizeGetsTheFunctionAndOneResultIsKept) {
  State s(-1);
  ASSERT_EQ(lua_dostring(s.L, "x = 1\n\nsubnet S (a)\n  return a\nend"), 0);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_linedefined, 3);
  lua_getglobal(s.L, "S");
  EXPECT_EQ(lua_type(s.L, -1), LUA_TFUNCTION);
  // No value leaves S nil. Of the values 10, 11, 12 the first is kept, so counts 1 and 3 both give
  // 10.
  const int counts[] = {0, 1, 3};
  const int expected_type[] = {LUA_TNIL, LUA_TNUMBER, LUA_TNUMBER};
  for (int i = 0; i < 3; i++) {
    State t(counts[i]);
    ASSERT_EQ(lua_dostring(t.L, "subnet S () end"), 0);
    lua_getglobal(t.L, "S");
    EXPECT_EQ(lua_type(t.L, -1), expected_type[i]);
    if (counts[i] > 0) {
      EXPECT_EQ(lua_tonumber(t.L, -1), 10);
    }
  }
}

TEST(LuaSubnet, CalledFromC) {
  State s(-1);
  ASSERT_EQ(lua_dostring(s.L, "subnet S (a, b, material, c) return a, b, c end"), 0);
  lua_getglobal(s.L, "S");
  // The argument table becomes {1, b = 'named', material = {...}}. Parameter a takes list item 1,
  // b its named field, and c, absent from the table, comes from material; material's own b loses
  // to the named one.
  lua_newtable(s.L);
  lua_pushnumber(s.L, 1);
  lua_rawseti(s.L, -2, 1);
  lua_pushstring(s.L, "b");
  lua_pushstring(s.L, "named");
  lua_rawset(s.L, -3);
  lua_pushstring(s.L, "material");
  lua_dostring(s.L, "return {c = 'from material', b = 'not used'}");
  lua_rawset(s.L, -3);
  lua_pushnumber(s.L, 99); // dropped
  ASSERT_EQ(lua_call(s.L, 2, LUA_MULTRET), 0);
  ASSERT_EQ(lua_gettop(s.L), 3);
  EXPECT_EQ(lua_tonumber(s.L, 1), 1);
  EXPECT_EQ(std::string(lua_tostring(s.L, 2)), "named");
  EXPECT_EQ(std::string(lua_tostring(s.L, 3)), "from material");
}

TEST(LuaSubnet, RunTimeErrorsAreScriptErrors) {
  State s(-1);
  ASSERT_EQ(lua_dostring(s.L, "subnet S (a) end"), 0);
  lua_getglobal(s.L, "S");
  EXPECT_EQ(lua_call(s.L, 0, 0), LUA_ERRRUN);
  EXPECT_EQ(g_message, "attempt to index local `args' (a nil value)");
  // The global is looked up when the statement runs, so clearing it gives a run-time error rather
  // than a syntax one.
  lua_pushnil(s.L);
  lua_setglobal(s.L, "subnetize");
  EXPECT_EQ(lua_dostring(s.L, "subnet T () end"), LUA_ERRRUN);
  EXPECT_EQ(g_message, "attempt to call global `subnetize' (a nil value)");
}

TEST(LuaSubnet, CompileErrorsReportTheWordsLine) {
  State s(-1);
  EXPECT_EQ(lua_dostring(s.L, "x = 1\nsubnet S (a)\n  y = 2\n\n"), LUA_ERRSYNTAX);
  EXPECT_EQ(g_message, "`end' expected (to close `subnet' at line 2);\n"
                       "  last token read: `<eof>' at line 5 in string \"x = 1...\"");
  EXPECT_EQ(g_calls, 0);
}

} // namespace
