# lua4 on inputs that never end: the chunk is read as it is compiled, so a
# stream of zero bytes stops at its first byte and an endless valid chunk
# ends in the memory error, reported, each with status 1 and no abort; an
# endless interactive line is a read error. LIMIT (KB of
# address space, empty: none) bounds each run in a child shell.
#
#   cmake -DLUA4=<lua4> -DLIMIT=<KB> -P endless_input.cmake
set(limit "")
if(LIMIT)
  set(limit "ulimit -v ${LIMIT}; ")
endif()

set(failures 0)
# check(LABEL EXPECTED_ERR EXPECTED_STATUS COMMAND)
function(check label err status command)
  execute_process(COMMAND sh -c "${limit}${command}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE actual_err RESULT_VARIABLE actual_status)
  if(NOT actual_err STREQUAL err OR NOT actual_status STREQUAL status)
    message(SEND_ERROR "${label}: got status ${actual_status}\n"
            "stderr [${actual_err}] expected [${err}]")
  endif()
endfunction()

set(zero "error: invalid control char;\n  last token read: `0x00' at line 1 in file")
check("file of zero bytes" "${zero} `/dev/zero'\n" 1 "\"${LUA4}\" /dev/zero")
check("standard input of zero bytes" "${zero} `(stdin)'\n" 1 "\"${LUA4}\" < /dev/zero")
if(LIMIT)
  check("endless interactive line" "lua: cannot read standard input: Cannot allocate memory\n" 1
        "\"${LUA4}\" -q < /dev/zero")
  check("endless chunk" "error: not enough memory\nlua: memory allocation error\n" 1
        "yes 'x = 1' | \"${LUA4}\"")
endif()
