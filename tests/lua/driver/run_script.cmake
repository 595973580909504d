# Runs one Lua script under lua4 and compares its standard output, standard
# error and exit status with the expected files next to the script.
#
#   cmake -DLUA4=<lua4> -DSCRIPT=<dir/NAME.lua> -DWORKDIR=<dir> -P run_script.cmake
#
# The script runs as "lua4 NAME.lua" inside WORKDIR (emptied first), with a
# copy of the script and empty standard input. Expected results:
# NAME.out (required), NAME.err (empty if missing), NAME.status (0 if
# missing). With -DMEMORY_KB=<n> lua4 runs with its address space limited
# to n KB (ulimit -v in a shell between).
foreach(var LUA4 SCRIPT WORKDIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_script.cmake: ${var} is not set")
  endif()
endforeach()

get_filename_component(dir "${SCRIPT}" DIRECTORY)
get_filename_component(name "${SCRIPT}" NAME_WE)

file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
file(COPY "${SCRIPT}" DESTINATION "${WORKDIR}")
file(WRITE "${WORKDIR}/stdin.txt" "")

set(command "${LUA4}" "${name}.lua")
if(DEFINED MEMORY_KB)
  set(command sh -c "ulimit -v ${MEMORY_KB} && exec \"$0\" \"$1\"" ${command})
endif()
execute_process(
  COMMAND ${command}
  WORKING_DIRECTORY "${WORKDIR}"
  INPUT_FILE "${WORKDIR}/stdin.txt"
  OUTPUT_FILE "${WORKDIR}/stdout.txt"
  ERROR_FILE "${WORKDIR}/stderr.txt"
  RESULT_VARIABLE status)

if(EXISTS "${dir}/${name}.err")
  set(expected_err "${dir}/${name}.err")
else()
  set(expected_err "${WORKDIR}/empty.txt")
  file(WRITE "${expected_err}" "")
endif()
set(expected_status 0)
if(EXISTS "${dir}/${name}.status")
  file(STRINGS "${dir}/${name}.status" expected_status LIMIT_COUNT 1)
endif()

set(failed "")
foreach(pair "stdout.txt|${dir}/${name}.out" "stderr.txt|${expected_err}")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 actual)
  list(GET pair 1 expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
                  "${WORKDIR}/${actual}" "${expected}" RESULT_VARIABLE differ)
  if(differ)
    list(APPEND failed "${actual}")
    find_program(DIFF diff)
    if(DIFF)
      execute_process(COMMAND "${DIFF}" -u "${expected}" "${WORKDIR}/${actual}")
    endif()
  endif()
endforeach()
if(NOT "${status}" STREQUAL "${expected_status}")
  list(APPEND failed "exit status ${status} (expected ${expected_status})")
endif()
if(failed)
  message(FATAL_ERROR "${name}.lua: differences in ${failed}")
endif()
