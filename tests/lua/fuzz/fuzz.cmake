# The libFuzzer harness for the interpreter: arbitrary chunks, bounded in
# steps and memory.
kavlo_fuzzer(lua_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz_chunk.cpp LIBS lua40)
