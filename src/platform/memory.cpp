/*
 * Makes a failing operator new call StopNoMemory; new would retry if the handler returned.
 */
#include <new>

#include "platform/system.h"

namespace {
void OnOutOfMemory() {
    StopNoMemory();
}
}  // namespace

void InstallOutOfMemoryHandler() {
    std::set_new_handler(OnOutOfMemory);
}
