// The standard containers report impossible sizes and bad arguments by throwing; the stub
// has no exceptions, so these end the run instead. Linked into the Linux installer only:
// with the C++ runtime inside the program, the runtime's exception and unwinding machinery
// would otherwise come along for these alone, and with it calls into newer C libraries.
#include <stdlib.h>

#include "platform/system.h"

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
