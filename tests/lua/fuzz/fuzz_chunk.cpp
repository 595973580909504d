// libFuzzer harness: compiles and runs one chunk in a fresh state with the
// base, I/O and mathematics libraries. Functions that touch files, the
// process or standard input are removed; a call and line hook bounds the
// steps and the memory a chunk may use (a loop that calls no function and
// stays on one line is bounded only by libFuzzer's -timeout and
// -rss_limit_mb).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "lua.h"
#include "luadebug.h"
#include "lualib.h"

namespace {

constexpr long kMaxSteps = 50000;
constexpr int kMaxKBytes = 64 * 1024;
constexpr size_t kMaxInput = 1 << 20;

long steps;

// Once the budget is spent every call fails. The error carries no message,
// so no error handler runs: a handler that fails again and again would
// otherwise start new runs of work at every level it unwinds.
void bound(lua_State *L, lua_Debug *) {
  if (++steps >= kMaxSteps || lua_getgccount(L) > kMaxKBytes) lua_error(L, NULL);
}

int quiet(lua_State *) { return 0; }

const char *const removed[] = {"execute", "exit",    "remove",   "rename",  "tmpname",
                               "writeto", "appendto", "openfile", "readfrom", "read",
                               "debug",   "setlocale", "dofile",  "date",     "clock"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 1; // print and write go nowhere
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > kMaxInput) return 0;
  lua_State *L = lua_open(0);
  lua_baselibopen(L);
  lua_iolibopen(L);
  lua_mathlibopen(L);
  for (const char *name : removed) {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }
  lua_register(L, "_ALERT", quiet);
  steps = 0;
  lua_setcallhook(L, bound);
  lua_setlinehook(L, bound);
  lua_dobuffer(L, reinterpret_cast<const char *>(data), size, "=fuzz");
  lua_close(L);
  return 0;
}
