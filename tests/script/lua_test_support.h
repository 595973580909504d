/*
 * A bare interpreter for the script-type tests: no standard library, a
 * global print that records its lines, and an error handler that records
 * messages, so that host functions can be run in protected mode and their
 * errors inspected.
 */
#ifndef LUA_TEST_SUPPORT_H
#define LUA_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "lua.h"

struct TestInterpreter {
    TestInterpreter();
    ~TestInterpreter();
    /* Runs fn with the given stack setup in protected mode; returns the
     * error message, or "" on success. */
    std::string run(lua_CFunction fn);

    lua_State *L;
    static std::vector<std::string> printed;
    static std::string last_error;
};

#endif
