# The interpreter core through its C API.
kavlo_test(lua_core_api_test SOURCES core_api_test.cpp LIBS lua40)
