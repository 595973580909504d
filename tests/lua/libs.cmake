# Tests of the standard libraries and the stand-alone interpreter: the
# conformance suite, the cases that once differed from the reference
# interpreter, classic example programs of the language, the library
# cases and the robustness scripts (each
# script run by lua4 and compared with its expected results), the command
# line of lua4, and the auxiliary library through the C API.
file(GLOB lua_conformance_scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/conformance/*.lua)
foreach(script ${lua_conformance_scripts})
  get_filename_component(name ${script} NAME_WE)
  lua_script_test(lua_conformance_${name} ${script})
endforeach()

foreach(group differences examples libs robust)
  file(GLOB scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${group}/*.lua)
  foreach(script ${scripts})
    get_filename_component(name ${script} NAME_WE)
    lua_script_test(lua_${group}_${name} ${script})
  endforeach()
endforeach()

# Running out of memory under a limit on the address space (the sanitizers
# reserve far more than any such limit; the core API test covers them).
if(NOT KAVLO_SANITIZE)
  lua_script_test(lua_memory_exhaust ${CMAKE_CURRENT_SOURCE_DIR}/memory/exhaust.lua MEMORY_KB 200000)
endif()

add_test(NAME lua_lua4_command_line
         COMMAND ${CMAKE_COMMAND} -DLUA4=$<TARGET_FILE:lua4>
                 -DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}/scratch/lua4_command_line
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/driver/lua4_cli.cmake)
set_tests_properties(lua_lua4_command_line PROPERTIES
                     ENVIRONMENT "KAVLO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")

# Address-space limits do not mix with the sanitizers' shadow memory.
if(KAVLO_SANITIZE)
  set(endless_limit "")
else()
  set(endless_limit 131072)
endif()
add_test(NAME lua_lua4_endless_input
         COMMAND ${CMAKE_COMMAND} -DLUA4=$<TARGET_FILE:lua4> -DLIMIT=${endless_limit}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/driver/endless_input.cmake)

kavlo_test(lua_lauxlib_test SOURCES lauxlib_test.cpp LIBS lua40)

if(KAVLO_FUZZ)
  include(${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz.cmake)
endif()
