#include <gtest/gtest.h>

#include <cstring>

#include "archive/volumes.h"
#include "name_encoding.h"
#include "volume_writer.h"

using namespace zubmake;

namespace {

// Copies character by character in both directions, which keeps a name intact only while it is
// plain ASCII, as every name in the table is.
std::string Next(const std::string& name, bool old) {
    std::u16string wide(name.begin(), name.end());
    std::u16string next = NextVolumeName(wide, old);
    return std::string(next.begin(), next.end());
}

}  // namespace

// The builder must name every later volume exactly as the installer will look for it.
TEST(VolumeNamesTest, NextNamesAsTheInstallerComputesThem) {
    // With old set, a full number carries into the letter before it: z99 becomes {00, as '{'
    // follows 'z' in ASCII. Otherwise padding is kept until the number outgrows it: part09,
    // part10, but part99, part100.
    struct Case {
        const char* name;
        bool old;
        const char* next;
    } cases[] = {
        {"setup.part1.exe", false, "setup.part2.zub"},
        {"setup.part09.zub", false, "setup.part10.zub"},
        {"setup.part99.zub", false, "setup.part100.zub"},
        {"setup.part9", false, "setup.part10"},
        {"setup.part1", false, "setup.part2"},
        {"data.part001.zub", false, "data.part002.zub"},
        {"app-2.0.part1.sfx", false, "app-2.0.part2.zub"},
        {"setup.exe", true, "setup.z00"},
        {"setup.zub", true, "setup.z00"},
        {"setup.z09", true, "setup.z10"},
        {"setup.z99", true, "setup.{00"},
        {"setup", true, "setup.z00"},
        {"setup.", true, "setup.z00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Next(c.name, c.old), c.next) << c.name;
        char buffer[1024];
        std::strcpy(buffer, c.name);
        MakeNextVolumeName(buffer, c.old);
        EXPECT_STREQ(buffer, Next(c.name, c.old).c_str()) << c.name;
    }
}

TEST(VolumeNamesTest, FirstVolumeOfNewNumbering) {
    struct Case {
        // The width is the least number of digits, so 2 gives part01. A name that already has a
        // part number comes back unchanged, even with width 3.
        const char16_t* name;
        int width;
        const char16_t* first;
    } cases[] = {
        {u"setup.exe", 1, u"setup.part1.exe"}, {u"data.zub", 2, u"data.part01.zub"},
        {u"setup", 1, u"setup.part1"},         {u"setup.part1.exe", 3, u"setup.part1.exe"},
        {u"v1.2.zub", 1, u"v1.2.part1.zub"},
    };
    for (const auto& c : cases) EXPECT_EQ(FirstVolumeName(c.name, c.width), c.first);
}

// The first volume a later one belongs to, as zubmake names it when given a later one.
TEST(VolumeNamesTest, FirstVolumeNamesOfALaterVolume) {
    struct Case {
        const char16_t* name;
        bool old;
        std::vector<std::u16string> firsts;
    } cases[] = {
        {u"app.part2.zub", false, {u"app.part1.zub", u"app.part1.exe"}},
        {u"app.part10.zub", false, {u"app.part01.zub", u"app.part01.exe"}},
        {u"v1.2.part003.zub", false, {u"v1.2.part001.zub", u"v1.2.part001.exe"}},
        {u"app.part1.zub", false, {}},
        {u"app.part01.exe", false, {}},
        {u"app.zub", false, {}},
        {u"app.z00", true, {u"app.zub", u"app.exe"}},
        {u"app.z17", true, {u"app.zub", u"app.exe"}},
        {u"app.zub", true, {}},
        {u"app.exe", true, {}},
        {u"app", true, {}},
    };
    for (const auto& c : cases) {
        auto firsts = FirstVolumeNamesFor(c.name, c.old);
        EXPECT_EQ(firsts, c.firsts)
            << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    }
}
