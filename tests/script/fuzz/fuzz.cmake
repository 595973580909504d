# The libFuzzer harness for the netlist loader and the script types: every
# library the kavlo program links.
kavlo_fuzzer(script_netlist_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz_netlist.cpp
             LIBS kavlo_core lua40 kavlo_model kavlo_output kavlo_models kavlo_script)
