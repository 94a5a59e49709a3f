/*
 * Converts time stamps into the packed DOS form and an extended field that keeps what that form
 * loses, and parses times given as text. Both encoders first clamp to the years the DOS form can
 * hold, so the two agree on the same time. The parser builds its result from either a count of
 * seconds or a written date, and leaves the time cleared when the text is refused.
 */
#include "time_encoding.h"

#include <cstdio>
#include <cstring>

namespace zubmake {

// The year has seven bits counted from 1980, hence the end at 2107. A time outside the range moves
// to the nearest end, not just its year.
TimeStamp ClampToDosRange(const TimeStamp& time) {
    TimeStamp result = time;
    if (time.year < 1980) {
        result = TimeStamp{};
        result.year = 1980;
        result.month = 1;
        result.day = 1;
    } else if (time.year > 2107) {
        result = TimeStamp{2107, 12, 31, 23, 59, 59, 9999999};
    }
    return result;
}

// Seconds are halved to fit five bits, so an odd second is lost here. 2024-03-05 10:20:31 packs to
// 0x5865528F, which reads back as second 30.
uint32_t DosTimeOf(const TimeStamp& time) {
    TimeStamp t = ClampToDosRange(time);
    return static_cast<uint32_t>(t.year - 1980) << 25 | static_cast<uint32_t>(t.month) << 21 |
           static_cast<uint32_t>(t.day) << 16 | static_cast<uint32_t>(t.hour) << 11 |
           static_cast<uint32_t>(t.minute) << 5 | static_cast<uint32_t>(t.second / 2);
}

// The field starts with a 16-bit word, low byte first, holding four bits per time with the
// modified time on top: 8 for present, 4 for an odd second, and the number of fraction bytes. A
// modified time with an odd second and no fraction gives 0xC000.
std::vector<uint8_t> EncodeExtendedTimes(const EntryTimes& times) {
    const TimeStamp* all[4] = {&times.modified, &times.created, &times.accessed, &times.archived};
    uint16_t flags = 0;
    std::vector<uint8_t> data;
    bool needed = false;
    for (int i = 0; i < 4; ++i) {
        if (!all[i]->IsSet()) continue;
        TimeStamp t = ClampToDosRange(*all[i]);
        unsigned nibble = 0x8;
        if (t.second & 1) nibble |= 0x4;
        // The modified time's DOS value is not part of the field; the other three carry theirs,
        // low byte first.
        if (i > 0) {
            uint32_t dos = DosTimeOf(t);
            for (int b = 0; b < 4; ++b) data.push_back(static_cast<uint8_t>(dos >> (8 * b)));
        }
        // The stored bytes are the high ones of the 24-bit fraction; zero low bytes are
        // left out.
        uint32_t fraction = static_cast<uint32_t>(t.fraction) & 0xFFFFFF;
        int count = fraction == 0              ? 0
                    : (fraction & 0xFFFF) == 0 ? 1
                    : (fraction & 0xFF) == 0   ? 2
                                               : 3;
        // Low byte first among those kept: a fraction of 0x123400 has count 2 and stores 0x34,
        // then 0x12.
        for (int j = 0; j < count; ++j)
            data.push_back(static_cast<uint8_t>(fraction >> (8 * (j + 3 - count))));
        nibble |= static_cast<unsigned>(count);
        flags |= static_cast<uint16_t>(nibble << ((3 - i) * 4));
        if (i > 0 || nibble != 0x8) needed = true;
    }
    // A modified time with an even second and no fraction loses nothing in DOS form, so no field
    // is made.
    if (!needed) return {};
    std::vector<uint8_t> field = {static_cast<uint8_t>(flags), static_cast<uint8_t>(flags >> 8)};
    field.insert(field.end(), data.begin(), data.end());
    return field;
}

namespace {

bool ValidDate(int year, int month, int day) {
    static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return !(month == 2 && day == 29 && !leap);
}

}  // namespace

bool ParseTimeOption(const char* text, TimeStamp& out) {
    out = TimeStamp{};
    if (text[0] == '@') {
        long long seconds = 0;
        int used = 0;
        // The sign is tested in the text as well, because "-0" would pass as zero.
        if (std::sscanf(text + 1, "%lld%n", &seconds, &used) != 1 || text[1 + used] != 0 ||
            seconds < 0 || text[1] == '-' || text[1] == '+')
            return false;
        // Civil date of a day count since 1970-01-01 (proleptic Gregorian calendar).
        long long days = seconds / 86400, rest = seconds % 86400;
        // Moves the count to a calendar whose years start in March, so the leap day comes last in
        // its year. @5097600 is day 59: era 4, yoe 370 and doy 0 give 1970-03-01.
        days += 719468;
        long long era = days / 146097;
        long long doe = days - era * 146097;
        long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        long long mp = (5 * doy + 2) / 153;
        long long day = doy - (153 * mp + 2) / 5 + 1;
        long long month = mp < 10 ? mp + 3 : mp - 9;
        // January and February close the March-based year, so they belong to the next civil one.
        long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
        if (year > 9999) return false;
        out.year = static_cast<int32_t>(year);
        out.month = static_cast<int32_t>(month);
        out.day = static_cast<int32_t>(day);
        out.hour = static_cast<int32_t>(rest / 3600);
        out.minute = static_cast<int32_t>(rest / 60 % 60);
        out.second = static_cast<int32_t>(rest % 60);
        return true;
    }
    int year, month, day, hour = 0, minute = 0, second = 0, used = 0;
    char separator = 0;
    size_t length = std::strlen(text);
    if (std::sscanf(text, "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3) return false;
    // Each scan adds what it consumed to used, which must end at the full length, so trailing text
    // is refused. "2024-03-05T10:20:31" goes 10, 16, 19.
    if (static_cast<size_t>(used) != length) {
        int more = 0;
        if (std::sscanf(text + used, "%c%2d:%2d%n", &separator, &hour, &minute, &more) != 3 ||
            (separator != 'T' && separator != ' '))
            return false;
        used += more;
        if (static_cast<size_t>(used) != length) {
            if (std::sscanf(text + used, ":%2d%n", &second, &more) != 1) return false;
            used += more;
        }
        if (static_cast<size_t>(used) != length) return false;
    }
    // %2d accepts a minus sign, so negative parts can get this far.
    if (year < 1 || !ValidDate(year, month, day) || hour > 23 || minute > 59 || second > 59 ||
        hour < 0 || minute < 0 || second < 0)
        return false;
    out.year = year;
    out.month = month;
    out.day = day;
    out.hour = hour;
    out.minute = minute;
    out.second = second;
    return true;
}

}  // namespace zubmake
