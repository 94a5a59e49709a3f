// The stub's own allocation operators: memory straight from the process heap, and the
// out-of-memory stop instead of an exception. Linked into the stub only, which keeps the
// exception machinery of the C++ runtime out of it.
#include <stdlib.h>

#include <new>

#include "platform/system.h"

namespace {
void* AllocateOrStop(std::size_t size) {
    void* block = Allocate(size == 0 ? 1 : size);
    if (block == nullptr) StopNoMemory();
    return block;
}
}  // namespace

void* operator new(std::size_t size) {
    return AllocateOrStop(size);
}
void* operator new[](std::size_t size) {
    return AllocateOrStop(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size ? size : 1);
}
void operator delete(void* block) noexcept {
    Release(block);
}
void operator delete[](void* block) noexcept {
    Release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    Release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    Release(block);
}

// The standard containers report impossible sizes and bad arguments by throwing; the stub
// has no exceptions, so these end the run instead. Without them the C++ runtime's whole
// exception and unwinding machinery would be linked in for nothing.
namespace std {
void __throw_bad_alloc() {
    StopNoMemory();
}
void __throw_bad_array_new_length() {
    StopNoMemory();
}
void __throw_length_error(const char*) {
    StopNoMemory();
}
void __throw_logic_error(const char*) {
    abort();
}
void __throw_out_of_range_fmt(const char*, ...) {
    abort();
}
}  // namespace std
