# Runs kavlo on one case and compares its standard output, the "error: "
# and "kavlo: " lines of its standard error, and its exit status with the
# expected ones.
#   KAVLO    the program
#   CASES    this folder; expected files are CASES/expected/NAME.out and .err
#   NAME     the case name
#   ARGS     command-line arguments, separated by "|"
#   INPUT    file under CASES/cases fed to standard input (none: empty input)
#   DIR      working directory under CASES (default: fixtures)
#   LUA_PATH value of KAVLO_LUA_PATH (unset when empty)
#   ACTUAL   folder where the actual outputs are written for inspection
#   VARIANT  configuration whose own expected files, CASES/expected/VARIANT/NAME.out
#            and .err, replace the common ones where they exist (none: common only)
#   MEMORY_KB  limit of kavlo's address space, in KB (none: no limit); BLAS
#            then runs one thread, whose buffers fit in the limit
#   STATUS   the expected exit status (default 0)
cmake_minimum_required(VERSION 3.20)

string(REPLACE "|" ";" args "${ARGS}")
if(LUA_PATH)
  set(env "KAVLO_LUA_PATH=${LUA_PATH}")
else()
  set(env --unset=KAVLO_LUA_PATH)
endif()
if(INPUT)
  set(input ${CASES}/cases/${INPUT})
else()
  set(input /dev/null)
endif()
if(NOT DIR)
  set(DIR fixtures)
endif()

set(command ${CMAKE_COMMAND} -E env ${env} ${KAVLO} ${args})
if(MEMORY_KB)
  set(command sh -c "ulimit -v ${MEMORY_KB} && OPENBLAS_NUM_THREADS=1 exec \"$@\"" sh ${command})
endif()
execute_process(
  COMMAND ${command}
  WORKING_DIRECTORY ${CASES}/${DIR}
  INPUT_FILE ${input}
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE rc)

# Keep only the lines that start with "error: " or "kavlo: " (tracebacks
# differ in detail).
# List-special characters are masked while the text is split into lines.
string(REPLACE ";" "<semicolon>" err "${err}")
string(REPLACE "[" "<open>" err "${err}")
string(REPLACE "]" "<close>" err "${err}")
string(REPLACE "\n" ";" lines "${err}")
set(errors "")
foreach(line IN LISTS lines)
  if(line MATCHES "^(error|kavlo): ")
    string(APPEND errors "${line}\n")
  endif()
endforeach()
string(REPLACE "<semicolon>" ";" errors "${errors}")
string(REPLACE "<open>" "[" errors "${errors}")
string(REPLACE "<close>" "]" errors "${errors}")

file(WRITE ${ACTUAL}/${NAME}.out "${out}")
file(WRITE ${ACTUAL}/${NAME}.err "${errors}")

set(failed "")
if(NOT STATUS)
  set(STATUS 0)
endif()
if(NOT rc EQUAL STATUS)
  string(APPEND failed "exit status ${rc}, expected ${STATUS}\n")
endif()
foreach(kind out err)
  set(expected_file ${CASES}/expected/${NAME}.${kind})
  if(VARIANT AND EXISTS ${CASES}/expected/${VARIANT}/${NAME}.${kind})
    set(expected_file ${CASES}/expected/${VARIANT}/${NAME}.${kind})
  endif()
  set(expected "")
  if(EXISTS ${expected_file})
    file(READ ${expected_file} expected)
  endif()
  if(kind STREQUAL "out")
    set(actual "${out}")
  else()
    set(actual "${errors}")
  endif()
  set(expected_${kind} ${expected_file})
  if(NOT "${actual}" STREQUAL "${expected}")
    string(APPEND failed "${kind} differs from ${expected_file}; actual output in ${ACTUAL}/${NAME}.${kind}\n")
  endif()
endforeach()
if(failed)
  foreach(kind out err)
    execute_process(COMMAND diff -u ${expected_${kind}} ${ACTUAL}/${NAME}.${kind})
  endforeach()
  message(FATAL_ERROR "${failed}")
endif()
