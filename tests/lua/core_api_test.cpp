// Interpreter core through the C API: compile and run-time messages,
// traversal order, references, userdata, garbage collection, the stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include "lua.h"
#include "luadebug.h"
}

namespace {

// Text of the last error passed to _ERRORMESSAGE. State::run clears it first; a direct lua_call or
// lua_dostring does not, so an older text can still be here after those.
std::string g_message;

// Error handler of each State. An empty g_message means that no handler ran, while "(none)" means
// that it ran with a value that has no string form.
int capture(lua_State *L) {
  const char *s = lua_tostring(L, 1);
  g_message = s ? s : "(none)";
  return 0;
}

// Owns one interpreter. The destructor closes it, which also runs the "gc" tag methods of userdata
// still alive, so a test can watch the final collection by letting a State go out of scope.
struct State {
  lua_State *L;
  explicit State(int stack = 0) : L(lua_open(stack)) { lua_register(L, "_ERRORMESSAGE", capture); }
  ~State() { lua_close(L); }
  // Returns 0 or a LUA_ERR code and leaves the chunk's results on the stack. Tests read them from
  // index 1, so the stack must be empty before the call. The name "=t" is what makes messages end
  // in "in t".
  int run(const std::string &chunk, const char *name = "=t") {
    g_message.clear();
    return lua_dobuffer(L, chunk.data(), chunk.size(), name);
  }
};

std::string repeat(const std::string &s, int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

// A chunk and the message it must produce; TagMethodErrors puts an event name in chunk instead of
// source text.
struct Case {
  std::string chunk;
  std::string message;
};

std::string syntax(const char *msg, const char *token, int line) {
  return std::string(msg) + ";\n  last token read: `" + token + "' at line " + std::to_string(line) + " in t";
}

TEST(LuaCore, CompileErrorsHaveTheirMessagesAndDecoration) {
  std::string locals;
  for (int i = 0; i < 201; i++) locals += "local a" + std::to_string(i) + "\n";
  std::string ups = "local f = function() return ";
  // Names %g0 to %g32 are 33 different upvalues, one over the limit of 32. The error shows the
  // ".." that follows the last of them.
  for (int i = 0; i < 33; i++) ups += "%g" + std::to_string(i) + " .. ";
  ups += "1 end";
  std::string params = "function f(";
  // Parameters p0 to p100 are one over the limit of 100, and the token shown is the closing
  // parenthesis after the last one.
  for (int i = 0; i < 101; i++) params += (i ? ", p" : "p") + std::to_string(i);
  params += ") end";
  const std::vector<Case> cases = {
    {"x = 1..2", syntax("ambiguous syntax (decimal point x string concatenation)", "1..", 1)},
    {"x = 1e", syntax("malformed number", "1e", 1)},
    {"x = \"abc", syntax("unfinished string", "\"abc", 1)},
    {"x = [[a\nb", syntax("unfinished long string", "[[a\nb", 2)},
    {"x = \"\\300\"", syntax("escape sequence too large", "\"", 1)},
    {"x = \f", syntax("invalid control char", "0x0C", 1)},
    {"$debug", syntax("unexpected `$' (pragmas are no longer supported)", "$", 1)},
    {"function f() return; end", syntax("<expression> expected", ";", 1)},
    {"local function f() end", syntax("<name> expected", "function", 1)},
    {"a = {} function a.b.c() end", syntax("`(' expected", ".", 1)},
    {"x = 3 y = (x % 2)", syntax("`)' expected", "%", 1)},
    {"if x then\n\n", syntax("`end' expected (to close `if' at line 1)", "<eof>", 3)},
    {"f(1,\n2", syntax("`)' expected (to close `(' at line 1)", "<eof>", 2)},
    {"repeat x = 1 until", syntax("<expression> expected", "<eof>", 1)},
    {";;", syntax("<statement> expected", ";", 1)},
    {"x", syntax("`=' expected", "<eof>", 1)},
    {"f() = 1", syntax("<statement> expected", "=", 1)},
    {"function f() %x = 1 end", syntax("syntax error", "=", 1)},
    {"x = %y", syntax("cannot access upvalue in main", "y", 1)},
    {"break", syntax("no loop to break", "break", 1)},
    {"local a function f() return a end", syntax("cannot access a variable in outer scope", "a", 1)},
    {"local a function f() local g = function() return %a end end",
     syntax("upvalue must be global or local to immediately outer scope", "a", 1)},
    {"x = {1; 2}", syntax("invalid constructor syntax", "}", 1)},
    {"x = {x = 1, 2}", syntax("<name> or `[' expected", "2", 1)},
    {"for i in t do end", syntax("`=' or `,' expected", "in", 1)},
    {"for k, v of t do end", syntax("`in' expected", "of", 1)},
    {"function f(1) end", syntax("<name> or `...' expected", "1", 1)},
    {"t:m", syntax("function arguments expected", "<eof>", 1)},
    {"return 1 x = 2", syntax("<eof> expected", "x", 1)},
    {"x = " + repeat("(", 250) + "1" + repeat(")", 250), syntax("too many syntax levels (limit=200)", "(", 1)},
    {locals, syntax("too many local variables (limit=200)", "<eof>", 202)},
    {ups, syntax("too many upvalues (limit=32)", "..", 1)},
    {params, syntax("too many parameters (limit=100)", ")", 1)},
    {"f(" + repeat("1, ", 260) + "1)", syntax("function or expression too complex", ",", 1)},
  };
  // A fresh state for each case keeps globals set by one chunk, such as x or t, from changing the
  // message of the next.
  for (const Case &c : cases) {
    State s;
    EXPECT_EQ(s.run(c.chunk), LUA_ERRSYNTAX) << c.chunk;
    EXPECT_EQ(g_message, c.message) << c.chunk;
  }
}

TEST(LuaCore, EveryKindOfNestingMayGo199Deep) {
  // Only open and close are repeated; prefix and middle appear once. Depth 2 of the first kind
  // would give "return ((1))".
  struct Nest {
    const char *prefix, *open, *middle, *close;
  };
  const Nest kinds[] = {
    {"return ", "(", "1", ")"},
    {"return ", "{", "1", "}"},
    {"return ", "function() return ", "1", " end"},
    {"", "do ", "x = 1", " end"},
    {"", "while nil do ", "", " end"},
    {"return ", "- ", "1", ""},
  };
  for (const Nest &k : kinds) {
    State s;
    // The two depths lie on either side of the limit of 200 syntax levels. The chunks of depth 199
    // must also run without error, which is why the while loops have a nil condition and end at
    // once.
    for (int depth : {199, 201}) {
      std::string chunk = k.prefix + repeat(k.open, depth) + k.middle + repeat(k.close, depth);
      EXPECT_EQ(s.run(chunk), depth == 199 ? 0 : LUA_ERRSYNTAX) << k.open << depth;
    }
  }
}

// A value read from a global, local or field is named with its kind; a temporary such as {} or the
// result of t[1] is described by its type alone.
TEST(LuaCore, RunTimeErrorsNameTheOffendingValue) {
  const std::vector<Case> cases = {
    {"foo()", "attempt to call global `foo' (a nil value)"},
    {"local t t.x = 1", "attempt to index local `t' (a nil value)"},
    {"x = {} x.y.z = 1", "attempt to index field `y' (a nil value)"},
    {"local a = 'x' return a + 1", "attempt to perform arithmetic on local `a' (a string value)"},
    {"x = {} return 1 .. x", "attempt to concat global `x' (a table value)"},
    {"return {} + 1", "attempt to perform arithmetic on a table value"},
    {"local t = {} return -t", "attempt to perform arithmetic on local `t' (a table value)"},
    {"return 1 < 'x'", "attempt to compare number with string"},
    {"return 'x' > 1", "attempt to compare string with number"},
    {"return {} <= {}", "attempt to compare two table values"},
    {"return 2 ^ 2", "undefined operation"},
    {"t = {} return t[nil]", "table index is nil"},
    {"t = {} t[nil] = 1", "table index is nil"},
    {"for i = 1, 'x' do end", "`for' limit must be a number"},
    {"for i = 1, 2, {} do end", "`for' step must be a number"},
    {"for i = 'a', 2 do end", "`for' initial value must be a number"},
    {"for i = 1, 2 do i = 'a' end", "`for' index must be a number"},
    {"for k, v in 1 do end", "`for' table must be a table"},
    {"t = {a = 1} for k, v in t do k = 'zz' end", "invalid key for `next'"},
    {"local t = {} t:m()", "attempt to call field `m' (a nil value)"},
    {"local f = 1 f()", "attempt to call local `f' (a number value)"},
    {"x = function() end x.y = 1", "attempt to index global `x' (a function value)"},
    {"local t = {1} t[1]()", "attempt to call a number value"},
    {"function f() f() end f()", "stack overflow"},
    // operations that read locals directly still name them
    {"local a, b = 1, {} return a + b", "attempt to perform arithmetic on local `b' (a table value)"},
    {"local a, b = {}, 1 return a - b", "attempt to perform arithmetic on local `a' (a table value)"},
    {"local b = {} return 1 * b", "attempt to perform arithmetic on local `b' (a table value)"},
    {"local s = {} s = s + 1", "attempt to perform arithmetic on local `s' (a table value)"},
    {"local t = {} return t / 2", "attempt to perform arithmetic on local `t' (a table value)"},
    {"local k = 0 while k < 'x' do end", "attempt to compare number with string"},
  };
  for (const Case &c : cases) {
    State s;
    // LUA_ERRRUN, not LUA_ERRSYNTAX, shows that the chunk compiled and failed only while running.
    EXPECT_EQ(s.run(c.chunk), LUA_ERRRUN) << c.chunk;
    EXPECT_EQ(g_message, c.message) << c.chunk;
  }
}

// Runs a chunk that must return a table and lists its keys as strings in lua_next order. The stack
// is empty again afterwards, so one state can serve several calls.
std::vector<std::string> keys(lua_State *L, const char *chunk) {
  std::vector<std::string> out;
  lua_dostring(L, chunk);
  int t = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, t)) {
    // lua_next has pushed a key and its value. The value is dropped, and the key must stay on top
    // because the next call continues from it.
    lua_pop(L, 1);
    // lua_tostring converts a number in place, so it works on a copy. Turning the key 1 itself
    // into "1" would leave lua_next looking for a key that the table does not have.
    lua_pushvalue(L, -1);
    out.push_back(lua_tostring(L, -1));
    lua_pop(L, 1);
  }
  lua_settop(L, 0);
  return out;
}

TEST(LuaCore, FusedOperationsKeepTagMethodSemantics) {
  State s;
  lua_State *L = s.L;
  int tg = lua_newtag(L);
  // The method returns the event name and its second operand, so each result tells which event was
  // raised and with what. The chunk leaves the function on the stack, where lua_settagmethod takes
  // it.
  lua_dostring(L, "return function(a, b, e) return e .. ':' .. b end");
  lua_settagmethod(L, tg, "add");
  lua_dostring(L, "return function(a, b, e) return e end");
  lua_settagmethod(L, tg, "mul");
  lua_newtable(L);
  lua_settag(L, tg);
  lua_setglobal(L, "t");
  ASSERT_EQ(s.run("local u = t u = u + 1 local v = t - 2 local w, x = 3, t\n"
                  "return u, v, w * x, '2' + 1, '3' * 2"),
            0);
  ASSERT_EQ(lua_gettop(L), 5);
  EXPECT_EQ(std::string(lua_tostring(L, 1)), "add:1");
  // Subtracting the constant 2 reaches the "add" method with -2, so a handler for "add" also sees
  // such subtractions.
  EXPECT_EQ(std::string(lua_tostring(L, 2)), "add:-2");
  EXPECT_EQ(std::string(lua_tostring(L, 3)), "mul");
  // Strings that hold numbers are converted, so these two operations give 3 and 6 without a tag
  // method.
  EXPECT_EQ(lua_tonumber(L, 4), 3);
  EXPECT_EQ(lua_tonumber(L, 5), 6);
}

TEST(LuaCore, WhileLoops) {
  State s;
  ASSERT_EQ(s.run("local n, r = 0, {}\n"
                  "while n < 10 do n = n + 1 local m = n * 2 if m > 12 then break end r[n] = m end\n"
                  "local c = 0 while nil do c = 1 end\n"
                  "local i = 0 while i < 3 and function() return %r end do i = i + 1 end\n"
                  "return n, r[6], c, i, r[7]"),
            0);
  // At n = 7, m is 14 and the loop breaks before storing, so n is 7, r[6] is 12 and r[7] stays
  // nil. The body under the nil condition never runs, and the closure in the third condition
  // counts as true, so i reaches 3.
  EXPECT_EQ(lua_tonumber(s.L, 1), 7);
  EXPECT_EQ(lua_tonumber(s.L, 2), 12);
  EXPECT_EQ(lua_tonumber(s.L, 3), 0);
  EXPECT_EQ(lua_tonumber(s.L, 4), 3);
  EXPECT_EQ(lua_type(s.L, 5), LUA_TNIL);
  EXPECT_EQ(s.run("local x = 1\nwhile x <\n{} do end"), LUA_ERRRUN);
  EXPECT_EQ(g_message, "attempt to compare number with table");
}

// The expected lists pin the visiting order itself, so a change in hashing, collision handling or
// growth that moves nodes shows up here even if lookups still work.
TEST(LuaCore, TraversalFollowsTheNodeLayout) {
  State s;
  using V = std::vector<std::string>;
  EXPECT_EQ(keys(s.L, "return {a=1, b=2, c=3, d=4, e=5}"), (V{"a", "c", "b", "e", "d"}));
  EXPECT_EQ(keys(s.L, "return {10, 20, 30, 40, 50}"), (V{"1", "2", "3", "4", "5"}));
  // -1 hashes to the last node; a key that collides keeps the chain order
  EXPECT_EQ(keys(s.L, "local t = {} t[-1] = 1 t[0] = 1 t[4] = 1 return t"), (V{"0", "4", "-1"}));
  // dead entries keep their nodes until a rebuild
  EXPECT_EQ(keys(s.L, "local t = {a=1, b=2, c=3} t.a = nil t.a = 4 return t"), (V{"a", "c", "b"}));
  // growth: the fourth key fills the last free node, so 4 nodes become 8
  EXPECT_EQ(keys(s.L, "local t = {} t.x = 1 t.y = 2 t.z = 3 t.w = 4 return t"), (V{"y", "x", "z", "w"}));
}

TEST(LuaCore, ReferencesRegistryAndWeakness) {
  State s;
  lua_State *L = s.L;
  ASSERT_TRUE(lua_getregistry(L));
  EXPECT_EQ(lua_type(L, -1), LUA_TTABLE);
  lua_pop(L, 1);
  lua_pushnil(L);
  // Nil gets a fixed reference and uses up no slot, which is why the first table below is expected
  // to get 1.
  EXPECT_EQ(lua_ref(L, 1), LUA_REFNIL);
  lua_newtable(L);
  int locked = lua_ref(L, 1);
  lua_newtable(L);
  int weak = lua_ref(L, 0);
  lua_pushnumber(L, 5);
  int number = lua_ref(L, 0);
  EXPECT_EQ(locked, 1);
  // A threshold of 0 starts a collection at once. The locked table survives, the unlocked one has
  // no other holder and is lost, and the unlocked number stays because numbers are not collected.
  lua_setgcthreshold(L, 0);
  EXPECT_EQ(lua_getref(L, locked), 1);
  EXPECT_EQ(lua_type(L, -1), LUA_TTABLE);
  EXPECT_EQ(lua_getref(L, weak), 0);
  EXPECT_EQ(lua_getref(L, number), 1);
  EXPECT_EQ(lua_tonumber(L, -1), 5);
  lua_settop(L, 0);
  lua_unref(L, locked);
  lua_unref(L, number);
  lua_pushnumber(L, 1);
  EXPECT_EQ(lua_ref(L, 1), number); // most recently freed first
  lua_pushnumber(L, 1);
  EXPECT_EQ(lua_ref(L, 1), locked);
}

// Tags of the userdata handed to the "gc" method, in call order, with -1 for the call that passes
// nil at the end of a cycle.
std::vector<int> g_collected;

int collect(lua_State *L) {
  g_collected.push_back(lua_isnil(L, 1) ? -1 : lua_tag(L, 1));
  return 0;
}

TEST(LuaCore, UserdataIdentity) {
  State s;
  lua_State *L = s.L;
  int t1 = lua_newtag(L);
  static int a;
  // The same address with the same tag gives the same object, and LUA_ANYTAG accepts the existing
  // one whatever its tag. lua_pushuserdata does not find it, because the tag is part of the
  // identity.
  lua_pushusertag(L, &a, t1);
  lua_pushusertag(L, &a, t1);
  EXPECT_TRUE(lua_equal(L, 1, 2));
  lua_pushusertag(L, &a, LUA_ANYTAG);
  EXPECT_TRUE(lua_equal(L, 1, 3));
  lua_pushuserdata(L, &a);
  EXPECT_FALSE(lua_equal(L, 1, 4));
  // Null is not shared like other addresses: each push makes a new object, and lua_touserdata
  // returns a non-null pointer for it.
  lua_pushuserdata(L, nullptr);
  lua_pushuserdata(L, nullptr);
  EXPECT_FALSE(lua_equal(L, 5, 6));
  EXPECT_NE(lua_touserdata(L, 5), nullptr);
  // Pushing the address of a block made by lua_newuserdata finds that block again instead of
  // wrapping it in a second object.
  void *p = lua_newuserdata(L, 8);
  lua_pushuserdata(L, p);
  EXPECT_TRUE(lua_equal(L, -1, -2));
}

TEST(LuaCore, UserdataCollection) {
  g_collected.clear();
  {
    State s;
    lua_State *L = s.L;
    int t1 = lua_newtag(L), t2 = lua_newtag(L);
    static int a, b;
    for (int t : {t1, t2}) {
      lua_pushcfunction(L, collect);
      lua_settagmethod(L, t, "gc");
    }
    lua_pushcfunction(L, collect);
    lua_settagmethod(L, LUA_TNIL, "gc");
    lua_pushusertag(L, &b, t1);
    lua_pushusertag(L, &a, t2);
    lua_newuserdata(L, 16);
    // Emptying the stack drops the last references, so the collection on the next line finds all
    // three objects dead. The 16-byte block has neither t1 nor t2 as its tag and leaves no entry
    // in the list.
    lua_settop(L, 0);
    lua_setgcthreshold(L, 0);
    EXPECT_EQ(g_collected, (std::vector<int>{t2, t1, -1}));
    g_collected.clear();
    lua_pushusertag(L, &a, t1);
    lua_pushusertag(L, &b, t2);
    // One object is held by a locked reference and the other is still on the stack, yet closing
    // the state must collect both.
    lua_ref(L, 1);
  }
  // closing collects everything, newest tag first, without the nil method
  EXPECT_EQ(g_collected, (std::vector<int>{7, 6}));
  // also when the host left the stack full
  g_collected.clear();
  g_message.clear();
  {
    State s;
    int t = lua_newtag(s.L);
    lua_pushcfunction(s.L, collect);
    lua_settagmethod(s.L, t, "gc");
    static int c;
    lua_pushusertag(s.L, &c, t);
    while (lua_stackspace(s.L) > 0) lua_pushnil(s.L);
  }
  EXPECT_EQ(g_collected, (std::vector<int>{6}));
  // An empty message shows that calling the method during close raised no stack overflow, although
  // the host had used up every free slot.
  EXPECT_EQ(g_message, "");
}

int g_cycles;

int setthreshold(lua_State *L) {
  g_cycles++;
  lua_setgcthreshold(L, 0); // reaches the count, yet starts no nested cycle
  return 0;
}

TEST(LuaCore, EndOfCycleMethodSetsTheThreshold) {
  State s;
  g_cycles = 0;
  lua_pushcfunction(s.L, setthreshold);
  lua_settagmethod(s.L, LUA_TNIL, "gc");
  lua_setgcthreshold(s.L, 0);
  // One call shows that no nested cycle began. The threshold still being 0 shows that the
  // collector does not overwrite it after the method returns.
  EXPECT_EQ(g_cycles, 1);
  EXPECT_EQ(lua_getgcthreshold(s.L), 0);
}

TEST(LuaCore, InvalidUserdataTagIsAnError) {
  State s;
  // The bad push happens inside a C function run by lua_call, so the error is caught and returned
  // as a code; outside a protected call it would end the process. Tag 3 was never handed out by
  // lua_newtag here.
  lua_pushcfunction(s.L, [](lua_State *L) {
    static int p;
    lua_pushusertag(L, &p, 3);
    return 0;
  });
  EXPECT_EQ(lua_call(s.L, 0, 0), LUA_ERRRUN);
  EXPECT_EQ(g_message, "invalid tag for a userdata (3)");
}

TEST(LuaCore, CollectionKeepsMemoryBounded) {
  State s;
  ASSERT_EQ(s.run("for i = 1, 200000 do local t = {i, 'x' .. i} end"), 0);
  // 2048 Kbytes is about 10 bytes for each of the 200000 iterations, less than a table and a
  // string need, so the bound holds only if garbage is collected during the loop.
  EXPECT_LT(lua_getgccount(s.L), 2048);
  EXPECT_LE(lua_getgccount(s.L), lua_getgcthreshold(s.L));
}

// Has no end condition; only the stack overflow error stops it.
int recurse(lua_State *L) {
  lua_pushcfunction(L, recurse);
  lua_rawcall(L, 0, 0);
  return 0;
}

TEST(LuaCore, StackLimits) {
  State s;
  EXPECT_EQ(lua_stackspace(s.L), 1023);
  // The free space is not exactly the size asked for: 100 leaves 119 slots.
  State small(100);
  EXPECT_EQ(lua_stackspace(small.L), 119);
  // a stack larger than the limit is refused, not sized with an overflow
  EXPECT_EQ(lua_open(LUA_MAXSTACKSIZE + 1), nullptr);
  EXPECT_EQ(lua_open(2147483647), nullptr);
  // runaway recursion through C functions ends in a Lua error
  lua_pushcfunction(s.L, recurse);
  EXPECT_EQ(lua_call(s.L, 0, 0), LUA_ERRRUN);
  EXPECT_EQ(g_message, "stack overflow");
  // The failed call must give back all the stack it used, or later calls would start with less
  // room.
  EXPECT_EQ(lua_gettop(s.L), 0);
  EXPECT_EQ(lua_stackspace(s.L), 1023);
  // a handler that overflows again aborts with LUA_ERRERR
  lua_register(s.L, "_ERRORMESSAGE", recurse);
  // The first overflow calls the handler, which is now recurse too and overflows in turn. The
  // state must remain usable afterwards, as the last line checks with a chunk that raises no
  // error.
  lua_pushcfunction(s.L, recurse);
  EXPECT_EQ(lua_call(s.L, 0, 0), LUA_ERRERR);
  EXPECT_EQ(s.run("x = 1"), 0);
}

TEST(LuaCore, StackManipulationAndConversions) {
  State s;
  lua_State *L = s.L;
  lua_pushnumber(L, 1);
  lua_pushstring(L, "2");
  lua_pushnumber(L, 3);
  // Moves the top value to the bottom, so 1, "2", 3 becomes 3, 1, "2". Removing index 1 then
  // leaves 1, "2".
  lua_insert(L, 1);
  EXPECT_EQ(lua_tonumber(L, 1), 3);
  lua_remove(L, 1);
  EXPECT_EQ(lua_gettop(L), 2);
  // An index above the top may be queried and reports "none", which differs from a stored nil.
  EXPECT_EQ(lua_type(L, 5), LUA_TNONE);
  EXPECT_EQ(lua_tag(L, 5), LUA_NOTAG);
  EXPECT_EQ(std::string(lua_typename(L, LUA_TNONE)), "no value");
  EXPECT_TRUE(lua_isnumber(L, 2));
  EXPECT_EQ(lua_type(L, 2), LUA_TNUMBER); // converted in place
  EXPECT_EQ(std::string(lua_tostring(L, 1)), "1");
  EXPECT_EQ(lua_type(L, 1), LUA_TSTRING);
  lua_pushstring(L, "0x10");
  EXPECT_EQ(lua_tonumber(L, -1), 16);
  lua_settop(L, 0);
  lua_pushstring(L, "a");
  lua_pushnumber(L, 1.5);
  lua_pushstring(L, "b");
  lua_concat(L, 3);
  EXPECT_EQ(std::string(lua_tostring(L, -1)), "a1.5b");
}

// Returns its own name, kind of name and function type from level 0, then the current line and
// source of its caller from level 1. The strings are pushed before ar is filled again for the
// second level.
int whoami(lua_State *L) {
  lua_Debug ar;
  lua_getstack(L, 0, &ar);
  lua_getinfo(L, "nS", &ar);
  lua_pushstring(L, ar.name ? ar.name : "?");
  lua_pushstring(L, ar.namewhat);
  lua_pushstring(L, ar.what);
  lua_getstack(L, 1, &ar);
  lua_getinfo(L, "Sl", &ar);
  lua_pushnumber(L, ar.currentline);
  lua_pushstring(L, ar.short_src);
  return 5;
}

TEST(LuaCore, DebugInfoNamesFunctions) {
  State s;
  lua_register(s.L, "who", whoami);
  ASSERT_EQ(s.run("local w = who\nt = {f = who}\nreturn w()", "@some/file.lua"), 0);
  // The name comes from the call site, not from the registration: the function registered as "who"
  // is reported as "w" because it was called through that local.
  EXPECT_EQ(std::string(lua_tostring(s.L, 1)), "w");
  EXPECT_EQ(std::string(lua_tostring(s.L, 2)), "local");
  EXPECT_EQ(std::string(lua_tostring(s.L, 3)), "C");
  EXPECT_EQ(lua_tonumber(s.L, 4), 3);
  EXPECT_EQ(std::string(lua_tostring(s.L, 5)), "file `some/file.lua'");
  lua_settop(s.L, 0);
  ASSERT_EQ(s.run("return t.f()"), 0);
  EXPECT_EQ(std::string(lua_tostring(s.L, 2)), "field");
  lua_settop(s.L, 0);
  // called from C: found among the globals
  lua_getglobal(s.L, "who");
  ASSERT_EQ(lua_call(s.L, 0, LUA_MULTRET), 0);
  EXPECT_EQ(std::string(lua_tostring(s.L, 1)), "who");
  EXPECT_EQ(std::string(lua_tostring(s.L, 2)), "global");
}

std::vector<std::string> g_events;

// Writes line events as "line2" and others as "call:main". The function type must be asked for
// with lua_getinfo before ar->what can be read.
void record(lua_State *L, lua_Debug *ar) {
  std::string e = ar->event;
  if (e == "line") e += std::to_string(ar->currentline);
  else {
    lua_getinfo(L, "S", ar);
    e += std::string(":") + ar->what;
  }
  g_events.push_back(e);
}

TEST(LuaCore, Hooks) {
  State s;
  g_events.clear();
  lua_setlinehook(s.L, record);
  ASSERT_EQ(s.run("local i = 0\nwhile i < 2 do i = i + 1 end\nx = i"), 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"line1", "line2", "line2", "line2", "line3"}));
  EXPECT_EQ(lua_setlinehook(s.L, nullptr), record);
  g_events.clear();
  lua_setcallhook(s.L, record);
  ASSERT_EQ(s.run("local f = function() end f()"), 0);
  lua_setcallhook(s.L, nullptr);
  EXPECT_EQ(g_events, (std::vector<std::string>{"call:main", "call:Lua", "return:Lua", "return:main"}));
}

TEST(LuaCore, ChunkNamesInMessages) {
  State s;
  std::string longname = "@" + repeat("d/", 50) + "x.lua";
  s.run("x = ", longname.c_str());
  // The name has 106 characters, so only its last 67 are kept, after three dots.
  EXPECT_NE(g_message.find("in file `..." + longname.substr(longname.size() - 67) + "'"), std::string::npos);
  s.run("x = \ny = 1");
  EXPECT_NE(g_message.find("in t"), std::string::npos);
  s.run("x = \n", nullptr);
  EXPECT_NE(g_message.find("in string \"?\""), std::string::npos);
  // lua_dostring uses the source text as the chunk name; the message shows its first line and dots
  // for the rest.
  lua_dostring(s.L, "x = = 1\nmore");
  EXPECT_NE(g_message.find("in string \"x = = 1...\""), std::string::npos);
}

TEST(LuaCore, TagMethodErrors) {
  const std::vector<Case> cases = {
    {"le", "event `le' is deprecated"},
    {"foo", "`foo' is not a valid event name"},
    {"index", "cannot change `index' tag method for type `number'"},
  };
  for (const Case &c : cases) {
    State s;
    // lua_settagmethod raises its errors directly, so it runs inside a protected C function that
    // takes the event name as its argument.
    lua_pushcfunction(s.L, [](lua_State *L) {
      lua_pushnil(L);
      lua_settagmethod(L, LUA_TNUMBER, lua_tostring(L, 1));
      return 0;
    });
    lua_pushstring(s.L, c.chunk.c_str());
    EXPECT_EQ(lua_call(s.L, 1, 0), LUA_ERRRUN);
    EXPECT_EQ(g_message, c.message);
  }
}

TEST(LuaCoreDeath, ErrorWithoutProtectionExits) {
  // With no protected call to return to, lua_error ends the process. EXPECT_EXIT runs the block in
  // a child process, so the other tests go on.
  EXPECT_EXIT(
      {
        State s;
        lua_error(s.L, "boom");
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "");
}

} // namespace
