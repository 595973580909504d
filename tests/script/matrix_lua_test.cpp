/*
 * Exercises the script bindings for matrices, sparse handles and meshes, from C and through script
 * chunks, and compares printed lines, matrix fields and error messages exactly. The fixture
 * registers the three bindings in a new bare interpreter for each test. A failure shows as a
 * nonzero result of lua_dostring or lua_call, and its message is then read from the static
 * last_error; several tests clear that first so an old message cannot pass for a new one. Matrices
 * made from C are destroyed by the test unless a script has already freed them.
 */
#include "matrix_lua.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lua_test_support.h"
#include "mesh_lua.h"
#include "superlu_lua.h"

/* Requests too large for the address space must fail here as they do
 * without the address sanitizer, which would otherwise stop the test. */
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

using Lines = std::vector<std::string>;

class MatrixLua : public ::testing::Test {
protected:
    void SetUp() override
    {
        lua_matrix_register(t.L);
        lua_superlu_register(t.L);
        lua_mesh_register(t.L);
    }
    Lines print(lua_matrix_t A)
    {
        // Lines of earlier calls would otherwise be returned along with those of this one.
        TestInterpreter::printed.clear();
        print_matrix(t.L, A);
        return TestInterpreter::printed;
    }
    TestInterpreter t;
};

TEST_F(MatrixLua, PrintsSixColumnBlocksWithHeaders)
{
    lua_matrix_t A = lua_matrix_create(2, 8);
    // Storage is column-major, so with two rows and counting from 0, entry (i, j) is 2 * j + i +
    // 1: column 6 holds 13 and 14, column 7 holds 15 and 16.
    for (int k = 0; k < 16; ++k)
        A->data[k] = k + 1;
    std::string row1a, row2a;
    for (int j = 0; j < 6; ++j) {
        char field[32];
        // Two blanks and the sign position come before the digits, so 1 becomes "   1.0000e+00",
        // 13 characters wide.
        std::snprintf(field, sizeof field, "  % .4e", (double)(2 * j + 1));
        row1a += field;
        std::snprintf(field, sizeof field, "  % .4e", (double)(2 * j + 2));
        row2a += field;
    }
    EXPECT_EQ(print(A), (Lines{"  Columns 1 through 6\n", row1a, row2a, " ",
                               "  Columns 7 through 8\n", "   1.3000e+01   1.5000e+01",
                               "   1.4000e+01   1.6000e+01", " "}));
    lua_matrix_destroy(A);
}

TEST_F(MatrixLua, PrintsZerosAsOneDigitAndNoHeaderUpToSixColumns)
{
    lua_matrix_t A = lua_matrix_create(3, 6);
    // Negative zero must print like any other zero, without a sign.
    A->data[0] = -0.0;
    // With three rows, index 3 is the first row of the second column and index 4 is the second row
    // of that column.
    A->data[3] = 1.5;
    A->data[4] = -2.5e-10;
    Lines lines = print(A);
    ASSERT_EQ(lines.size(), 4u);
    std::string zero = "            0";
    EXPECT_EQ(lines[0], zero + "   1.5000e+00" + zero + zero + zero + zero);
    EXPECT_EQ(lines[1], zero + "  -2.5000e-10" + zero + zero + zero + zero);
    EXPECT_EQ(lines[3], " ");
    lua_matrix_destroy(A);

    // Without rows, what remains of the output is the closing blank line.
    lua_matrix_t empty = lua_matrix_create(0, 1);
    EXPECT_EQ(print(empty), Lines{" "});
    lua_matrix_destroy(empty);
}

TEST_F(MatrixLua, ViewsShareStorageAndClonesAreCompact)
{
    lua_matrix_t A = lua_matrix_create(4, 3);
    for (int k = 0; k < 12; ++k)
        A->data[k] = k;
    // Bounds count from 1 and include both ends, so the view starts at row 2, column 2: offset 1 *
    // 4 + 1 = 5. It keeps the parent's ld of 4, since its columns lie that far apart.
    lua_matrix_t S = lua_matrix_slice(A, 2, 3, 2, 3);
    EXPECT_EQ(S->owns_data, 0);
    EXPECT_EQ(S->ld, 4);
    EXPECT_EQ(S->data, A->data + 5);
    lua_matrix_push(t.L, S);
    lua_pushstring(t.L, "clone");
    lua_gettable(t.L, -2);
    // The lookup left the method on the stack, so it is called without arguments and its result
    // ends up on top.
    ASSERT_EQ(lua_call(t.L, 0, 1), 0);
    lua_matrix_t C = lua_matrix_get(t.L, -1);
    EXPECT_EQ(C->owns_data, 1);
    EXPECT_EQ(C->ld, 2);
    EXPECT_EQ(C->data[0], 5);
    // The view holds columns (5, 6) and (9, 10). Packed with ld 2, the last entry is at index 3;
    // read with the parent's ld it would be at index 5.
    EXPECT_EQ(C->data[3], 10);
    lua_settop(t.L, 0);
    lua_matrix_destroy(C);
    lua_matrix_destroy(S);
    lua_matrix_destroy(A);
}

TEST_F(MatrixLua, PrintStopsWhenTheScriptPrintFreesTheMatrix)
{
    // Each setup keeps in P the handle to be printed and replaces the global print with one that
    // frees the storage in mid-print. The third also makes a new 2 x 2 matrix at once, which may
    // take over the freed record, and sets A to nil so that later calls of print do nothing.
    struct {
        const char *setup;
        const char *error;
    } cases[] = {
        {"A = matrix(2, 8) P = A print = function(s) A.free() end", "Matrix has been freed"},
        {"B = matrix(3, 3) P = B.slice(1, 3, 1, 2) print = function(s) B.free() end",
         "Matrix view outlived its parent"},
        {"A = matrix(2, 2) P = A print = function(s) if A then A.free() A = nil B = matrix(2, 2) end end",
         "Matrix has been freed"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(lua_dostring(t.L, c.setup), 0) << c.setup;
        TestInterpreter::last_error.clear();
        EXPECT_NE(lua_dostring(t.L, "P.print()"), 0) << c.setup;
        EXPECT_EQ(TestInterpreter::last_error, c.error) << c.setup;
        lua_settop(t.L, 0);
    }
}

TEST_F(MatrixLua, FreedHandleStaysFreedWhenItsAddressIsReused)
{
    /* Records freed once the allocator's per-thread cache is full go
     * where the next allocations of their size come from. */
    std::vector<lua_matrix_t> later;
    for (int k = 0; k < 16; ++k)
        later.push_back(lua_matrix_create(2, 2));
    lua_matrix_t A = lua_matrix_create(2, 2);
    lua_matrix_push(t.L, A);
    lua_setglobal(t.L, "A");
    for (lua_matrix_t M : later)
        lua_matrix_destroy(M);
    later.clear();
    ASSERT_EQ(lua_dostring(t.L, "A.free()"), 0);
    /* Make matrices until one lands on A's record. */
    while (later.size() < 1024 && (later.empty() || later.back() != A))
        later.push_back(lua_matrix_create(2, 2));
    // The last matrix made is the one on A's record if the loop found one, and otherwise the
    // 1024th. The 7 written through B marks it, so the check after the loop shows that A[1] = 5
    // through the old handle changed nothing.
    lua_matrix_push(t.L, later.back());
    lua_setglobal(t.L, "B");
    ASSERT_EQ(lua_dostring(t.L, "B[1] = 7"), 0);
    for (const char *use : {"x = A[1]", "A[1] = 5", "x = A(1, 1)", "A.free()", "x = A.m", "A.print()"}) {
        TestInterpreter::last_error.clear();
        EXPECT_NE(lua_dostring(t.L, use), 0) << use;
        EXPECT_EQ(TestInterpreter::last_error, "Matrix has been freed") << use;
    }
    EXPECT_EQ(later.back()->data[0], 7);
    EXPECT_EQ(lua_dostring(t.L, "B.free()"), 0);
    // The script has just freed this matrix through B, so it must leave the list before the loop
    // destroys the rest.
    later.pop_back();
    for (lua_matrix_t M : later)
        lua_matrix_destroy(M);
}

TEST_F(MatrixLua, SizesThatCannotBeHeldAreErrorsAndTheSessionGoesOn)
{
    struct {
        const char *chunk;
        const char *error;
    } cases[] = {
        /* 8e18 bytes: more than any address space holds */
        {"A = matrix(1e9, 1e9)", "Not enough memory for a 1000000000 x 1000000000 matrix"},
        /* the byte count does not fit a size_t */
        {"A = matrix(2147483647, 2147483647)", "Not enough memory for a 2147483647 x 2147483647 matrix"},
        {"A = matrix(1/0)", "Size out of bounds"},
        {"A = matrix(2, 2147483648)", "Size out of bounds"},
        {"A = matrix(-1/0)", "Size out of bounds"},
    };
    for (const auto &c : cases) {
        TestInterpreter::last_error.clear();
        EXPECT_NE(lua_dostring(t.L, c.chunk), 0) << c.chunk;
        EXPECT_EQ(TestInterpreter::last_error, c.error) << c.chunk;
    }
    ASSERT_EQ(lua_dostring(t.L, "B = matrix(2, 2) B[4] = 3 x = B(2, 2) B.free()"), 0);
    // A failed call never reaches its assignment, so A is still nil after all the chunks above.
    lua_getglobal(t.L, "A");
    EXPECT_TRUE(lua_isnil(t.L, -1));
    lua_getglobal(t.L, "x");
    EXPECT_EQ(lua_tonumber(t.L, -1), 3);
}

/* Host functions run in protected mode by the tests below. */
int get_superlu(lua_State *L)
{
    lua_superlu_get(L, 1);
    return 0;
}

TEST_F(MatrixLua, SparseHandlesRoundTripAndRejectOtherValues)
{
    // The address of the fixture's interpreter serves as a distinct pointer value; the test
    // compares it and never looks behind it.
    superlu_t handle = reinterpret_cast<superlu_t>(&t);
    lua_superlu_push(t.L, handle);
    EXPECT_EQ(lua_superlu_get(t.L, 1), handle);
    lua_settop(t.L, 0);

    lua_matrix_t A = lua_matrix_create(1, 1);
    struct {
        const char *what;
        void (*push)(lua_State *, lua_matrix_t);
    } others[] = {
        {"dense matrix", [](lua_State *L, lua_matrix_t M) { lua_matrix_push(L, M); }},
        {"number", [](lua_State *L, lua_matrix_t) { lua_pushnumber(L, 1); }},
        {"nil", [](lua_State *L, lua_matrix_t) { lua_pushnil(L); }},
    };
    for (const auto &other : others) {
        // The function goes below its argument, so inside the call the pushed value is at index 1.
        lua_pushcfunction(t.L, get_superlu);
        other.push(t.L, A);
        EXPECT_NE(lua_call(t.L, 1, 0), 0) << other.what;
        EXPECT_EQ(TestInterpreter::last_error, "Variable is not a SuperLU matrix") << other.what;
    }
    lua_matrix_destroy(A);

    // Called without arguments, the function has an empty stack, and index 1 is already out of
    // range. The comma expression drops the handle and returns 0 as the number of results.
    EXPECT_EQ(t.run([](lua_State *L) { return lua_superlu_get(L, 1), 0; }), "Index out of range");
}

TEST_F(MatrixLua, StackGettersCheckIndexAndTag)
{
    /* Each case pushes a number and a sparse handle, then fetches. */
    struct {
        const char *what;
        lua_CFunction fetch;
        const char *error;
    } cases[] = {
        {"matrix above the top", [](lua_State *L) { return lua_matrix_get(L, 3), 0; }, "Index out of range"},
        {"matrix below the bottom", [](lua_State *L) { return lua_matrix_get(L, -3), 0; }, "Index out of range"},
        {"matrix at index 0", [](lua_State *L) { return lua_matrix_get(L, 0), 0; }, "Index out of range"},
        {"number as matrix", [](lua_State *L) { return lua_matrix_get(L, 1), 0; }, "Variable is not a matrix"},
        {"handle as matrix", [](lua_State *L) { return lua_matrix_get(L, -1), 0; }, "Variable is not a matrix"},
        {"handle at index 0", [](lua_State *L) { return lua_superlu_get(L, 0), 0; }, "Index out of range"},
    };
    for (const auto &c : cases) {
        // Inside the call the number is at index 1 and the handle at index 2. Hence 3 lies above
        // the top, -3 lies below the bottom, and -1 is the handle.
        lua_pushcfunction(t.L, c.fetch);
        lua_pushnumber(t.L, 1);
        lua_superlu_push(t.L, reinterpret_cast<superlu_t>(&t));
        EXPECT_NE(lua_call(t.L, 2, 0), 0) << c.what;
        EXPECT_EQ(TestInterpreter::last_error, c.error) << c.what;
    }
    EXPECT_EQ(t.run([](lua_State *L) { return lua_mesh_get(L, 1), 0; }), "Index out of range");
    EXPECT_EQ(t.run([](lua_State *L) {
                  lua_pushnumber(L, 1);
                  return lua_mesh_get(L, 1), 0;
              }),
              "Not a mesh!");
}

} // namespace
