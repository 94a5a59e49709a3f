zub_add_fuzzer(script_fuzz script_fuzz.cpp)
target_link_libraries(script_fuzz PRIVATE zub_shell)
