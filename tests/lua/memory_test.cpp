// Running out of memory: an allocation that fails inside a protected call
// is reported as "not enough memory" and leaves a state that goes on
// working; the collector and lua_close need no memory at all. Exhaustion
// is simulated: the state's allocation limit stops its own blocks, and a
// budget makes operator new fail for the interpreter's containers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "lcode.h"
#include "lobject.h"
#include "lua.h"
#include "lualib.h"

namespace {
long g_new_budget = -1; // operator new succeeds this many times more (< 0: always)
bool g_new_failed;      // it has failed since this was cleared
}

void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
  if (g_new_budget == 0) {
    g_new_failed = true;
    return nullptr;
  }
  if (g_new_budget > 0) g_new_budget--;
  return std::malloc(n ? n : 1);
}
void *operator new(std::size_t n) {
  void *p = operator new(n, std::nothrow);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void *operator new[](std::size_t n) { return operator new(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace {

char g_message[100]; // what the handler received; no allocation to keep it

int capture(lua_State *L) {
  const char *s = lua_tostring(L, 1);
  std::snprintf(g_message, sizeof(g_message), "%s", s ? s : "(none)");
  return 0;
}

int g_collected;

int count_gc(lua_State *) {
  g_collected++;
  return 0;
}

struct State {
  lua_State *L = lua_open(0);
  State() {
    lua_baselibopen(L);
    lua_register(L, "_ERRORMESSAGE", capture);
  }
  ~State() { lua_close(L); }
  int run(const char *chunk) {
    g_message[0] = '\0';
    return lua_dostring(L, chunk);
  }
  double number(const char *global) {
    lua_getglobal(L, global);
    double d = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return d;
  }
};

TEST(LuaMemory, ExhaustionInsideCallIsReportedAndSurvived) {
  State s;
  s.L->alloclimit = s.L->nblocks + (4 << 20);
  // what the failed call built is garbage once it has failed
  ASSERT_EQ(s.run("function chain() local t = {} while 1 do t = {t} end end\n"
                  "r = call(chain, {}, 'x')"),
            0);
  EXPECT_STREQ(g_message, "not enough memory");
  // kept in a global until the script drops it
  ASSERT_EQ(s.run("kept = {}\n"
                  "function fill() local i = 1 while 1 do kept[i] = {} i = i + 1 end end\n"
                  "r = call(fill, {}, 'x')"),
            0);
  EXPECT_STREQ(g_message, "not enough memory");
  ASSERT_EQ(s.run("kept = nil collectgarbage()"), 0);
  ASSERT_EQ(s.run("x = 0 for i = 1, 20000 do x = x + getn({i, i .. ''}) end"), 0);
  EXPECT_EQ(s.number("x"), 40000);
}

TEST(LuaMemory, ContainersThatCannotGrowGiveTheMemoryError) {
  State s;
  g_new_budget = 0;
  int status = s.run("local v = 'a token longer than any small string buffer' return v");
  g_new_budget = -1;
  EXPECT_EQ(status, LUA_ERRMEM);
  EXPECT_STREQ(g_message, "not enough memory");
  EXPECT_EQ(s.run("x = 6"), 0);
  EXPECT_EQ(s.number("x"), 6);
}

TEST(LuaMemory, CollectorAndCloseAllocateNothing) {
  g_collected = 0;
  lua_State *L = lua_open(0);
  int tag = lua_newtag(L);
  lua_pushcfunction(L, count_gc);
  lua_settagmethod(L, tag, "gc");
  static int cells[200];
  for (int i = 0; i < 100; i++) lua_pushusertag(L, &cells[i], tag);
  ASSERT_EQ(lua_dostring(L, "for i = 1, 10000 do local t = {i, {}} end"), 0);
  lua_settop(L, 0);
  for (int i = 100; i < 200; i++) lua_pushusertag(L, &cells[i], tag);
  g_new_budget = 0;
  lua_setgcthreshold(L, 0); // a full collection
  g_new_budget = -1;
  EXPECT_EQ(g_collected, 100);
  g_new_budget = 0;
  lua_close(L);
  g_new_budget = -1;
  EXPECT_EQ(g_collected, 200);
}

TEST(LuaMemory, CodeArraysBeyondAnIntAreTheMemoryError) {
  KBuf<char> code; // as full as its int count allows growing by half
  code.p = static_cast<char *>(std::malloc(1));
  code.n = code.cap = 2000000000;
  EXPECT_THROW(code.push_back(0), std::bad_alloc);
  code.n = code.cap = 1;
}

// Whatever allocation fails, the state stays sound: tables that were
// growing, the strings and the globals take new entries and read back.
TEST(LuaMemory, FailureAtAnyPointLeavesASoundState) {
  const char *work =
      "G = G or {}\n"
      "local t = {}\n"
      "for i = 1, 400 do\n"
      "  G['k' .. i] = {i}\n"
      "  setglobal('g' .. i, i .. 'x')\n"
      "  t[i] = function() return %i end\n"
      "end\n"
      "function va(...) return arg end\n"
      "va(1, 2, 3)\n";
  const char *check =
      "G = G or {}\n"
      "for i = 1, 400 do G['k' .. i] = {i} setglobal('g' .. i, i .. 'x') end\n"
      "ok = 1\n"
      "for i = 1, 400 do\n"
      "  if G['k' .. i][1] ~= i or getglobal('g' .. i) ~= i .. 'x' then ok = nil end\n"
      "end\n"
      "collectgarbage()\n";
  for (size_t extra = 0; extra < (96 << 10); extra += 1024) {
    State s;
    s.L->alloclimit = s.L->nblocks + extra;
    int status = s.run(work);
    EXPECT_TRUE(status == 0 || status == LUA_ERRMEM) << "limit +" << extra;
    s.L->alloclimit = SIZE_MAX;
    ASSERT_EQ(s.run(check), 0) << "limit +" << extra << ": " << g_message;
    EXPECT_EQ(s.number("ok"), 1) << "limit +" << extra;
  }
}

// The same when the containers of the compiler fail, at each of their
// allocations in turn.
TEST(LuaMemory, ContainerFailureAtAnyPointLeavesASoundState) {
  const char *work =
      "a_long_global_name, another_long_name = 'a string longer than any small buffer', 2\n"
      "dostring('local x1, x2, x3 = 1, 2, 3 return ' .. a_long_global_name)\n";
  g_new_failed = true;
  for (long k = 0; g_new_failed; k++) { /* until the work needs no more than k */
    State s;
    g_new_failed = false;
    g_new_budget = k;
    int status = s.run(work);
    g_new_budget = -1;
    /* a failure inside the nested dostring is that call's */
    EXPECT_TRUE(status == 0 || (g_new_failed && status == LUA_ERRMEM)) << "failing allocation " << k;
    ASSERT_EQ(s.run("a_long_global_name, y = 'another string longer than a buffer', 2"), 0)
        << "failing allocation " << k << ": " << g_message;
  }
}

} // namespace
