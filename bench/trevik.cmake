# The tangler's benchmark is the script trevik_bench.sh; it needs this
# generator of literate input.
add_executable(trevik_bench_gen ${CMAKE_CURRENT_LIST_DIR}/trevik_gen.cpp)
