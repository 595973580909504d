/*
 * Lets scripts multiply, solve with, test and free a compressed-column matrix. A handle is a
 * userdata that points to a small record, and the record points to the matrix. Reading a member
 * goes through the gettable method, which returns a number or a closure bound to the handle; the
 * closure finds the handle again on top of its arguments. Each operation fetches the matrix
 * through the same check of tag and record, so a freed one is refused there.
 */
#include "sparse_lua.h"

#include <memory>
#include <string>
#include <vector>

#include "linalg.h"
#include "matrix_lua.h"
#include "script_util.h"

/* What a script's handle points to; matrix is null once freed. */
struct sparse_ref {
    assemble_csc_t *matrix;
};

/* Every record made, kept until the process ends. */
static std::vector<std::unique_ptr<sparse_ref>> &all_refs()
{
    // The table is allocated and never deleted, so handles still find their records while static
    // objects are destroyed at exit.
    static auto *refs = new std::vector<std::unique_ptr<sparse_ref>>();
    return *refs;
}

static int lua_sparse_mul(lua_State *L);
static int lua_sparse_gettable(lua_State *L);

static const char TAG_KEY[] = "KAVLO sparse matrix tag";

/* The tag of sparse matrices in L, 0 before the first. It is made with
 * the interpreter's first sparse matrix, not at start-up: a tag made there
 * would shift every tag that a script makes. */
static int sparse_tag(lua_State *L, bool make)
{
    lua_getregistry(L);
    lua_pushstring(L, TAG_KEY);
    lua_rawget(L, -2);
    // A missing entry reads as nil and gives 0, which stands for no tag yet.
    int tag = lua_isnumber(L, -1) ? (int)lua_tonumber(L, -1) : 0;
    lua_pop(L, 1);
    if (tag == 0 && make) {
        tag = lua_newtag(L);
        lua_pushcfunction(L, lua_sparse_gettable);
        lua_settagmethod(L, tag, "gettable");
        lua_pushcfunction(L, lua_sparse_mul);
        lua_settagmethod(L, tag, "mul");
        // Storing the tag in this interpreter's registry keeps interpreters apart, as each numbers
        // its own tags.
        lua_pushstring(L, TAG_KEY);
        lua_pushnumber(L, tag);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    return tag;
}

void lua_sparse_push(lua_State *L, assemble_csc_t *A)
{
    int tag = sparse_tag(L, true);
    all_refs().push_back(std::make_unique<sparse_ref>(sparse_ref{A}));
    lua_pushusertag(L, all_refs().back().get(), tag);
}

static sparse_ref *ref_at(lua_State *L, int index)
{
    script_check_index(L, index);
    // Looking up must not make the tag: without one, this interpreter has no sparse handle and the
    // value is refused.
    int tag = sparse_tag(L, false);
    if (tag == 0 || lua_tag(L, index) != tag)
        lua_error(L, "Variable is not a sparse matrix");
    auto *ref = (sparse_ref *)lua_touserdata(L, index);
    if (ref->matrix == nullptr)
        lua_error(L, "Sparse matrix has been freed");
    return ref;
}

static const assemble_csc_t *solver_matrix(lua_State *L)
{
    if (const char *missing = linalg_superlu_missing())
        lua_error(L, missing);
    // The bound handle is the closure's upvalue, which Lua pushes after the arguments: for
    // S.solve(B), B is at 1 and the handle at 2, hence -1 here and a count of 2 in the solve
    // method.
    return ref_at(L, -1)->matrix;
}

/* S * X, the "mul" event: S at 1, X at 2. */
static int lua_sparse_mul(lua_State *L)
{
    const assemble_csc_t *S = ref_at(L, 1)->matrix;
    lua_matrix_t X = lua_matrix_get(L, 2);
    if (X->m != S->n)
        lua_error(L, "Nonconformal matrices");
    lua_matrix_t Y = lua_matrix_alloc(L, S->n, X->n);
    // Works by columns: entry p of column j adds its value times x[j] to the row it names. The
    // sums build up in Y, which must therefore start at zero.
    for (int q = 0; q < X->n; ++q) {
        const double *x = X->data + (size_t)q * X->ld;
        double *y = Y->data + (size_t)q * Y->ld;
        for (int j = 0; j < S->n; ++j)
            for (int p = S->colptr[j]; p < S->colptr[j + 1]; ++p)
                y[S->rowind[p]] += S->values[p] * x[j];
    }
    lua_settop(L, 0);
    lua_matrix_push(L, Y);
    return 1;
}

/* The place of each row and column among those that hold a nonzero
 * entry, -1 for the others; the count of those kept in *kept. */
static std::vector<int> nonzero_places(const assemble_csc_t *S, int *kept)
{
    std::vector<char> used(S->n, 0);
    for (int j = 0; j < S->n; ++j)
        for (int p = S->colptr[j]; p < S->colptr[j + 1]; ++p)
            if (S->values[p] != 0.0)
                used[j] = used[S->rowind[p]] = 1;
    std::vector<int> place(S->n, -1);
    *kept = 0;
    for (int j = 0; j < S->n; ++j)
        if (used[j])
            place[j] = (*kept)++;
    return place;
}

static int lua_sparse_solve(lua_State *L)
{
    const assemble_csc_t *S = solver_matrix(L);
    if (lua_gettop(L) != 2)
        lua_error(L, "Wrong number of arguments");
    lua_matrix_t B = lua_matrix_get(L, 1);
    if (B->m != S->n)
        lua_error(L, "Dimension mismatch");
    int n = 0;
    // cp starts with the 0 that opens the first column; each kept column then appends its end, so
    // cp gets n + 1 entries.
    std::vector<int> place = nonzero_places(S, &n), cp(1, 0), ri;
    std::vector<double> v;
    for (int j = 0; j < S->n; ++j) {
        if (place[j] < 0)
            continue;
        // In a kept column, a row without a place can only belong to a stored zero. Stored zeros
        // between kept rows and columns are copied along.
        for (int p = S->colptr[j]; p < S->colptr[j + 1]; ++p)
            if (place[S->rowind[p]] >= 0) {
                ri.push_back(place[S->rowind[p]]);
                v.push_back(S->values[p]);
            }
        cp.push_back((int)ri.size());
    }
    int zero = -1;
    superlu_t F = linalg_superlu_factor(n, (int)v.size(), cp.data(), ri.data(), v.data(), &zero);
    if (F == nullptr) {
        int column = 0;
        // The solver reports a column of the reduced matrix; the search turns it back into one of
        // S. With places 0, -1, 1 and zero equal to 1 it stops at 2, and the message says column
        // 3.
        while (place[column] != zero)
            ++column;
        lua_error(L, ("Sparse matrix is singular: zero pivot in column " +
                      std::to_string(column + 1)).c_str());
    }
    std::vector<double> y((size_t)n * B->n);
    for (int q = 0; q < B->n; ++q)
        for (int i = 0; i < S->n; ++i)
            if (place[i] >= 0)
                y[(size_t)q * n + place[i]] = B->data[(size_t)q * B->ld + i];
    linalg_superlu_solve(F, B->n, y.data(), n);
    linalg_superlu_free(F);
    lua_matrix_t X = lua_matrix_alloc(L, S->n, B->n);
    for (int q = 0; q < B->n; ++q)
        for (int i = 0; i < S->n; ++i)
            if (place[i] >= 0)
                X->data[(size_t)q * X->ld + i] = y[(size_t)q * n + place[i]];
    lua_settop(L, 0);
    lua_matrix_push(L, X);
    return 1;
}

static int lua_sparse_definite(lua_State *L)
{
    const assemble_csc_t *S = solver_matrix(L);
    if (lua_gettop(L) != 1)
        lua_error(L, "Too many arguments");
    // The test takes S whole, without the reduction that solve makes.
    int definite = linalg_superlu_definite(S->n, S->nnz, S->colptr, S->rowind, S->values);
    lua_settop(L, 0);
    if (definite)
        lua_pushnumber(L, 1);
    else
        lua_pushnil(L);
    return 1;
}

static int lua_sparse_free(lua_State *L)
{
    sparse_ref *ref = ref_at(L, -1);
    if (lua_gettop(L) != 1)
        lua_error(L, "Too many arguments");
    assembler_csc_free(ref->matrix);
    // Other copies of the handle share this record, so clearing it makes them all report a freed
    // matrix.
    ref->matrix = nullptr;
    lua_settop(L, 0);
    return 0;
}

/* The "gettable" method: the handle at 1, the key at 2. */
static int lua_sparse_gettable(lua_State *L)
{
    const assemble_csc_t *S = ref_at(L, 1)->matrix;
    if (script_string_is(L, 2, "n"))
        return script_return_number(L, S->n);
    if (script_string_is(L, 2, "nnz"))
        return script_return_number(L, S->nnz);
    lua_CFunction method = script_string_is(L, 2, "solve")      ? lua_sparse_solve
                           : script_string_is(L, 2, "definite") ? lua_sparse_definite
                           : script_string_is(L, 2, "free")     ? lua_sparse_free
                                                                 : nullptr;
    // An unknown key leaves method null, which becomes a script error.
    return script_return_method(L, method);
}
