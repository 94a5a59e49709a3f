// Large blocks (an LZ window of 4 MiB, a PPM heap) are kept when released and handed out
// again for the same size, for targets whose code takes them anew for every input, as the
// installer does once: so that an input does not spend its time in the allocator and in page
// faults on fresh memory. The core zeroes what it relies on itself. Huge blocks are refused
// (huge_blocks.h). Include in one source file of a target linked with
//   -Wl,--wrap=_Z8Allocatem -Wl,--wrap=_Z7ReleasePv -Wl,--wrap=_Z10ReallocatePvm
#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

#define ZUB_FUZZ_OWN_ALLOCATE
#include "huge_blocks.h"

extern "C" void* __real__Z8Allocatem(size_t size);
extern "C" void __real__Z7ReleasePv(void* block);

namespace {

struct KeptBlock {
    void* block = nullptr;
    size_t size = 0;
};
KeptBlock kept[4];
std::vector<KeptBlock> large;  // handed out, not yet released

}  // namespace

extern "C" void* __wrap__Z8Allocatem(size_t size) {
    if (HugeBlock(size)) return nullptr;
    if (size < (1u << 20)) return __real__Z8Allocatem(size);
    void* block = nullptr;
    for (KeptBlock& k : kept) {
        if (k.block != nullptr && k.size == size) {
            block = k.block;
            k.block = nullptr;
            break;
        }
    }
    if (block == nullptr) block = __real__Z8Allocatem(size);
    if (block != nullptr) large.push_back({block, size});
    return block;
}

extern "C" void __wrap__Z7ReleasePv(void* block) {
    for (size_t i = 0; i < large.size(); i++) {
        if (large[i].block != block) continue;
        KeptBlock released = large[i];
        large.erase(large.begin() + static_cast<std::ptrdiff_t>(i));
        // Into a free place, else in place of the one kept longest.
        static size_t next = 0;
        KeptBlock* place = &kept[next];
        for (KeptBlock& k : kept) {
            if (k.block == nullptr) place = &k;
        }
        if (place == &kept[next]) next = (next + 1) % std::size(kept);
        if (place->block != nullptr) __real__Z7ReleasePv(place->block);
        *place = released;
        return;
    }
    __real__Z7ReleasePv(block);
}
