/*
 * Unpacks DOS date words and orders time stamps, comparing through AsUint64 for later and field by
 * field for equal.
 */
#include "platform/time_stamp.h"

void TimeStamp::FromDosTime(uint32_t dos) {
    // Seconds are stored halved: 0x58210000 gives 2024-01-01 00:00:00, with year 44 counted from
    // 1980.
    second = static_cast<int32_t>(dos & 0x1F) * 2;
    minute = static_cast<int32_t>((dos >> 5) & 0x3F);
    hour = static_cast<int32_t>((dos >> 11) & 0x1F);
    day = static_cast<int32_t>((dos >> 16) & 0x1F);
    month = static_cast<int32_t>((dos >> 21) & 0x0F);
    year = 1980 + static_cast<int32_t>(dos >> 25);
    fraction = 0;
}

bool SameAs(const TimeStamp& a, const TimeStamp& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.fraction == b.fraction;
}

// An unset stamp counts as 0, so it is never later.
bool IsLater(const TimeStamp& a, const TimeStamp& b) {
    return a.AsUint64() > b.AsUint64();
}

bool IsLaterOrSame(const TimeStamp& a, const TimeStamp& b) {
    return IsLater(a, b) || SameAs(a, b);
}
