#include "platform/charset.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/strings.h"

namespace {
std::vector<WChar> Decode(const char* bytes, int capacity = 64) {
    std::vector<WChar> out(static_cast<size_t>(capacity), 0xEEEE);
    Utf8ToWide(bytes, out.data(), capacity);
    std::vector<WChar> result;
    for (WChar c : out) {
        result.push_back(c);
        if (c == 0) break;
    }
    return result;
}

// A double-byte code page like the Japanese one: lead bytes 0x81-0x9F and 0xE0-0xFC.
class DoubleByteCodePage : public ::testing::Test {
  protected:
    void SetUp() override {
        bool lead[256] = {};
        for (int i = 0x81; i <= 0x9F; ++i) lead[i] = true;
        for (int i = 0xE0; i <= 0xFC; ++i) lead[i] = true;
        SetDbcsTable(lead);
    }
    void TearDown() override { BuildDbcsTable(); }
};
}  // namespace

TEST(Utf8ToWide, DecodesAndStopsAtTheFirstProblem) {
    struct Case {
        const char* bytes;
        int capacity;
        std::vector<WChar> units;
    } cases[] = {
        {"\x41\xC3\xA9", 64, {0x41, 0xE9, 0}},
        {"\xF0\x9F\x98\x80", 64, {0xD83D, 0xDE00, 0}},
        {"\x41\x42", 2, {0x41, 0}},         // no room for the second character
        {"\x41\x80\x42", 64, {0x41, 0}},    // stray continuation byte
        {"\x41\xE2", 64, {0x41, 0}},        // three-byte lead, then the terminator
        {"\x41\xE2\x82", 64, {0x41, 0}},    // one continuation byte short
        {"\xF0\x9F\x98\x80", 2, {0}},       // a pair needs two units of room
        {"\xF4\x90\x80\x80", 64, {0}},      // above U+10FFFF
        {"\xC0\x80\x41", 64, {0}},          // overlong zero ends the text
        {"\xF8\x88\x80\x80\x80", 64, {0}},  // five-byte lead
    };
    for (const auto& c : cases) EXPECT_EQ(Decode(c.bytes, c.capacity), c.units) << c.bytes;
}

TEST(Utf16Bytes, LittleEndianBothWays) {
    const WChar units[] = {0x0041, 0x0062, 0};
    uint8_t bytes[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Utf16ToLeBytes(units, bytes, 16);
    const uint8_t expected[] = {0x41, 0x00, 0x62, 0x00, 0x00, 0x00, 0xFF, 0xFF};
    EXPECT_EQ(0, EqualBytes(bytes, expected, sizeof(expected)));

    const uint8_t stored[] = {0x3A, 0x04, 0x41, 0x00, 0x00, 0x00, 0x42, 0x00};
    WChar back[8] = {};
    LeBytesToUtf16(stored, back, 4);
    EXPECT_EQ(back[0], 0x043A);
    EXPECT_EQ(back[1], 0x0041);
    EXPECT_EQ(back[2], 0);
    EXPECT_EQ(back[3], 0);  // stopped at the zero unit

    WChar limited[3] = {0x1111, 0x1111, 0x1111};
    LeBytesToUtf16(stored, limited, 2);
    EXPECT_EQ(limited[2], 0x1111);  // never past maxUnits
}

TEST(AnsiConversions, RoundTripAndCutToCapacity) {
    WChar wide[32];
    char narrow[32];
    ASSERT_TRUE(AnsiToWide("setup.exe", wide, 32));
    EXPECT_TRUE(StringsEqual(wide, u"setup.exe"));
    ASSERT_TRUE(WideToAnsi(wide, narrow, 32));
    EXPECT_STREQ(narrow, "setup.exe");

    WChar small[4];
    EXPECT_FALSE(AnsiToWide("abcdef", small, 4));
    EXPECT_EQ(small[3], 0);
    char smallNarrow[4];
    EXPECT_FALSE(WideToAnsi(u"abcdef", smallNarrow, 4));
    EXPECT_EQ(smallNarrow[3], 0);
}

#ifndef _WIN32
TEST(AnsiConversions, NarrowTextIsUtf8Here) {
    WChar wide[16];
    ASSERT_TRUE(AnsiToWide("caf\xC3\xA9", wide, 16));
    EXPECT_TRUE(StringsEqual(wide, u"caf\u00E9"));
    char narrow[16];
    ASSERT_TRUE(WideToAnsi(u"\u00E9\U0001F600", narrow, 16));
    EXPECT_STREQ(narrow, "\xC3\xA9\xF0\x9F\x98\x80");
    // A character that does not fit whole is left out rather than split.
    char cut[4];
    EXPECT_FALSE(WideToAnsi(u"a\U0001F600", cut, 4));
    EXPECT_STREQ(cut, "a");
    EXPECT_EQ(EqualIgnoreCase("\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"), 0);
}
#endif

TEST(OemUpper, UpperCasesLetters) {
    EXPECT_EQ(OemUpperChar('c'), 'C');
    EXPECT_EQ(OemUpperChar('C'), 'C');
    EXPECT_EQ(OemUpperChar('1'), '1');
}

TEST(PlainAscii, Range32To127) {
    EXPECT_TRUE(IsPlainAscii("readme.txt"));
    EXPECT_FALSE(IsPlainAscii("a\tb"));
    EXPECT_FALSE(IsPlainAscii("caf\xE9"));
    EXPECT_TRUE(IsPlainAscii(u"readme.txt"));
    EXPECT_FALSE(IsPlainAscii(u"caf\u00E9"));
}

TEST_F(DoubleByteCodePage, TrailBytesAreNeverSeparators) {
    // 0x95 0x5C is one character whose second byte is the backslash.
    const char name[] =
        "\x95\x5C"
        "a\\b";
    EXPECT_EQ(DbcsFindChar(name, '\\'), name + 3);
    EXPECT_EQ(DbcsFindLastChar("\x95\x5C", '\\'), nullptr);
    EXPECT_EQ(DbcsNext(name), name + 2);
    // A lead byte at the very end moves one byte, onto the terminator.
    const char tail[] = "a\x95";
    EXPECT_EQ(DbcsNext(tail + 1), tail + 2);
}

TEST(SingleByteCodePage, ScansByteByByte) {
    EXPECT_FALSE(IsMultiByteCodePage() && IsDbcsLeadByte('a'));
    const char name[] = "x\\y";
    EXPECT_EQ(DbcsFindChar(name, '\\'), name + 1);
}
