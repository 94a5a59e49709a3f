// Fuzz targets refuse blocks of more than 1 GiB, as a 32-bit installer's system would: a
// crafted size (a comment subblock claiming 4 GiB, say) then ends the run with "Not enough
// memory", one of its right endings, instead of counting as libFuzzer's out-of-memory crash.
// Include in one source file of a target linked with
//   -Wl,--wrap=_Z8Allocatem -Wl,--wrap=_Z10ReallocatePvm
// A target that wraps Allocate and Reallocate itself defines ZUB_FUZZ_OWN_ALLOCATE and calls
// HugeBlock.
#pragma once

#include <cstddef>

constexpr size_t kLargestBlock = size_t(1) << 30;

inline bool HugeBlock(size_t size) {
    return size > kLargestBlock;
}

extern "C" void* __real__Z10ReallocatePvm(void* block, size_t size);

#ifndef ZUB_FUZZ_OWN_ALLOCATE
extern "C" void* __wrap__Z10ReallocatePvm(void* block, size_t size) {
    return HugeBlock(size) ? nullptr : __real__Z10ReallocatePvm(block, size);
}

extern "C" void* __real__Z8Allocatem(size_t size);
extern "C" void* __wrap__Z8Allocatem(size_t size) {
    return HugeBlock(size) ? nullptr : __real__Z8Allocatem(size);
}
#endif
