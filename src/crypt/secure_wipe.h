// Overwrites secrets with zeros in a way the optimiser may not drop as a dead store.
#pragma once

#include <cstddef>
#include <cstring>

inline void SecureWipe(void* block, size_t size) {
    std::memset(block, 0, size);
    // The empty statement claims to read the memory, so the stores above must happen.
    __asm__ __volatile__("" : : "r"(block) : "memory");
}
