// Filter programs in a target that runs the whole extraction get the step budget the
// decoder targets give them, in proportion to the input, instead of the installer's own
// budget of millions of steps. A looping program in a crafted input used that budget up
// every time, under the sanitizers a good part of a second, and inputs made from such an
// input by mutation kept it: most of each run went to the interpreter. The machine itself is
// covered by filter_vm_fuzz and lz_decoder_fuzz.
//
// It also asserts the decoder's budget for a file: no file may run the machine longer than
// the steps its size buys (kFilterFileSteps and kFilterStepsPerByte, lz_decoder.h), counted
// here run by run, whatever the decoder itself counts. The decoder stops a file at the first
// transfer of control past its budget, so one run may go past it by a straight stretch of
// commands (a code of under 64 KiB holds fewer than 0x20000) or one standard filter's block.
// A file whose size reads as negative is bounded only by the bytes decoded for it, which
// this cannot see: it is not checked.
//
// Include in one source file of a target linked with
//   -Wl,--wrap=_ZN8FilterVm7ExecuteER13FilterProgram -Wl,--wrap=_ZN9LzDecoder6DecodeEib
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "unpack/filter_vm.h"
#include "unpack/lz_decoder.h"

extern "C" bool __real__ZN8FilterVm7ExecuteER13FilterProgram(FilterVm* vm,
                                                              FilterProgram& program);
extern "C" void __real__ZN9LzDecoder6DecodeEib(LzDecoder* decoder, int version, bool solid);

namespace {

uint32_t vmStepBudget = kVmStepBudget;
// Steps of the runs of the file being decoded.
uint64_t vmFileSteps = 0;
constexpr uint64_t kStepsPastTheBudget = kVmMemorySize + 0x20000;

// Sets the budget of every program run for the input about to be extracted.
void BudgetFilterSteps(size_t inputSize) {
    vmStepBudget = static_cast<uint32_t>(4096 + 32 * inputSize);
}

}  // namespace

extern "C" bool __wrap__ZN8FilterVm7ExecuteER13FilterProgram(FilterVm* vm,
                                                              FilterProgram& program) {
    vm->SetStepBudget(vmStepBudget);
    bool finished = __real__ZN8FilterVm7ExecuteER13FilterProgram(vm, program);
    vmFileSteps += vm->LastRunSteps();
    return finished;
}

extern "C" void __wrap__ZN9LzDecoder6DecodeEib(LzDecoder* decoder, int version, bool solid) {
    vmFileSteps = 0;
    __real__ZN9LzDecoder6DecodeEib(decoder, version, solid);
    int64_t size = decoder->destSize;
    if (size >= 0 && vmFileSteps > kFilterFileSteps +
                                       kFilterStepsPerByte * static_cast<uint64_t>(size) +
                                       kStepsPastTheBudget) {
        fprintf(stderr, "filter runs took %llu steps, over the budget of a file of %lld bytes\n",
                static_cast<unsigned long long>(vmFileSteps), static_cast<long long>(size));
        abort();
    }
}
