// The auxiliary library and the base error handler, used through the C
// API the way a host program does.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

namespace {

std::vector<std::string> alerts; // what _ALERT received

int capture_alert(lua_State *L) {
  alerts.emplace_back(lua_tostring(L, 1), lua_strlen(L, 1));
  return 0;
}

// Registers capture_alert after the base library is opened, so it replaces any _ALERT the library
// sets. Clearing alerts here keeps the messages of one test out of the next.
struct State {
  lua_State *L = lua_open(0);
  State() {
    lua_baselibopen(L);
    lua_register(L, "_ALERT", capture_alert);
    alerts.clear();
  }
  ~State() { lua_close(L); }
};

TEST(LuaBaseHandler, ShowsThePositionOfErrorsDetectedInLuaCode) {
  State s;
  EXPECT_EQ(lua_dostring(s.L, "local x = nil\nx()"), LUA_ERRRUN);
  EXPECT_EQ(lua_dostring(s.L, "error('boom')"), LUA_ERRRUN);
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0], "error: attempt to call local `x' (a nil value)\n"
                       "  <string \"local x = nil...\": line 2>\n");
  EXPECT_EQ(alerts[1], "error: boom\n");
}

int check_args(lua_State *L) { // (number, [int = 7], [string = "def"])
  // The checks run in argument order, and the first that fails ends the call. A default stands in
  // only for an absent argument: check(1, nil) is an error, while check('2.5') gets 7 and "def".
  double n = luaL_check_number(L, 1);
  int i = luaL_opt_int(L, 2, 7);
  const char *s = luaL_opt_string(L, 3, "def");
  lua_pushnumber(L, n);
  lua_pushnumber(L, i);
  lua_pushstring(L, s);
  return 3;
}

int check_stack(lua_State *L) {
  luaL_checkstack(L, 1000000, "too many things");
  return 0;
}

TEST(LuaAuxlib, ArgumentErrorsNameTheFunctionAsCalled) {
  State s;
  lua_register(s.L, "check", check_args);
  lua_register(s.L, "deep", check_stack);
  const char *chunks[] = {
      "check({})", "check(1, nil)", "check(1, 2, {})", "local c = check c()", "deep()",
  };
  for (const char *chunk : chunks) EXPECT_EQ(lua_dostring(s.L, chunk), LUA_ERRRUN) << chunk;
  const std::vector<std::string> expected = {
      "error: bad argument #1 to `check' (number expected, got table)\n",
      "error: bad argument #2 to `check' (number expected, got nil)\n",
      "error: bad argument #3 to `check' (string expected, got table)\n",
      "error: bad argument #1 to `c' (number expected, got no value)\n",
      "error: stack overflow (too many things)\n",
  };
  EXPECT_EQ(alerts, expected);

  ASSERT_EQ(lua_dostring(s.L, "return check('2.5')"), 0);
  // The failed chunks left nothing on the stack, so the three results start at index 1.
  EXPECT_EQ(lua_gettop(s.L), 3);
  EXPECT_EQ(lua_tonumber(s.L, 1), 2.5);
  EXPECT_EQ(lua_tonumber(s.L, 2), 7);
  EXPECT_STREQ(lua_tostring(s.L, 3), "def");
}

TEST(LuaAuxlib, IntegerArgumentsTruncateTowardZero) {
  State s;
  // The fraction is dropped, so -2.9 gives -2 rather than -3. Values out of range are not clamped
  // by sign: 1e300 and -1e300 both give INT_MIN, as does NaN.
  struct Case {
    double in;
    int out;
  } cases[] = {{2.9, 2}, {-2.9, -2}, {0.5, 0}, {2147483647.0, INT_MAX},
               {1e300, INT_MIN}, {-1e300, INT_MIN}, {NAN, INT_MIN}};
  for (const Case &c : cases) {
    lua_settop(s.L, 0);
    lua_pushnumber(s.L, c.in);
    EXPECT_EQ(luaL_check_int(s.L, 1), c.out) << c.in;
  }
  lua_pushstring(s.L, " 12 ");
  EXPECT_EQ(luaL_check_long(s.L, -1), 12L);
}

TEST(LuaAuxlib, FindStringGivesTheIndexOrMinusOne) {
  const char *const list[] = {"set", "cur", "end", nullptr};
  EXPECT_EQ(luaL_findstring("set", list), 0);
  EXPECT_EQ(luaL_findstring("end", list), 2);
  EXPECT_EQ(luaL_findstring("nope", list), -1);
}

TEST(LuaAuxlib, BuffersJoinPiecesOfEverySize) {
  State s;
  lua_pushstring(s.L, "below"); // must survive the buffer's work
  std::string expected;
  luaL_Buffer b;
  luaL_buffinit(s.L, &b);
  // Three buffers' worth of single characters forces the buffer to empty itself while in use.
  for (int i = 0; i < 3 * LUAL_BUFFERSIZE; i++) {
    luaL_putchar(&b, 'a' + i % 26);
    expected += char('a' + i % 26);
  }
  std::string big(5 * LUAL_BUFFERSIZE / 2, 'z');
  luaL_addlstring(&b, big.data(), big.size());
  expected += big;
  luaL_addlstring(&b, "\0x", 2);
  expected += std::string("\0x", 2);
  for (int i = 0; i < 200; i++) {
    // luaL_addvalue takes the value on top of the stack, so nothing may be pushed between these
    // two calls.
    lua_pushnumber(s.L, i);
    luaL_addvalue(&b);
    expected += std::to_string(i);
  }
  lua_pushlstring(s.L, big.data(), big.size());
  luaL_addvalue(&b);
  expected += big;
  char *p = luaL_prepbuffer(&b);
  p[0] = '!';
  // Writing through p is not enough: the byte counts only once luaL_addsize has reported it.
  luaL_addsize(&b, 1);
  expected += '!';
  luaL_pushresult(&b);
  // The pieces have been joined into one string, so only "below" and the result remain.
  ASSERT_EQ(lua_gettop(s.L), 2);
  EXPECT_EQ(std::string(lua_tostring(s.L, 2), lua_strlen(s.L, 2)), expected);
  EXPECT_STREQ(lua_tostring(s.L, 1), "below");

  luaL_buffinit(s.L, &b);
  luaL_pushresult(&b);
  EXPECT_EQ(lua_strlen(s.L, -1), 0u);
}

} // namespace
