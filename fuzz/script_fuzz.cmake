zub_add_fuzzer(script_fuzz script_fuzz.cpp)
