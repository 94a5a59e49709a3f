zub_add_fuzzer(archive_header_fuzz archive_header_fuzz.cpp)
target_link_libraries(archive_header_fuzz PRIVATE zub_archive zubsfx_scripted_ui)
# A crafted size may ask for more memory than a system gives, and a packed comment takes a
# 4 MiB window for every input: kept_blocks.h. A packed comment's filters get the step
# budgets of vm_step_budget.h.
target_compile_options(archive_header_fuzz PRIVATE -fexceptions)
target_link_options(archive_header_fuzz PRIVATE
  -Wl,--wrap=_Z8Allocatem -Wl,--wrap=_Z7ReleasePv -Wl,--wrap=_Z10ReallocatePvm
  -Wl,--wrap=_ZN8FilterVm7ExecuteER13FilterProgram -Wl,--wrap=_ZN9LzDecoder6DecodeEib)
