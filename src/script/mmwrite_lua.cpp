/*
 * Gives scripts a way to write matrices to files. The global mmwrite checks its arguments and
 * hands a dense matrix to a shared helper that opens, writes and closes; the compressed-column
 * writer goes through the same helper, so both report failures alike.
 */
#include "mmwrite_lua.h"

#include <cstdio>
#include <functional>

#include "matrix_lua.h"
#include "mmwrite.h"

/* Opens name, writes through write and closes, raising a script error
 * when any step fails. */
static void write_file(lua_State *L, const char *name, const std::function<int(FILE *)> &write)
{
    FILE *fp = std::fopen(name, "w");
    if (fp == NULL)
        lua_error(L, "Cannot open file");
    int status = write(fp);
    // fclose comes first in the test, so the stream is closed even when writing failed, and
    // buffered data that cannot be flushed counts as an error.
    if (std::fclose(fp) != 0 || status != 0)
        lua_error(L, "Error writing file");
}

void lua_mmwrite_csc(lua_State *L, const char *name, const assemble_csc_t *A)
{
    write_file(L, name, [A](FILE *fp) { return mmwrite_csc(fp, A); });
}

/* mmwrite(name, A) */
static int lua_mmwrite(lua_State *L)
{
    if (lua_gettop(L) != 2)
        lua_error(L, "Wrong number of arguments");
    if (lua_type(L, 1) != LUA_TSTRING)
        lua_error(L, "File name must be a string");
    lua_matrix_t A = lua_matrix_get(L, 2);
    write_file(L, lua_tostring(L, 1),
               [A](FILE *fp) { return mmwrite_dense(fp, A->m, A->n, A->ld, A->data); });
    lua_settop(L, 0);
    return 0;
}

void lua_mmwrite_register(lua_State *L)
{
    lua_register(L, "mmwrite", lua_mmwrite);
}
