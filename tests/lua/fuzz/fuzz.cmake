# The libFuzzer harness for the interpreter (clang only): the interpreter's
# sources are compiled again with coverage instrumentation and sanitizers.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KAVLO_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
endif()
get_target_property(lua_fuzz_sources lua40 SOURCES)
get_target_property(lua_fuzz_dir lua40 SOURCE_DIR)
list(TRANSFORM lua_fuzz_sources PREPEND ${lua_fuzz_dir}/ REGEX "^[^/]")
add_executable(lua_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz_chunk.cpp ${lua_fuzz_sources})
target_include_directories(lua_fuzz PRIVATE ${lua_fuzz_dir})
target_compile_options(lua_fuzz PRIVATE -fsanitize=fuzzer,address,undefined
                       -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
target_link_options(lua_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)

# Replays the kept corpus (reproducers of crashes join it once fixed).
file(GLOB lua_fuzz_inputs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/corpus/*)
if(lua_fuzz_inputs)
  add_test(NAME lua_fuzz_replay COMMAND lua_fuzz -timeout=30 ${lua_fuzz_inputs})
endif()
