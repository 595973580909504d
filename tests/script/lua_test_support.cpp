/*
 * Scripts' printed lines and their latest error go into static members shared by all interpreters,
 * so the constructor empties both and run empties the error before its call.
 */
#include "lua_test_support.h"

std::vector<std::string> TestInterpreter::printed;
std::string TestInterpreter::last_error;

static int record_print(lua_State *L)
{
    TestInterpreter::printed.push_back(lua_tostring(L, 1));
    return 0;
}

static int record_error(lua_State *L)
{
    // lua_tostring gives null for a value that is neither a string nor a number, and a std::string
    // must not be built from null.
    const char *msg = lua_tostring(L, 1);
    TestInterpreter::last_error = msg != nullptr ? msg : "";
    return 0;
}

TestInterpreter::TestInterpreter() : L(lua_open(0))
{
    printed.clear();
    last_error.clear();
    lua_register(L, "print", record_print);
    lua_register(L, "_ERRORMESSAGE", record_error);
}

TestInterpreter::~TestInterpreter()
{
    lua_close(L);
}

std::string TestInterpreter::run(lua_CFunction fn)
{
    last_error.clear();
    lua_pushcfunction(L, fn);
    return lua_call(L, 0, 0) == 0 ? std::string() : last_error;
}
