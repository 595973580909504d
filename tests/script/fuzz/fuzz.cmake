# The libFuzzer harness for the netlist loader and the script types (clang
# only): every library the kavlo program links is compiled again with
# coverage instrumentation and sanitizers.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KAVLO_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
endif()
set(netlist_fuzz_sources)
set(netlist_fuzz_dirs)
foreach(lib kavlo_core lua40 kavlo_model kavlo_output kavlo_models kavlo_script)
  get_target_property(lib_sources ${lib} SOURCES)
  get_target_property(lib_dir ${lib} SOURCE_DIR)
  list(TRANSFORM lib_sources PREPEND ${lib_dir}/ REGEX "^[^/]")
  list(APPEND netlist_fuzz_sources ${lib_sources})
  list(APPEND netlist_fuzz_dirs ${lib_dir})
endforeach()
add_executable(netlist_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz_netlist.cpp ${netlist_fuzz_sources})
target_include_directories(netlist_fuzz PRIVATE ${netlist_fuzz_dirs})
target_compile_options(netlist_fuzz PRIVATE -fsanitize=fuzzer,address,undefined
                       -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
target_link_options(netlist_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)

# Replays the kept corpus (reproducers of crashes join it once fixed).
file(GLOB netlist_fuzz_inputs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/corpus/*)
if(netlist_fuzz_inputs)
  add_test(NAME script_netlist_fuzz_replay COMMAND netlist_fuzz -timeout=30 ${netlist_fuzz_inputs})
endif()
