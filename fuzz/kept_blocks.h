// Large blocks (an LZ window of 4 MiB, a PPM heap, the filter machine's memory, the input
// buffers, a long program's command list) are kept when released and handed out again for
// the same size, for targets whose code takes them anew for every input, as the installer
// does once: so that an input does not spend its time in the allocator and in page faults on
// fresh memory. The core zeroes what it relies on itself. Huge blocks are refused
// (huge_blocks.h). Include in one source file of a target linked with
//   -Wl,--wrap=_Z8Allocatem -Wl,--wrap=_Z7ReleasePv -Wl,--wrap=_Z10ReallocatePvm
//
// The blocks come straight from the system, not from the sanitizer's heap: freeing a heap
// block of a few hundred megabytes (a PPM heap takes what its block header asks for, which
// differs from input to input) costs a pass over its shadow, and the leak scans libFuzzer
// runs read every live heap block whole; together they took most of each run. A block ends
// at an inaccessible page, and the few bytes around it that are not asked for are poisoned,
// so reading or writing past either end is still reported.
#pragma once

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#define ZUB_FUZZ_OWN_ALLOCATE
#include "huge_blocks.h"

extern "C" void* __real__Z8Allocatem(size_t size);
extern "C" void __real__Z7ReleasePv(void* block);
extern "C" void* __real__Z10ReallocatePvm(void* block, size_t size);

namespace {

// From 64 KiB: below it the sanitizer's heap is as quick; above it, a block taken anew for
// every input came from fresh pages (the heap's quarantine holds freed ones back), and the
// page faults and the returning of those pages were a third of an installer run. The sizes
// a command list grows through repeat from program to program, so those are kept too.
constexpr size_t kSmallestKept = size_t(1) << 16;

struct KeptBlock {
    void* block = nullptr;
    size_t size = 0;
};
KeptBlock kept[16];
std::vector<KeptBlock> large;  // handed out, not yet released

size_t PageSize() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// The mapping under a block: whole pages for the block, then one inaccessible page. The block
// starts as late as its alignment allows, so that it ends within 16 bytes of that page.
size_t MappedBytes(size_t size) {
    return (size + PageSize() - 1) / PageSize() * PageSize();
}

// The block's bytes with the alignment slack after them.
size_t UsedBytes(size_t size) {
    return (size + 15) & ~size_t(15);
}

uint8_t* MappingStart(void* block, size_t size) {
    return static_cast<uint8_t*>(block) + UsedBytes(size) - MappedBytes(size);
}

void* MapBlock(size_t size) {
    size_t bytes = MappedBytes(size);
    void* start = mmap(nullptr, bytes + PageSize(), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) return nullptr;
    uint8_t* base = static_cast<uint8_t*>(start);
    mprotect(base + bytes, PageSize(), PROT_NONE);
    size_t used = UsedBytes(size);
    uint8_t* block = base + bytes - used;
    ASAN_POISON_MEMORY_REGION(base, bytes - used);
    ASAN_POISON_MEMORY_REGION(block + size, used - size);
    return block;
}

void UnmapBlock(void* block, size_t size) {
    uint8_t* base = MappingStart(block, size);
    size_t bytes = MappedBytes(size);
    // Only the ends were poisoned; clearing the shadow of the whole block would cost what
    // these blocks are here to avoid.
    size_t used = UsedBytes(size);
    ASAN_UNPOISON_MEMORY_REGION(base, bytes - used);
    ASAN_UNPOISON_MEMORY_REGION(static_cast<uint8_t*>(block) + size, used - size);
    munmap(base, bytes + PageSize());
}

KeptBlock* HandedOut(void* block) {
    for (KeptBlock& k : large)
        if (k.block == block) return &k;
    return nullptr;
}

// Returns false for a block that did not come from here.
bool KeepReleased(void* block) {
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
        if (place->block != nullptr) UnmapBlock(place->block, place->size);
        *place = released;
        return true;
    }
    return false;
}

}  // namespace

extern "C" void* __wrap__Z8Allocatem(size_t size) {
    if (HugeBlock(size)) return nullptr;
    if (size < kSmallestKept) return __real__Z8Allocatem(size);
    void* block = nullptr;
    for (KeptBlock& k : kept) {
        if (k.block != nullptr && k.size == size) {
            block = k.block;
            k.block = nullptr;
            break;
        }
    }
    if (block == nullptr) block = MapBlock(size);
    if (block != nullptr) large.push_back({block, size});
    return block;
}

extern "C" void __wrap__Z7ReleasePv(void* block) {
    if (!KeepReleased(block)) __real__Z7ReleasePv(block);
}

extern "C" void* __wrap__Z10ReallocatePvm(void* block, size_t size) {
    if (HugeBlock(size)) return nullptr;
    if (block == nullptr) return __wrap__Z8Allocatem(size);
    KeptBlock* old = HandedOut(block);
    if (old == nullptr) {
        if (size < kSmallestKept) return __real__Z10ReallocatePvm(block, size);
        // A heap block growing large: the system moves it first, as only it knows its size.
        void* grown = __real__Z10ReallocatePvm(block, size);
        if (grown == nullptr) return nullptr;
        void* moved = __wrap__Z8Allocatem(size);
        if (moved == nullptr) return grown;  // stays a heap block: still a right answer
        std::memcpy(moved, grown, size);
        __real__Z7ReleasePv(grown);
        return moved;
    }
    size_t oldSize = old->size;
    void* moved = __wrap__Z8Allocatem(size);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, oldSize < size ? oldSize : size);
    KeepReleased(block);
    return moved;
}
