#include "platform/time_stamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

TEST(TimeStamp, FromDosTime) {
    TimeStamp t;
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
    EXPECT_EQ(t.year, 2020);
    EXPECT_EQ(t.fraction, 1234567);
    EXPECT_EQ(t.ToFileTime(), utc);
    EXPECT_EQ(t.AsUint64(), utc);
}

#ifndef _WIN32
TEST(TimeStamp, LocalTimeFollowsTheZoneRules) {
    const char* saved = getenv("TZ");
    std::string keep = saved ? saved : "";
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
#endif

TEST(TimeStamp, Comparisons) {
    TimeStamp a, b, unset;
    a.FromFileTime(132380784000000000ULL);
    b = a;
    EXPECT_TRUE(SameAs(a, b));
    EXPECT_TRUE(IsLaterOrSame(a, b));
    EXPECT_FALSE(IsLater(a, b));
    b.fraction += 1;
    EXPECT_TRUE(IsLater(b, a));
    EXPECT_FALSE(IsLaterOrSame(a, b));
    EXPECT_EQ(unset.AsUint64(), 0u);
    EXPECT_FALSE(IsLater(unset, a));
    EXPECT_TRUE(IsLater(a, unset));
}
