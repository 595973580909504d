// libFuzzer harness for the netlist loader and the script types: the input
// is written to a netlist file, loaded with nel_load in an interpreter set
// up like the kavlo program's, and the mesh it yields is numbered,
// prescribed, assembled, printed and released, with some matrix arithmetic
// on the results. A call and line hook bounds the steps and the memory of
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
#include "lualib.h"
#include "matrix_lua.h"
#include "mempool.h"
#include "mesh_lua.h"
#include "meshgen_lua.h"
#include "model_test.h"
#include "modelmgr.h"
#include "superlu_lua.h"
#include "uses_manager.h"
#include "uses_manager_lua.h"

namespace {

constexpr long kMaxSteps = 50000;
constexpr int kMaxKBytes = 64 * 1024;
constexpr size_t kMaxInput = 8192;
constexpr double kMaxSize = 256;

long steps;
model_mgr_t model_mgr;
uses_manager_t uses_manager;
lua_CFunction matrix_create;
char netlist[64];

void bound(lua_State *L, lua_Debug *) {
  if (++steps >= kMaxSteps || lua_getgccount(L) > kMaxKBytes) lua_error(L, NULL);
}

int quiet(lua_State *) { return 0; }

void remove_netlist() { remove(netlist); }

// matrix(...) with every numeric size argument capped.
int bounded_matrix(lua_State *L) {
  for (int i = 1; i <= lua_gettop(L); ++i)
    if (lua_isnumber(L, i) && lua_tonumber(L, i) > kMaxSize) lua_error(L, "Size out of bounds");
  return matrix_create(L);
}

// nel_load(name) as the kavlo program defines it.
int netload(lua_State *L) {
  if (lua_gettop(L) != 1 || !lua_isstring(L, 1)) lua_error(L, "Invalid argument to 'nel_load'");
  mesh_t mesh = meshgen_load(L, uses_manager, lua_tostring(L, 1), model_mgr, meshgen_error_handler);
  if (mesh == NULL) lua_error(L, "Error opening file");
  lua_settop(L, 0);
  lua_mesh_create(L, mesh);
  return 1;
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
  model_mgr = model_mgr_init();
  model_test_register(model_mgr);
  model_mgr_standard_register(model_mgr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > kMaxInput) return 0;
  FILE *f = fopen(netlist, "wb");
  if (f == NULL) return 0;
  fwrite(data, 1, size, f);
  fclose(f);

  lua_State *L = lua_open(0);
  mempool_t pool = mempool_create(4096);
  uses_manager = uses_manager_create(pool);
  lua_register(L, "nel_load", netload);
  lua_matrix_register(L);
  lua_superlu_register(L);
  lua_mesh_register(L);
  lua_usesmgrlib(L);
  lua_set_usesmgr(L, uses_manager);
  lua_baselibopen(L);
  lua_mathlibopen(L);
  lua_iolibopen(L);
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
  if (lua_dostring(L, "m = nel_load(FILE)") == 0) {
    for (const char *chunk : driver) {
      steps = 0;
      lua_dostring(L, chunk);
    }
  }
  lua_close(L);
  mempool_destroy(pool);
  return 0;
}
