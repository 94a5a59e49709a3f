// A point in time as broken-down local time with a fraction in 100-ns units.
#pragma once

#include "platform/base.h"

struct TimeStamp {
    int32_t year = 0;  // 0: unset
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t fraction = 0;  // 0 to 9 999 999

    void Clear() { year = 0; }
    bool IsSet() const { return year != 0; }
    // From a UTC file time, through the local time zone rules.
    void FromFileTime(FileTime utc);
    // To a UTC file time.
    FileTime ToFileTime() const;
    // 0 when unset, else ToFileTime().
    uint64_t AsUint64() const { return IsSet() ? ToFileTime() : 0; }
    void FromDosTime(uint32_t dos);
};

bool SameAs(const TimeStamp& a, const TimeStamp& b);
bool IsLater(const TimeStamp& a, const TimeStamp& b);
bool IsLaterOrSame(const TimeStamp& a, const TimeStamp& b);
