// Filter programs and their data are outside input: any code, any register values and any
// block must run without reading or writing outside the machine's memory, and every run
// must end.
#include <cstdint>
#include <cstring>

#include "unpack/filter_vm.h"
#include "unpack/standard_filters.h"

namespace {

uint32_t Take32(const uint8_t*& data, size_t& size) {
    uint32_t v = 0;
    size_t n = size < 4 ? size : 4;
    memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FilterVm vm;
    vm.EnsureMemory();
    if (size < 1) return 0;
    // A budget in step with the input keeps looping programs quick while a program can still
    // walk its whole block many times over; the budget's logic does not depend on its size.
    vm.SetStepBudget(static_cast<uint32_t>(4096 + 32 * size));
    uint8_t mode = *data++;
    size--;
    uint32_t r0 = Take32(data, size), r1 = Take32(data, size), r4 = Take32(data, size);
    uint32_t r6 = Take32(data, size);

    if (mode & 0x80) {
        // A standard filter with whatever registers a record can set.
        uint32_t registers[8] = {r0, r1, 0, kVmGlobalAddress, r4, 0, r6, kVmMemorySize};
        vm.SetMemory(0, data, static_cast<uint32_t>(size < kVmMemorySize ? size : kVmMemorySize));
        RunStandardFilter(mode & 7, vm.Memory(), registers);
        return 0;
    }

    // Read before size is taken: the operands of % are evaluated in no fixed order.
    uint32_t codeWord = Take32(data, size);
    uint32_t codeSize = codeWord % (static_cast<uint32_t>(size) + 1);
    const uint8_t* code = data;
    data += codeSize;
    size -= codeSize;

    FilterProgram definition;
    vm.Prepare(code, codeSize, definition, (mode & 1) != 0);
    FilterProgram entry;
    entry.ShareCommands(definition);
    entry.initRegisters[0] = r0;
    entry.initRegisters[1] = r1;
    entry.initRegisters[3] = kVmGlobalAddress;
    entry.initRegisters[4] = r4;
    entry.initRegisters[6] = r6;
    uint32_t extra = (mode >> 1) & 0x3F;
    entry.globalData.Resize(kVmFixedGlobalSize + extra * 200);
    memset(entry.globalData.Data(), 0x3C, entry.globalData.Size());
    memcpy(entry.globalData.Data() + kVmGlobalOutputSize, &r4, 4);
    if (definition.staticData.Size() > 0) {
        entry.staticData.Resize(definition.staticData.Size());
        memcpy(entry.staticData.Data(), definition.staticData.Data(), definition.staticData.Size());
    }
    uint32_t blockLength = static_cast<uint32_t>(size < 0x3C000 ? size : 0x3C000);
    for (int run = 0; run < 2; run++) {
        vm.SetMemory(0, data, blockLength);
        vm.Execute(entry);
        if (entry.outputStart + entry.outputSize >= kVmMemorySize) __builtin_trap();
    }
    return 0;
}
