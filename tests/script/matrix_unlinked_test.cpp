/* Without the dense library, products, factorizations and solves check
 * their operands and then report the library missing, each in its own
 * words. */
#include "matrix_lua.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "lua_test_support.h"

namespace {

TEST(MatrixUnlinked, EachOperationReportsTheMissingLibraryAfterItsChecks)
{
    TestInterpreter t;
    lua_matrix_register(t.L);
    /* No operation makes pivots here; P gets some by hand, so that a solve
     * passes its factorization step. */
    lua_matrix_t P = lua_matrix_create(2, 2);
    P->ipiv = (int *)std::calloc(2, sizeof(int));
    P->ipiv[0] = 1;
    P->ipiv[1] = 2;
    lua_matrix_push(t.L, P);
    lua_setglobal(t.L, "P");
    struct {
        const char *chunk;
        const char *error;
    } cases[] = {
        {"X = matrix(2, 3) * matrix(2)", "Nonconformal matrices"},
        {"X = matrix(2, 3) * matrix(3, 2)", "Dense linear algebra routines not linked\n"},
        {"matrix(2, 3).factor()", "Matrix must be square"},
        {"matrix(2, 2).factor()", "Dense linear algebra not linked\n"},
        {"X = matrix(2, 2).solve(matrix(3))", "Dense linear algebra not linked\n"},
        {"X = P.solve(matrix(3))", "Dimension mismatch"},
        {"X = P.solve(matrix(2))", "Dense linear algebra libraries not linked\n"},
    };
    for (const auto &c : cases) {
        TestInterpreter::last_error.clear();
        EXPECT_NE(lua_dostring(t.L, c.chunk), 0) << c.chunk;
        EXPECT_EQ(TestInterpreter::last_error, c.error) << c.chunk;
    }
    EXPECT_EQ(P->ipiv[1], 2);
}

} // namespace
