// Entry times as the archive stores them: an MS-DOS date-time (local time, two-second
// steps) and the extended time field with the odd second and the 100-ns fraction.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/time_stamp.h"

namespace zubmake {

// The four times of an entry in the order the extended field keeps them; an unset stamp
// (year 0) is not stored.
struct EntryTimes {
    TimeStamp modified, created, accessed, archived;
};

// Clamped into the years MS-DOS date-times can hold (1980 to 2107).
TimeStamp ClampToDosRange(const TimeStamp& time);
uint32_t DosTimeOf(const TimeStamp& time);

// The extended time field (flag word and data) for the set times; empty when the
// modification time alone is set and its DOS form already says everything.
std::vector<uint8_t> EncodeExtendedTimes(const EntryTimes& times);

// A time given on the command line: "YYYY-MM-DD[THH:MM[:SS]]" (also with a space for the
// T) is taken as the local wall-clock time to store; "@SECONDS" counts seconds since
// 1970-01-01 UTC and is stored as that UTC wall-clock time, the same on every machine.
bool ParseTimeOption(const char* text, TimeStamp& out);

}  // namespace zubmake
