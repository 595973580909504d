# The lua4 command line: files run in order in one state, the first failure
# ends the run with status 1, "-" and no argument read standard input; the
# interactive debug() reads its lines from standard input too.
#
#   cmake -DLUA4=<lua4> -DWORKDIR=<dir> -P lua4_cli.cmake
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
file(WRITE "${WORKDIR}/first.lua" "x = 41 print('first')\n")
file(WRITE "${WORKDIR}/second.lua" "print('second', x + 1)\n")
file(WRITE "${WORKDIR}/fails.lua" "print('fails') error('stop here')\n")
file(WRITE "${WORKDIR}/stdin_ok.txt" "print('from stdin', x)\n")
file(WRITE "${WORKDIR}/stdin_bad.txt" "x = = 1\n")
file(WRITE "${WORKDIR}/debug.lua" "debug() print('after', x)\n")
file(WRITE "${WORKDIR}/stdin_debug.txt" "x = 5\ncont\nx = 6\n")
string(REPEAT "a" 600 long_word)
file(WRITE "${WORKDIR}/stdin_debug_long.txt" "x = '${long_word}' x = 1\ny = 1\ncont")
file(WRITE "${WORKDIR}/args.lua" "print(arg[0], arg.n, arg[1], arg[2], x)\n")
file(WRITE "${WORKDIR}/stdin_lines.txt" "_PROMPT = '$ ' x = 1 +\\\n 2\nerror('bad line')\nprint(x)\n")

set(failures 0)
# check(LABEL STDIN EXPECTED_OUT EXPECTED_ERR EXPECTED_STATUS ARGS...)
function(check label stdin out err status)
  execute_process(COMMAND "${LUA4}" ${ARGN}
                  WORKING_DIRECTORY "${WORKDIR}"
                  INPUT_FILE "${WORKDIR}/${stdin}"
                  OUTPUT_VARIABLE actual_out ERROR_VARIABLE actual_err
                  RESULT_VARIABLE actual_status)
  if(NOT actual_out STREQUAL out OR NOT actual_err STREQUAL err
     OR NOT actual_status STREQUAL status)
    message(SEND_ERROR "${label}: got status ${actual_status}\n"
            "stdout [${actual_out}] expected [${out}]\n"
            "stderr [${actual_err}] expected [${err}]")
  endif()
endfunction()

check("files in order" stdin_ok.txt "first\nsecond\t42\n" "" 0 first.lua second.lua)
check("stdin between files" stdin_ok.txt "first\nfrom stdin\t41\nsecond\t42\n" "" 0
      first.lua - second.lua)
check("no arguments" stdin_ok.txt "from stdin\tnil\n" "" 0)
check("first failure ends the run" stdin_ok.txt "first\nfails\n"
      "error: stop here\nstack traceback:\n   1:  function `error' [C]\n   2:  main of file `fails.lua' at line 1\n"
      1 first.lua fails.lua second.lua)
check("missing file" stdin_ok.txt ""
      "lua: cannot execute file no_such_file.lua: No such file or directory\n" 1
      no_such_file.lua second.lua)
check("failing standard input" stdin_bad.txt ""
      "error: <expression> expected;\n  last token read: `=' at line 1 in file `(stdin)'\n" 1)
check("debug reads lines until cont" stdin_debug.txt "after\t5\n" "lua_debug> lua_debug> " 0
      debug.lua)
check("debug runs a long line as one chunk" stdin_debug_long.txt "after\t1\n"
      "lua_debug> lua_debug> lua_debug> " 0 -e "debug() print('after', x)")

# Options: assignments, strings, -f with its arguments, the version line.
check("a=b and -e" stdin_ok.txt "hello\t3\n" "" 0
      x=hello -e "print(x, getargs().n)")
check("-f passes the rest as arg" stdin_ok.txt "args.lua\t2\ta\t-e\tnil\n" "" 0
      -f args.lua a -e)
check("-v" stdin_ok.txt "Lua 4.0  Copyright (C) 1994-2000 TeCGraf, PUC-Rio\n" "" 0 -v)
check("-e failure ends the run" stdin_ok.txt ""
      "error: stop\nstack traceback:\n   1:  function `error' [C]\n   2:  main of string \"error('stop')\" at line 1\nlua: error running argument `error('stop')'\n"
      1 -e "error('stop')" first.lua)
# Interactive: a failing line does not end the loop, a backslash continues
# the line, the prompt comes from _PROMPT once it is set.
check("-i" stdin_lines.txt "> $ $ 3\n$ \n"
      "error: bad line\nstack traceback:\n   1:  function `error' [C]\n   2:  main of string \"error('bad line')\" at line 1\n"
      0 -i)
check("-q names a line by its text" stdin_bad.txt "\n"
      "error: <expression> expected;\n  last token read: `=' at line 1 in string \"x = = 1\"\n" 0 -q)
check("-s first" stdin_ok.txt "1\n" "" 0 -s200 -e "print(1)")
check("-s later" stdin_ok.txt "" "lua: stack size (`-s') must be the first option\n" 1
      -e "x=1" -s200)
check("bad stack size" stdin_ok.txt "" "lua: invalid stack size ('x1')\n" 1 -sx1)
check("stack size too large" stdin_ok.txt ""
      "lua: stack size too large ('2147483647', limit=16777216)\n" 1 -s2147483647 -e "print(1)")

# Lines holding NUL bytes stay whole (CMake strings cannot hold NUL: lua4
# writes the input). A line starting with NUL is one chunk too.
execute_process(COMMAND "${LUA4}" -e "writeto('stdin_nul.txt') write(\"print('a')\\0print('b')\\nprint('c')\\n\\0print('d')\\nprint('e')\\n\")"
                WORKING_DIRECTORY "${WORKDIR}")
set(nul_errors "error: invalid control char;\n  last token read: `0x00' at line 1 in string \"print('a')\"\nerror: invalid control char;\n  last token read: `0x00' at line 1 in string \"\"\n")
check("-q with NUL bytes" stdin_nul.txt "c\ne\n\n" "${nul_errors}" 0 -q)
set(debug_trace "stack traceback:\n   1:  function `debug' [C]\n   2:  main of string \"debug() print('after')\" at line 1\n")
check("debug with NUL bytes" stdin_nul.txt "c\ne\nafter\n"
      "lua_debug> error: invalid control char;\n  last token read: `0x00' at line 1 in string \"print('a')\"\n${debug_trace}lua_debug> lua_debug> error: invalid control char;\n  last token read: `0x00' at line 1 in string \"\"\n${debug_trace}lua_debug> lua_debug> "
      0 -e "debug() print('after')")
execute_process(COMMAND "${LUA4}" -z RESULT_VARIABLE status ERROR_VARIABLE text)
if(NOT status STREQUAL "1" OR NOT text MATCHES "^usage: ")
  message(SEND_ERROR "unknown option: status ${status}, stderr [${text}]")
endif()
