// Filter machine throughput on blocks as the LZ decoder hands them over: the x86 address
// filter on an executable and the delta filter on fixed-width records, each run natively
// (the code recognised as the standard filter) and interpreted command by command, beside
// the bare copy of the block into the machine's memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "filter_code.h"
#include "filter_encode.h"
#include "unpack/filter_vm.h"

namespace {

constexpr uint32_t kX86Block = kAddressFilterLimit - 1;
constexpr uint32_t kDeltaBlock = kByteFilterLimit - 1;
constexpr uint32_t kChannels = 4;

// The start of this benchmark's own program (an x86 executable), filled up by repetition.
std::vector<uint8_t> ExecutableBlock() {
    std::vector<uint8_t> data(kX86Block);
    size_t got = 0;
    if (FILE* f = fopen("/proc/self/exe", "rb")) {
        got = fread(data.data(), 1, data.size(), f);
        fclose(f);
    }
    for (size_t i = got; i < data.size(); i++)
        data[i] = got ? data[i % got] : static_cast<uint8_t>(i);
    EncodeX86(data.data(), kX86Block, 0, true);
    return data;
}

std::vector<uint8_t> RecordBlock() {
    std::vector<uint8_t> data(kDeltaBlock);
    for (uint32_t i = 0; i < kDeltaBlock; i++) {
        uint32_t record = i / kChannels;
        data[i] = static_cast<uint8_t>((record * (i % kChannels + 1)) >> (i % kChannels));
    }
    return EncodeDelta(data.data(), kDeltaBlock, kChannels);
}

struct Setup {
    FilterVm vm;
    FilterProgram definition, entry;

    Setup(StandardFilter kind, bool native, uint32_t n) {
        vm.EnsureMemory();
        std::vector<uint8_t> code = StandardFilterCode(kind);
        vm.Prepare(code.data(), static_cast<uint32_t>(code.size()), definition, native);
        entry.ShareCommands(definition);
        uint32_t values[7];
        uint32_t mask = FilterRecordRegisters(kind, n, kChannels, 0, values);
        entry.initRegisters[3] = kVmGlobalAddress;
        entry.initRegisters[4] = n;
        for (int i = 0; i < 7; i++) {
            if (mask & (1u << i)) entry.initRegisters[i] = values[i];
        }
        // The global data as the decoder lays it out: registers, then the block length.
        entry.globalData.Resize(kVmFixedGlobalSize);
        memset(entry.globalData.Data(), 0, kVmFixedGlobalSize);
        memcpy(entry.globalData.Data(), entry.initRegisters, 4 * kVmInitRegisters);
        memcpy(entry.globalData.Data() + kVmGlobalOutputSize, &n, 4);
    }
};

void RunFilter(benchmark::State& state, StandardFilter kind, bool native) {
    std::vector<uint8_t> block = kind == StandardDelta ? RecordBlock() : ExecutableBlock();
    uint32_t n = static_cast<uint32_t>(block.size());
    Setup setup(kind, native, n);
    for (auto _ : state) {
        setup.vm.SetMemory(0, block.data(), n);
        if (!setup.vm.Execute(setup.entry)) state.SkipWithError("the filter ran out of steps");
        benchmark::DoNotOptimize(setup.vm.Memory()[setup.entry.outputStart]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_CopyOnly(benchmark::State& state) {
    std::vector<uint8_t> block = ExecutableBlock();
    FilterVm vm;
    vm.EnsureMemory();
    for (auto _ : state) {
        vm.SetMemory(0, block.data(), kX86Block);
        benchmark::DoNotOptimize(vm.Memory()[0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kX86Block);
}

void BM_E8E9_Native(benchmark::State& state) {
    RunFilter(state, StandardE8E9, true);
}
void BM_E8E9_Interpreted(benchmark::State& state) {
    RunFilter(state, StandardE8E9, false);
}
void BM_Delta_Native(benchmark::State& state) {
    RunFilter(state, StandardDelta, true);
}
void BM_Delta_Interpreted(benchmark::State& state) {
    RunFilter(state, StandardDelta, false);
}

}  // namespace

BENCHMARK(BM_CopyOnly);
BENCHMARK(BM_E8E9_Native);
BENCHMARK(BM_E8E9_Interpreted);
BENCHMARK(BM_Delta_Native);
BENCHMARK(BM_Delta_Interpreted);
BENCHMARK_MAIN();
