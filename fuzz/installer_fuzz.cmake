zub_add_fuzzer(installer_fuzz installer_fuzz.cpp)
target_link_libraries(installer_fuzz PRIVATE zub_shell zubsfx_scripted_ui)
# The type of the stop it throws is its own; the core's types have no information.
target_compile_options(installer_fuzz PRIVATE -fexceptions)
# Large blocks are kept from input to input, huge ones refused (kept_blocks.h); filter
# programs get a step budget in proportion to the input and no file may take more than
# its own budget (vm_step_budget.h).
target_link_options(installer_fuzz PRIVATE
  -Wl,--wrap=_Z8Allocatem -Wl,--wrap=_Z7ReleasePv -Wl,--wrap=_Z10ReallocatePvm
  -Wl,--wrap=_ZN8FilterVm7ExecuteER13FilterProgram -Wl,--wrap=_ZN9LzDecoder6DecodeEib)
if(NOT ZUB_FUZZ AND TEST installer_fuzz_seeds)
  # Only the fuzz build lets the core unwind: in the seed replay of the other builds a stop
  # thrown back to the target passes over the core's destructors, and what their frames held
  # is never released.
  set_tests_properties(installer_fuzz_seeds PROPERTIES ENVIRONMENT ASAN_OPTIONS=detect_leaks=0)
endif()
