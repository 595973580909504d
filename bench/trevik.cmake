# The tangler is timed by the script trevik_bench.sh; this generator writes
# its literate input.
if(KAVLO_BENCH)
  add_executable(trevik_bench_gen ${CMAKE_CURRENT_LIST_DIR}/trevik_gen.cpp)
endif()
