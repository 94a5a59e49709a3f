/*
 * Checks TimeStamp conversions from DOS times and to and from file times, which count units of 100
 * ns since 1601 in UTC. The fields of a stamp hold local time, so the zone tests change the TZ
 * variable of the whole process and call tzset after each change. Those tests need setenv and are
 * left out on Windows.
 */
#include "platform/time_stamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

TEST(TimeStamp, FromDosTime) {
    TimeStamp t;
    // Day and month count from 1 and the year from 1980, so this is the smallest valid date: 1 in
    // the day bits, 1 in the month bits, 0 elsewhere.
    t.FromDosTime((1u << 16) | (1u << 21));
    EXPECT_EQ(t.year, 1980);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.fraction, 0);

    // 2021-12-31 23:59:58: seconds are stored halved.
    uint32_t dos = (41u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    // The year field is an offset: 1980 + 41 = 2021.
    t.FromDosTime(dos);
    EXPECT_EQ(t.year, 2021);
    EXPECT_EQ(t.month, 12);
    EXPECT_EQ(t.day, 31);
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(t.minute, 59);
    EXPECT_EQ(t.second, 58);
}

TEST(TimeStamp, FileTimeRoundTripKeepsTheFraction) {
    // 2020-07-01 12:00:00 UTC plus 1234567 units.
    const FileTime utc = 132380784000000000ULL + 1234567;
    TimeStamp t;
    t.FromFileTime(utc);
    // Only the year is checked, because the local hour depends on the zone of the machine; noon on
    // 1 July lies in 2020 everywhere.
    EXPECT_EQ(t.year, 2020);
    // The fraction holds the units below a full second, of which there are 10000000.
    EXPECT_EQ(t.fraction, 1234567);
    EXPECT_EQ(t.ToFileTime(), utc);
    EXPECT_EQ(t.AsUint64(), utc);
}

#ifndef _WIN32
TEST(TimeStamp, LocalTimeFollowsTheZoneRules) {
    const char* saved = getenv("TZ");
    // Copied because setenv may invalidate the text getenv returned; afterwards the old pointer is
    // only tested for null.
    std::string keep = saved ? saved : "";
    // In this notation -1 means one hour east of UTC, and summer time adds another from the last
    // Sunday of March to that of October. Noon UTC in July thus reads 14, and midnight in January
    // reads 1.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    TimeStamp summer;
    summer.FromFileTime(132380784000000000ULL);  // 2020-07-01 12:00 UTC
    EXPECT_EQ(summer.hour, 14);
    TimeStamp winter;
    winter.FromFileTime(132223104000000000ULL);  // 2020-01-01 00:00 UTC
    EXPECT_EQ(winter.year, 2020);
    EXPECT_EQ(winter.hour, 1);
    EXPECT_EQ(winter.ToFileTime(), 132223104000000000ULL);
    if (saved)
        setenv("TZ", keep.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Without TZ, local times convert as the C library converts them by its default zone,
// every hour of two years (with their daylight-saving changes where the zone has them),
// and TZ stays unset.
TEST(TimeStamp, LocalTimeWithoutTzFollowsTheSystemZone) {
    const char* saved = getenv("TZ");
    std::string keep = saved ? saved : "";
    unsetenv("TZ");
    tzset();
    const time_t first = 1609459200;  // 2021-01-01 00:00 UTC
    int differences = 0;
    for (time_t t = first; t < first + 2 * 365 * 86400; t += 3600) {
        tm local;
        ASSERT_NE(localtime_r(&t, &local), nullptr);
        TimeStamp stamp;
        // The C library counts years from 1900 and months from 0.
        stamp.year = local.tm_year + 1900;
        stamp.month = local.tm_mon + 1;
        stamp.day = local.tm_mday;
        stamp.hour = local.tm_hour;
        stamp.minute = local.tm_min;
        stamp.second = local.tm_sec;
        stamp.fraction = 0;
        FileTime ours = stamp.ToFileTime();
        tm again = local;
        // A stamp carries no daylight-saving flag, so mktime must work it out too; with the flag
        // from localtime_r it would know more in the hour that autumn repeats.
        again.tm_isdst = -1;
        time_t expected = mktime(&again);
        // 11644473600 is the number of seconds from 1601 to 1970, and 10000000 turns seconds into
        // file time units.
        if (ours != (static_cast<uint64_t>(expected) + 11644473600ULL) * 10000000ULL) ++differences;
        ASSERT_EQ(getenv("TZ"), nullptr);
    }
    EXPECT_EQ(differences, 0);
    if (saved) setenv("TZ", keep.c_str(), 1);
    tzset();
}
#endif

TEST(TimeStamp, Comparisons) {
    TimeStamp a, b, unset;
    a.FromFileTime(132380784000000000ULL);
    b = a;
    EXPECT_TRUE(SameAs(a, b));
    EXPECT_TRUE(IsLaterOrSame(a, b));
    EXPECT_FALSE(IsLater(a, b));
    // One unit of 100 ns is enough to order two stamps.
    b.fraction += 1;
    EXPECT_TRUE(IsLater(b, a));
    EXPECT_FALSE(IsLaterOrSame(a, b));
    // A stamp that was never set counts as 0 and so as earlier than a real time.
    EXPECT_EQ(unset.AsUint64(), 0u);
    EXPECT_FALSE(IsLater(unset, a));
    EXPECT_TRUE(IsLater(a, unset));
}
