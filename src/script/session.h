/*
 * One kavlo session: an interpreter with every script function and type of
 * the system, a memory pool holding the module search manager, and a model
 * registry filled with the test and the standard models. The program, the
 * netlist fuzz harness and the benchmarks all start their interpreter here,
 * so that they run scripts in the same surroundings.
 *
 * The interpreter's registry holds the search manager and the session, and
 * nel_load reads both from there: several sessions may live side by side.
 */
#ifndef SESSION_H
#define SESSION_H

#include "lua.h"
#include "modelmgr.h"

typedef struct session_struct *session_t;

/* Called once during start-up, when the registry and the search manager
 * exist and nothing is registered yet; the program shows its banner
 * there. May be null. */
typedef void (*session_hook_t)(void);

/* Creates the session. Start-up order: interpreter, pool, registry, search
 * manager, started, test models, standard models, nel_load, matrix,
 * sparse handle and mesh types, use and addpath, the search manager into
 * the interpreter's registry, the base, mathematics and input/output
 * libraries, the shipped script library (searched after every other
 * directory) and last the directories of "KAVLO_LUA_PATH". */
session_t session_create(session_hook_t started);

/* Closes the interpreter, then destroys the registry and the pool (and so
 * the search manager). */
void session_destroy(session_t self);

lua_State *session_lua(session_t self);
model_mgr_t session_models(session_t self);

#endif
