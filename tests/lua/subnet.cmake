# The subnet statement: scripts run by lua4, and the C interface.
file(GLOB lua_subnet_scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/subnet/*.lua)
foreach(script ${lua_subnet_scripts})
  get_filename_component(name ${script} NAME_WE)
  lua_script_test(lua_subnet_${name} ${script})
endforeach()

kavlo_test(lua_subnet_test SOURCES subnet_test.cpp LIBS lua40)
