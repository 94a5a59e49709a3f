zub_add_fuzzer(lz_decoder_fuzz lz_decoder_fuzz.cpp)
target_link_libraries(lz_decoder_fuzz PRIVATE zub_unpack)
# The decoder's type information lives in the core, which is built without it.
target_compile_options(lz_decoder_fuzz PRIVATE -fno-rtti)
