// Filter programs in a target that runs the whole extraction get the step budget the
// decoder targets give them, in proportion to the input, instead of the installer's own
// budget of millions of steps. A looping program in a crafted input used that budget up
// every time, under the sanitizers a good part of a second, and inputs made from such an
// input by mutation kept it: most of each run went to the interpreter. The machine itself is
// covered by filter_vm_fuzz and lz_decoder_fuzz. Include in one source file of a target
// linked with
//   -Wl,--wrap=_ZN8FilterVm7ExecuteER13FilterProgram
#pragma once

#include <cstddef>
#include <cstdint>

#include "unpack/filter_vm.h"

extern "C" bool __real__ZN8FilterVm7ExecuteER13FilterProgram(FilterVm* vm,
                                                              FilterProgram& program);

namespace {

uint32_t vmStepBudget = kVmStepBudget;

// Sets the budget of every program run for the input about to be extracted.
void BudgetFilterSteps(size_t inputSize) {
    vmStepBudget = static_cast<uint32_t>(4096 + 32 * inputSize);
}

}  // namespace

extern "C" bool __wrap__ZN8FilterVm7ExecuteER13FilterProgram(FilterVm* vm,
                                                              FilterProgram& program) {
    vm->SetStepBudget(vmStepBudget);
    return __real__ZN8FilterVm7ExecuteER13FilterProgram(vm, program);
}
