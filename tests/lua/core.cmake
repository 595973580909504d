# The interpreter core through its C API.
kavlo_test(lua_core_api_test SOURCES core_api_test.cpp LIBS lua40)

# The interpreter core seen from scripts run by lua4.
file(GLOB lua_core_scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/core/*.lua)
foreach(script ${lua_core_scripts})
  get_filename_component(name ${script} NAME_WE)
  lua_script_test(lua_core_${name} ${script})
endforeach()

# Running out of memory, simulated through the state's allocation limit.
kavlo_test(lua_memory_test SOURCES memory_test.cpp LIBS lua40)
