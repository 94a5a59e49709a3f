zub_add_fuzzer(ppm_decoder_fuzz ppm_decoder_fuzz.cpp)
target_link_libraries(ppm_decoder_fuzz PRIVATE zub_unpack)
# The decoder's type information lives in the core, which is built without it.
target_compile_options(ppm_decoder_fuzz PRIVATE -fno-rtti)
