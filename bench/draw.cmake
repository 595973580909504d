kavlo_bench(draw_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/draw_bench.cpp LIBS kavlo_script)
