// libFuzzer harness for the netlist loader and the script types: the input
// is written to a netlist file, loaded with nel_load in a session like the
// kavlo program's, and the mesh it yields is numbered, prescribed,
// assembled, printed and released, with some matrix arithmetic on the
// results. A call and line hook bounds the steps and the memory of
// the interpreter; matrix sizes are capped, and so is the number of active
// variables of a mesh whose dense tangent is assembled, so that no input
// asks for more memory than the process may have.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "lua.h"
#include "luadebug.h"
#include "session.h"

namespace {

constexpr long kMaxSteps = 50000;
constexpr int kMaxKBytes = 64 * 1024;
constexpr size_t kMaxInput = 1 << 20;
constexpr double kMaxSize = 256;

long steps;
lua_CFunction matrix_create;
char netlist[64];

void bound(lua_State *L, lua_Debug *) {
  if (++steps >= kMaxSteps || lua_getgccount(L) > kMaxKBytes) lua_error(L, NULL);
}

int quiet(lua_State *) { return 0; }

void remove_netlist() { remove(netlist); }

int mesh_ref;

// The loaded mesh's own free method.
int release_mesh(lua_State *L) {
  lua_getref(L, mesh_ref);
  lua_pushstring(L, "free");
  lua_gettable(L, -2);
  lua_rawcall(L, 0, 0);
  return 0;
}

// matrix(...) with every numeric size argument capped.
int bounded_matrix(lua_State *L) {
  for (int i = 1; i <= lua_gettop(L); ++i)
    if (lua_isnumber(L, i) && lua_tonumber(L, i) > kMaxSize) lua_error(L, "Size out of bounds");
  return matrix_create(L);
}

const char *const removed[] = {"execute", "exit",    "remove",   "rename",  "tmpname",
                               "writeto", "appendto", "openfile", "readfrom", "read",
                               "debug",   "setlocale", "dofile",  "date",     "clock"};

// Each step runs on its own, so that one failing leaves the next to run.
const char *const driver[] = {
    "m.print()",
    "m.vars()",
    "m.bc()",
    "print(m.nvars, m.nactive)",
    "if m.nactive <= 1000 then R, dR = m.R() end",
    "R.print() dR.print()",
    "x = matrix(m.nactive) x[1] = 0.25 R2, dR2 = m.R(x)",
    "m.draw(x)",
    "y = R + R - (-R) y.print() y.free()",
    "w = dR * R",
    "F = dR.clone() print(F.m, F.n, F[1], R[1], dR[1][1])",
    "F.factor() z = F.solve(R)",
    "S = dR.slice(1, 2, 1, 2) S.print() S.free()",
    "R.free() dR.free() F.free() x.free()",
    "m.free()",
    "m.vars()",
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 1; // print and mesh output go nowhere
  snprintf(netlist, sizeof netlist, "/tmp/kavlo_fuzz_%ld.net", static_cast<long>(getpid()));
  atexit(remove_netlist);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > kMaxInput) return 0;
  FILE *f = fopen(netlist, "wb");
  if (f == NULL) return 0;
  fwrite(data, 1, size, f);
  fclose(f);

  session_t session = session_create(NULL);
  lua_State *L = session_lua(session);
  for (const char *name : removed) {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }
  lua_getglobal(L, "matrix");
  matrix_create = lua_tocfunction(L, -1);
  lua_pop(L, 1);
  lua_register(L, "matrix", bounded_matrix);
  lua_register(L, "_ALERT", quiet);
  lua_pushstring(L, netlist);
  lua_setglobal(L, "FILE");
  lua_setcallhook(L, bound);
  lua_setlinehook(L, bound);

  steps = 0;
  // The netlist may leave tag methods that turn "m = ..." into something
  // else; the mesh is stored raw and kept, so that it is released below
  // whatever the steps find in the globals.
  if (lua_dostring(L, "rawset(globals(), 'm', nel_load(FILE))") == 0) {
    lua_getglobals(L);
    lua_pushstring(L, "m");
    lua_rawget(L, -2);
    mesh_ref = lua_ref(L, 1);
    lua_pop(L, 1);
    for (const char *chunk : driver) {
      steps = 0;
      lua_dostring(L, chunk);
    }
    steps = 0;
    lua_pushcfunction(L, release_mesh);
    lua_call(L, 0, 0);  // fails harmlessly when a step has freed it
    lua_unref(L, mesh_ref);
  }
  session_destroy(session);
  return 0;
}
