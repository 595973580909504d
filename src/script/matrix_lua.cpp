#include "matrix_lua.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "kassert.h"
#include "linalg.h"
#include "script_util.h"

static int lua_matrix_tag;

/*
 * Tracking of live matrices. A view is tied to the owning matrix whose
 * storage it reads; freeing the owner marks its views stale. The tables
 * are allocated once and never released, so matrices that a script never
 * frees remain reachable until the process ends.
 */
/* What a script's handle points to: matrix is null once freed. A record
 * is never reused, so a stale handle stays freed whatever is allocated
 * later, even at the freed matrix's address. */
struct matrix_handle {
    lua_matrix_t matrix;
};
static std::deque<matrix_handle> &handles()
{
    static auto *all = new std::deque<matrix_handle>();
    return *all;
}

struct matrix_track {
    lua_matrix_t owner;     /* the matrix whose storage this one reads */
    bool stale;             /* a view whose owner was freed */
    unsigned long serial;   /* tells a record from a later one at its address */
    matrix_handle *handle;  /* what scripts hold */
};
static unsigned long matrix_serial;
static std::unordered_map<lua_matrix_t, matrix_track> &live_matrices()
{
    static auto *live = new std::unordered_map<lua_matrix_t, matrix_track>();
    return *live;
}
static std::unordered_map<lua_matrix_t, std::unordered_set<lua_matrix_t>> &owner_views()
{
    static auto *views = new std::unordered_map<lua_matrix_t, std::unordered_set<lua_matrix_t>>();
    return *views;
}

static void *checked_calloc(size_t count, size_t size)
{
    void *p = std::calloc(count == 0 ? 1 : count, size);
    KASSERT(p != NULL);
    return p;
}

static lua_matrix_t matrix_record(void)
{
    return (lua_matrix_t)checked_calloc(1, sizeof(struct lua_matrix_struct));
}

static void track(lua_matrix_t self, lua_matrix_t owner)
{
    handles().push_back(matrix_handle{self});
    live_matrices()[self] = matrix_track{owner, false, ++matrix_serial, &handles().back()};
}

/* A new zero m x n matrix, or null when its storage cannot be allocated
 * or its byte count cannot be represented. */
static lua_matrix_t try_create(int m, int n)
{
    size_t bytes;
    if (m < 0 || n < 0 || __builtin_mul_overflow((size_t)m, (size_t)n, &bytes) ||
        __builtin_mul_overflow(bytes, sizeof(double), &bytes))
        return NULL;
    double *data = (double *)std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (data == NULL)
        return NULL;
    lua_matrix_t self = matrix_record();
    self->owns_data = 1;
    self->m = m;
    self->n = n;
    self->ld = m;
    self->data = data;
    track(self, self);
    return self;
}

lua_matrix_t lua_matrix_create(int m, int n)
{
    lua_matrix_t self = try_create(m, n);
    KASSERT(self != NULL);
    return self;
}

lua_matrix_t lua_matrix_alloc(lua_State *L, int m, int n)
{
    lua_matrix_t self = try_create(m, n);
    if (self == NULL) {
        char text[80];
        std::snprintf(text, sizeof text, "Not enough memory for a %d x %d matrix", m, n);
        lua_error(L, text);
    }
    return self;
}

lua_matrix_t lua_matrix_slice(lua_matrix_t A, int i1, int i2, int j1, int j2)
{
    lua_matrix_t self = matrix_record();
    self->m = i2 - i1 + 1;
    self->n = j2 - j1 + 1;
    self->ld = A->ld;
    self->data = A->data + (ptrdiff_t)(j1 - 1) * A->ld + (i1 - 1);
    auto parent = live_matrices().find(A);
    lua_matrix_t owner = parent != live_matrices().end() ? parent->second.owner : A;
    track(self, owner);
    owner_views()[owner].insert(self);
    return self;
}

void lua_matrix_destroy(lua_matrix_t self)
{
    auto track = live_matrices().find(self);
    if (track != live_matrices().end()) {
        lua_matrix_t owner = track->second.owner;
        if (owner == self) {
            auto views = owner_views().find(self);
            if (views != owner_views().end()) {
                for (lua_matrix_t view : views->second)
                    live_matrices()[view].stale = true;
                owner_views().erase(views);
            }
        } else {
            auto views = owner_views().find(owner);
            if (views != owner_views().end())
                views->second.erase(self);
        }
        track->second.handle->matrix = NULL;
        live_matrices().erase(track);
    }
    std::free(self->ipiv);
    if (self->owns_data)
        std::free(self->data);
    std::free(self);
}

void lua_matrix_push(lua_State *L, lua_matrix_t matrix)
{
    auto track = live_matrices().find(matrix);
    KASSERT(track != live_matrices().end());
    lua_pushusertag(L, track->second.handle, lua_matrix_tag);
}

/* The tracking record of A, or a script error when A is gone. A stale
 * view passes only when stale_ok is set: it may still be freed, but its
 * entries are gone. */
static const matrix_track &live_track(lua_State *L, lua_matrix_t A, bool stale_ok)
{
    auto track = live_matrices().find(A);
    if (track == live_matrices().end())
        lua_error(L, "Matrix has been freed");
    if (track->second.stale && !stale_ok)
        lua_error(L, "Matrix view outlived its parent");
    return track->second;
}

static lua_matrix_t matrix_at(lua_State *L, int index, bool stale_ok)
{
    script_check_index(L, index);
    if (lua_tag(L, index) != lua_matrix_tag)
        lua_error(L, "Variable is not a matrix");
    lua_matrix_t A = ((matrix_handle *)lua_touserdata(L, index))->matrix;
    if (A == NULL)
        lua_error(L, "Matrix has been freed");
    live_track(L, A, stale_ok);
    return A;
}

lua_matrix_t lua_matrix_get(lua_State *L, int index)
{
    return matrix_at(L, index, false);
}

static double *entry(lua_matrix_t A, int i, int j)
{
    return A->data + (ptrdiff_t)(j - 1) * A->ld + (i - 1);
}

static int return_matrix(lua_State *L, lua_matrix_t A)
{
    lua_settop(L, 0);
    lua_matrix_push(L, A);
    return 1;
}

/* Constructor: matrix([m [, n]] [, initializer]) in any order. */
static int lua_matrix(lua_State *L)
{
    int top = lua_gettop(L);
    int m = 0, n = 0, nsizes = 0, init = 0;
    for (int i = 1; i <= top; ++i) {
        if (lua_isnumber(L, i)) {
            double size = lua_tonumber(L, i);
            int k = script_number_to_int(size);
            /* Past the int range (1/0 among them) truncation would pin k at INT_MAX. */
            if (k < 1 || size >= (double)INT_MAX + 1.0)
                lua_error(L, "Size out of bounds");
            if (nsizes == 2)
                lua_error(L, "Too many size parameters");
            (nsizes++ == 0 ? m : n) = k;
        } else if (lua_istable(L, i)) {
            if (init)
                lua_error(L, "Too many initializers");
            init = i;
        }
    }
    int len = init ? lua_getn(L, init) : 0;
    if (nsizes == 0 && init) {
        /* A field "n" may give a negative length, which is as empty as 0. */
        if (len < 1)
            lua_error(L, "Insufficient initializer entries");
        m = len;
    }
    if (nsizes < 2)
        n = 1;
    if (init && (long long)len > (long long)m * n)
        lua_error(L, "Initializer too large");
    lua_matrix_t A = lua_matrix_alloc(L, m, n);
    if (init) {
        for (int k = 1; k <= len; ++k) {
            lua_rawgeti(L, init, k);
            if (lua_isnumber(L, -1))
                *entry(A, (k - 1) / n + 1, (k - 1) % n + 1) = lua_tonumber(L, -1);
            lua_pop(L, 1);
        }
    }
    return return_matrix(L, A);
}

static int lua_matrix_call(lua_State *L)
{
    int top = lua_gettop(L);
    lua_matrix_t A = lua_matrix_get(L, 1);
    if (top != 2 && top != 3)
        lua_error(L, "Wrong number of arguments");
    if (!lua_isnumber(L, 2) || (top == 3 && !lua_isnumber(L, 3)))
        lua_error(L, "Index must be a number");
    int i = script_number_to_int(lua_tonumber(L, 2));
    int j = top == 3 ? script_number_to_int(lua_tonumber(L, 3)) : 1;
    if (i < 1 || i > A->m || j < 1 || j > A->n)
        lua_error(L, "Index out of range");
    return script_return_number(L, *entry(A, i, j));
}

/* Column-major position k of A, or an error when k is outside A. */
static double *linear_entry(lua_State *L, lua_matrix_t A, int k)
{
    if (k < 1 || (long long)k > (long long)A->m * A->n)
        lua_error(L, "Index out of range");
    return entry(A, (k - 1) % A->m + 1, (k - 1) / A->m + 1);
}

static int lua_matrix_print(lua_State *L)
{
    if (lua_gettop(L) != 1)
        lua_error(L, "Wrong number of arguments");
    print_matrix(L, lua_matrix_get(L, -1));
    lua_settop(L, 0);
    return 0;
}

static int lua_matrix_free(lua_State *L)
{
    if (lua_gettop(L) != 1)
        lua_error(L, "Too many arguments");
    lua_matrix_destroy(matrix_at(L, -1, true));
    lua_settop(L, 0);
    return 0;
}

/* A new owning copy of A's entries, compact, without pivots. */
static lua_matrix_t copy_entries(lua_State *L, lua_matrix_t A)
{
    lua_matrix_t B = lua_matrix_alloc(L, A->m, A->n);
    for (int j = 1; j <= A->n; ++j)
        std::memcpy(entry(B, 1, j), entry(A, 1, j), (size_t)A->m * sizeof(double));
    return B;
}

/* Raises text, releasing first the result that was being made, if any. */
static void fail(lua_State *L, const char *text, lua_matrix_t result)
{
    if (result != NULL)
        lua_matrix_destroy(result);
    lua_error(L, text);
}

/* A change of A's entries makes stale the factorization of every matrix
 * that reads the same storage: the owner and all of its views, since a
 * view may overlap any of them. */
static void drop_pivots(lua_matrix_t A)
{
    auto track = live_matrices().find(A);
    lua_matrix_t owner = track != live_matrices().end() ? track->second.owner : A;
    auto views = owner_views().find(owner);
    if (views != owner_views().end())
        for (lua_matrix_t view : views->second) {
            std::free(view->ipiv);
            view->ipiv = NULL;
        }
    std::free(owner->ipiv);
    owner->ipiv = NULL;
}

/* LU with partial pivoting in place; the pivots are recorded only when
 * the factors can be used for a solve. A failure releases result. */
static void factor(lua_State *L, lua_matrix_t A, lua_matrix_t result)
{
    if (A->m != A->n)
        fail(L, "Matrix must be square", result);
    int *ipiv = (int *)checked_calloc((size_t)A->n, sizeof(int));
    int zero_pivot = 0;
    const char *missing = linalg_lu_factor(A->n, A->data, A->ld, ipiv, &zero_pivot);
    if (missing == NULL)
        drop_pivots(A);
    if (missing != NULL || zero_pivot != 0) {
        std::free(ipiv);
        char text[64];
        if (missing == NULL)
            std::snprintf(text, sizeof text, "Matrix is singular (zero pivot at row %d)",
                          zero_pivot);
        fail(L, missing != NULL ? missing : text, result);
    }
    A->ipiv = ipiv;
}

static int lua_matrix_factor(lua_State *L)
{
    factor(L, lua_matrix_get(L, -1), NULL);
    lua_settop(L, 0);
    return 0;
}

/* X with A X = B, column by column; B itself is left as it is. */
static int lua_matrix_solve(lua_State *L)
{
    if (lua_gettop(L) != 2)
        lua_error(L, "Wrong number of arguments");
    lua_matrix_t A = lua_matrix_get(L, -1);
    if (lua_tag(L, 1) != lua_matrix_tag)
        lua_error(L, "Argument must be a matrix");
    lua_matrix_t B = lua_matrix_get(L, 1);
    /* B is copied before A is factored: B may share storage with A (A
     * itself, or views of one matrix), and the factors would overwrite it. */
    lua_matrix_t X = copy_entries(L, B);
    if (A->ipiv == NULL)
        factor(L, A, X);
    if (B->m != A->n)
        fail(L, "Dimension mismatch", X);
    const char *missing = linalg_lu_solve(A->n, X->n, A->data, A->ld, A->ipiv, X->data, X->ld);
    if (missing != NULL)
        fail(L, missing, X);
    return return_matrix(L, X);
}

static int lua_matrix_clone(lua_State *L)
{
    if (lua_gettop(L) != 1)
        lua_error(L, "Too many arguments");
    lua_matrix_t A = lua_matrix_get(L, -1);
    lua_matrix_t B = copy_entries(L, A);
    if (A->ipiv != NULL) {
        B->ipiv = (int *)checked_calloc((size_t)A->m, sizeof(int));
        std::memcpy(B->ipiv, A->ipiv, (size_t)A->m * sizeof(int));
    }
    return return_matrix(L, B);
}

static int lua_matrix_slice_method(lua_State *L)
{
    int nargs = lua_gettop(L) - 1;
    lua_matrix_t A = lua_matrix_get(L, -1);
    if (nargs != 2 && nargs != 4)
        lua_error(L, "Wrong number of arguments");
    int sub[4] = {0, 0, 1, 1};
    for (int k = 0; k < nargs; ++k) {
        if (!lua_isnumber(L, k + 1))
            lua_error(L, "Subscripts must be numeric");
        sub[k] = script_number_to_int(lua_tonumber(L, k + 1));
    }
    if (!(1 <= sub[0] && sub[0] <= sub[1] && sub[1] <= A->m &&
          1 <= sub[2] && sub[2] <= sub[3] && sub[3] <= A->n))
        lua_error(L, "Bad subscripts");
    return return_matrix(L, lua_matrix_slice(A, sub[0], sub[1], sub[2], sub[3]));
}

/* Member lookup: the matrix at 1, a non-numeric string key at 2. */
static int lua_matrix_getmethod(lua_State *L, lua_matrix_t A)
{
    static const struct {
        const char *name;
        lua_CFunction fn;
    } methods[] = {
        {"print", lua_matrix_print}, {"free", lua_matrix_free},
        {"factor", lua_matrix_factor}, {"solve", lua_matrix_solve},
        {"clone", lua_matrix_clone}, {"slice", lua_matrix_slice_method},
    };
    for (const auto &method : methods) {
        if (script_string_is(L, 2, method.name)) {
            lua_settop(L, 1);
            lua_pushcclosure(L, method.fn, 1);
            return 1;
        }
    }
    if (script_string_is(L, 2, "m"))
        return script_return_number(L, A->m);
    if (script_string_is(L, 2, "n"))
        return script_return_number(L, A->n);
    lua_error(L, "Invalid method name");
    return 0;
}

static int lua_matrix_gettable(lua_State *L)
{
    bool member = lua_type(L, 2) == LUA_TSTRING && !lua_isnumber(L, 2);
    bool freeing = member && script_string_is(L, 2, "free");
    lua_matrix_t A = matrix_at(L, 1, freeing);
    if (lua_isnumber(L, 2))
        return script_return_number(L,
                                    *linear_entry(L, A, script_number_to_int(lua_tonumber(L, 2))));
    if (member)
        return lua_matrix_getmethod(L, A);
    lua_error(L, "Index must be a number");
    return 0;
}

static int lua_matrix_settable(lua_State *L)
{
    lua_matrix_t A = lua_matrix_get(L, 1);
    if (!lua_isnumber(L, 2))
        lua_error(L, "Index must be a number");
    if (!lua_isnumber(L, 3))
        lua_error(L, "Value must be a number");
    *linear_entry(L, A, script_number_to_int(lua_tonumber(L, 2))) = lua_tonumber(L, 3);
    drop_pivots(A);
    lua_settop(L, 0);
    return 0;
}

/* Both operands of a binary operator, or "Invalid operands". */
static void operands(lua_State *L, lua_matrix_t *A, lua_matrix_t *B)
{
    if (lua_tag(L, 1) != lua_matrix_tag || lua_tag(L, 2) != lua_matrix_tag)
        lua_error(L, "Invalid operands");
    *A = lua_matrix_get(L, 1);
    *B = lua_matrix_get(L, 2);
}

/* A + sign * B, entry by entry. */
static int add_scaled(lua_State *L, double sign)
{
    lua_matrix_t A, B;
    operands(L, &A, &B);
    if (A->m != B->m || A->n != B->n)
        lua_error(L, "Noncomformal matrices");
    lua_matrix_t C = lua_matrix_alloc(L, A->m, A->n);
    for (int j = 1; j <= A->n; ++j)
        for (int i = 1; i <= A->m; ++i)
            *entry(C, i, j) = *entry(A, i, j) + sign * *entry(B, i, j);
    return return_matrix(L, C);
}

static int lua_matrix_add(lua_State *L)
{
    return add_scaled(L, 1.0);
}

static int lua_matrix_sub(lua_State *L)
{
    return add_scaled(L, -1.0);
}

static int lua_matrix_unm(lua_State *L)
{
    lua_matrix_t A = lua_matrix_get(L, 1);
    lua_matrix_t C = lua_matrix_alloc(L, A->m, A->n);
    for (int j = 1; j <= A->n; ++j)
        for (int i = 1; i <= A->m; ++i)
            *entry(C, i, j) = -*entry(A, i, j);
    return return_matrix(L, C);
}

static int lua_matrix_mul(lua_State *L)
{
    lua_matrix_t A, B;
    operands(L, &A, &B);
    if (A->n != B->m)
        lua_error(L, "Nonconformal matrices");
    lua_matrix_t C = lua_matrix_alloc(L, A->m, B->n);
    const char *missing =
        linalg_gemm(A->m, B->n, A->n, A->data, A->ld, B->data, B->ld, C->data, C->ld);
    if (missing != NULL)
        fail(L, missing, C);
    return return_matrix(L, C);
}

/* One call of the print function on top of the stack. */
static void print_line(lua_State *L, const char *line)
{
    lua_pushvalue(L, -1);
    lua_pushstring(L, line);
    lua_rawcall(L, 1, 0);
}

/* The script's print may free A, or the parent of view A, and even make a
 * new matrix at A's address; its rows are read only while A is the matrix
 * that printing began with. */
void print_matrix(lua_State *L, lua_matrix_t A)
{
    unsigned long serial = live_track(L, A, false).serial;
    struct lua_matrix_struct shape = *A;
    const int m = shape.m, n = shape.n;
    lua_getglobal(L, "print");
    for (int f = 1; f <= n; f += 6) {
        int last = f + 5 < n ? f + 5 : n;
        char line[256];
        if (n > 6) {
            std::snprintf(line, sizeof line, "  Columns %d through %d\n", f, last);
            print_line(L, line);
        }
        for (int i = 1; i <= m; ++i) {
            if (live_track(L, A, false).serial != serial)
                lua_error(L, "Matrix has been freed");
            size_t used = 0;
            for (int j = f; j <= last; ++j) {
                double d = *entry(&shape, i, j);
                int w = d == 0.0 ? std::snprintf(line + used, sizeof line - used, "            0")
                                 : std::snprintf(line + used, sizeof line - used, "  % .4e", d);
                used += (size_t)w;
            }
            print_line(L, line);
        }
        print_line(L, " ");
    }
    lua_pop(L, 1);
}

void lua_matrix_register(lua_State *L)
{
    static const struct {
        const char *event;
        lua_CFunction fn;
    } events[] = {
        {"function", lua_matrix_call}, {"gettable", lua_matrix_gettable},
        {"settable", lua_matrix_settable}, {"add", lua_matrix_add},
        {"sub", lua_matrix_sub}, {"unm", lua_matrix_unm}, {"mul", lua_matrix_mul},
    };
    lua_matrix_tag = lua_newtag(L);
    for (const auto &e : events) {
        lua_pushcfunction(L, e.fn);
        lua_settagmethod(L, lua_matrix_tag, e.event);
    }
    lua_register(L, "matrix", lua_matrix);
}
