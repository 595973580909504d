#include "superlu_lua.h"

#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "matrix_lua.h"
#include "script_util.h"

static int lua_superlu_tag;

/* What a script's handle points to; factor is null once freed. */
struct superlu_ref {
    superlu_t factor;
};

/* Every record made, kept until the process ends, and the record of each
 * live factorization. Both tables are never released, so factorizations
 * that a script never frees stay reachable. */
static std::vector<std::unique_ptr<superlu_ref>> &all_refs()
{
    static auto *refs = new std::vector<std::unique_ptr<superlu_ref>>();
    return *refs;
}

static std::unordered_map<superlu_t, superlu_ref *> &live_refs()
{
    static auto *live = new std::unordered_map<superlu_t, superlu_ref *>();
    return *live;
}

void lua_superlu_push(lua_State *L, superlu_t matrix)
{
    superlu_ref *&ref = live_refs()[matrix];
    if (ref == nullptr) {
        all_refs().push_back(std::make_unique<superlu_ref>(superlu_ref{matrix}));
        ref = all_refs().back().get();
    }
    lua_pushusertag(L, ref, lua_superlu_tag);
}

static superlu_ref *ref_at(lua_State *L, int index)
{
    script_check_index(L, index);
    if (lua_tag(L, index) != lua_superlu_tag)
        lua_error(L, "Variable is not a SuperLU matrix");
    auto *ref = (superlu_ref *)lua_touserdata(L, index);
    if (ref->factor == nullptr)
        lua_error(L, "SuperLU matrix has been freed");
    return ref;
}

superlu_t lua_superlu_get(lua_State *L, int index)
{
    return ref_at(L, index)->factor;
}

/* F.solve(B): B stays; X gets B's columns and is solved in place. */
static int lua_superlu_solve(lua_State *L)
{
    superlu_t F = lua_superlu_get(L, -1);
    if (lua_gettop(L) != 2)
        lua_error(L, "Wrong number of arguments");
    lua_matrix_t B = lua_matrix_get(L, 1);
    int n = linalg_superlu_n(F);
    if (B->m != n)
        lua_error(L, "Dimension mismatch");
    lua_matrix_t X = lua_matrix_create(n, B->n);
    for (int j = 0; j < B->n; ++j)
        std::memcpy(X->data + (size_t)j * n, B->data + (size_t)j * B->ld, sizeof(double) * n);
    linalg_superlu_solve(F, B->n, X->data, n);
    lua_settop(L, 0);
    lua_matrix_push(L, X);
    return 1;
}

static int lua_superlu_free(lua_State *L)
{
    superlu_ref *ref = ref_at(L, -1);
    if (lua_gettop(L) != 1)
        lua_error(L, "Too many arguments");
    live_refs().erase(ref->factor);
    linalg_superlu_free(ref->factor);
    ref->factor = nullptr;
    lua_settop(L, 0);
    return 0;
}

/* The "gettable" method: the handle at 1, the key at 2. */
static int lua_superlu_gettable(lua_State *L)
{
    superlu_t F = lua_superlu_get(L, 1);
    if (script_string_is(L, 2, "n"))
        return script_return_number(L, linalg_superlu_n(F));
    if (script_string_is(L, 2, "nnz"))
        return script_return_number(L, linalg_superlu_nnz(F));
    lua_CFunction method = script_string_is(L, 2, "solve")  ? lua_superlu_solve
                           : script_string_is(L, 2, "free") ? lua_superlu_free
                                                             : nullptr;
    return script_return_method(L, method);
}

void lua_superlu_register(lua_State *L)
{
    lua_superlu_tag = lua_newtag(L);
    lua_pushcfunction(L, lua_superlu_gettable);
    lua_settagmethod(L, lua_superlu_tag, "gettable");
}
