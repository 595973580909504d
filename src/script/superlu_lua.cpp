#include "superlu_lua.h"

#include "script_util.h"

static int lua_superlu_tag;

void lua_superlu_register(lua_State *L)
{
    lua_superlu_tag = lua_newtag(L);
}

void lua_superlu_push(lua_State *L, superlu_t matrix)
{
    lua_pushusertag(L, matrix, lua_superlu_tag);
}

superlu_t lua_superlu_get(lua_State *L, int index)
{
    script_check_index(L, index);
    if (lua_tag(L, index) != lua_superlu_tag)
        lua_error(L, "Variable is not a SuperLU matrix");
    return (superlu_t)lua_touserdata(L, index);
}
