zub_add_fuzzer(lz_decoder_fuzz lz_decoder_fuzz.cpp)
target_link_libraries(lz_decoder_fuzz PRIVATE zub_unpack)
# The decoder's type information lives in the core, which is built without it.
target_compile_options(lz_decoder_fuzz PRIVATE -fno-rtti)
# No file may run the filter machine longer than its budget (vm_step_budget.h).
target_link_options(lz_decoder_fuzz PRIVATE
  -Wl,--wrap=_ZN8FilterVm7ExecuteER13FilterProgram -Wl,--wrap=_ZN9LzDecoder6DecodeEib)
