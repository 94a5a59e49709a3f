// The stub's own allocation operators: memory straight from the process heap, and the
// out-of-memory stop instead of an exception. Linked into the stub only, which keeps the
// exception machinery of the C++ runtime out of it.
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
