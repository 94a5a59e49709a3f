// Helpers shared by the Linux implementation.
#pragma once

#include <time.h>

#include "platform/base.h"

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochOffset = 11644473600LL;

timespec FileTimeToTimespec(FileTime t);
FileTime TimespecToFileTime(const timespec& ts);
// The read-only bit maps to the write permission; other bits have no meaning here.
bool ApplyAttributes(const char* name, uint32_t attributes);
// `mode` (permission bits) with the write permission the attributes give.
uint32_t ModeWithAttributes(uint32_t mode, uint32_t attributes);
uint32_t AttributesOf(const char* name);
// A byte below 32 makes no valid name, as on Windows: such names would reach the terminal
// and other programs raw.
bool HasControlCharacter(const char* name);
