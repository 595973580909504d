/*
 * Solves a dense symmetric eigenproblem after eliminating the variables without mass. lua_eig
 * sorts the variables into two groups, copies the submatrices with take, reduces the stiffness to
 * the group with mass, solves there and recovers the rest from the result. The linalg routines
 * overwrite their arguments, so they work on these copies and the script's K and M stay unchanged.
 * Their error messages become script errors through check.
 */
#include "eigen_lua.h"

#include <vector>

#include "linalg.h"
#include "matrix_lua.h"

namespace {

/* A compact column-major n x m block. */
struct block {
    int m, n;
    std::vector<double> a;
    block(int rows, int cols) : m(rows), n(cols), a((size_t)rows * cols, 0.0) {}
    double &operator()(int i, int j) { return a[(size_t)j * m + i]; }
};

} // namespace

/* The rows and columns of A listed in rows and cols. */
static block take(lua_matrix_t A, const std::vector<int> &rows, const std::vector<int> &cols)
{
    block b((int)rows.size(), (int)cols.size());
    for (int j = 0; j < b.n; ++j)
        for (int i = 0; i < b.m; ++i)
            b(i, j) = A->data[(size_t)cols[j] * A->ld + rows[i]];
    return b;
}

// The routines return null on success and otherwise a message, which is raised as it is.
static void check(lua_State *L, const char *missing)
{
    if (missing != nullptr)
        lua_error(L, missing);
}

/* C = A B. */
static block product(lua_State *L, block &A, block &B)
{
    block C(A.m, B.n);
    check(L, linalg_gemm(A.m, B.n, A.n, A.a.data(), A.m, B.a.data(), B.m, C.a.data(), C.m));
    return C;
}

/* X = A^-1 B, A square. */
static block solve(lua_State *L, block A, block B)
{
    // A and B are copies: the factors replace A, and the solution replaces B, which is returned.
    std::vector<int> ipiv(A.n);
    int zero = 0;
    check(L, linalg_lu_factor(A.n, A.a.data(), A.m, ipiv.data(), &zero));
    if (zero != 0)
        lua_error(L, "Variables without mass have a singular stiffness");
    check(L, linalg_lu_solve(A.n, B.n, A.a.data(), A.m, ipiv.data(), B.a.data(), B.m));
    return B;
}

/* Eigenvalues into w, A's eigenvectors over A. */
static void generalized(lua_State *L, block &A, block &B, std::vector<double> &w)
{
    int failed = 0;
    w.assign(A.n, 0.0);
    check(L, linalg_sygv(A.n, A.a.data(), A.m, B.a.data(), B.m, w.data(), &failed));
    if (failed)
        lua_error(L, "Mass matrix is not positive definite");
}

// The test is exact, so a tiny entry counts as mass. Looking at rows is enough because M is
// symmetric.
static bool zero_row(lua_matrix_t M, int i)
{
    for (int j = 0; j < M->n; ++j)
        if (M->data[(size_t)j * M->ld + i] != 0.0)
            return false;
    return true;
}

static int lua_eig(lua_State *L)
{
    int top = lua_gettop(L);
    if (top < 1 || top > 2)
        lua_error(L, "Wrong number of arguments");
    lua_matrix_t K = lua_matrix_get(L, 1);
    lua_matrix_t M = top == 2 ? lua_matrix_get(L, 2) : nullptr;
    const int n = K->n;
    if (K->m != n)
        lua_error(L, "Matrix must be square");
    if (M != nullptr && (M->m != n || M->n != n))
        lua_error(L, "Dimension mismatch");
    // Both groups keep ascending order and hold row indices of K; without M every variable goes to
    // mass.
    std::vector<int> all, mass, massless;
    for (int i = 0; i < n; ++i) {
        all.push_back(i);
        (M == nullptr || !zero_row(M, i) ? mass : massless).push_back(i);
    }
    block Kpp = take(K, mass, mass), Mpp(Kpp.m, Kpp.n);
    for (int i = 0; i < Mpp.n; ++i)
        Mpp(i, i) = 1;
    if (M != nullptr)
        Mpp = take(M, mass, mass);
    /* Static condensation: K_zz z_z = -K_zp z_p on the massless rows. */
    block X(0, Kpp.n);
    if (!massless.empty()) {
        // X = K_zz^-1 K_zp, so z_z = -X z_p. Putting this into the other rows leaves K_pp - K_pz
        // X. For K = [2 -1; -1 1] and M = diag(1, 0), X is -1 and the reduced stiffness 2 - 1 = 1,
        // so lambda is 1 and both variables move equally.
        X = solve(L, take(K, massless, massless), take(K, massless, mass));
        block Kpz = take(K, mass, massless);
        block KX = product(L, Kpz, X);
        for (size_t p = 0; p < Kpp.a.size(); ++p)
            Kpp.a[p] -= KX.a[p];
    }
    std::vector<double> w;
    generalized(L, Kpp, Mpp, w);
    // Kpp holds the eigenvectors from here on, so this product must follow generalized. With no
    // massless variables X has no rows, Zz is empty and the second loop below does not run.
    block Zz = product(L, X, Kpp);
    lua_matrix_t lambda = lua_matrix_create((int)mass.size(), 1);
    lua_matrix_t Z = lua_matrix_create(n, (int)mass.size());
    for (int j = 0; j < (int)mass.size(); ++j) {
        lambda->data[j] = w[j];
        // Puts the rows back in their original places: with mass = {0, 2} and massless = {1}, rows
        // 0 and 1 of Kpp become rows 0 and 2 of Z, and row 0 of -Zz becomes row 1.
        for (int i = 0; i < (int)mass.size(); ++i)
            Z->data[(size_t)j * n + mass[i]] = Kpp(i, j);
        for (int i = 0; i < (int)massless.size(); ++i)
            Z->data[(size_t)j * n + massless[i]] = -Zz(i, j);
    }
    // The arguments are dropped only now that K and M are no longer read; lambda then lies below
    // Z, which makes it the first result.
    lua_settop(L, 0);
    lua_matrix_push(L, lambda);
    lua_matrix_push(L, Z);
    return 2;
}

void lua_eigen_register(lua_State *L)
{
    lua_register(L, "eig", lua_eig);
}
