#include "platform/strings.h"

#include <gtest/gtest.h>

#include <string>

TEST(Strings, ComparisonsTreatTheTerminatorAsTheEnd) {
    EXPECT_TRUE(StringsEqualUpTo("abcX", "abcY", 3));
    EXPECT_FALSE(StringsEqualUpTo("abcX", "abcY", 4));
    // Equal up to a common terminator inside the limit.
    EXPECT_TRUE(StringsEqualUpTo("ab", "ab", 10));
    EXPECT_FALSE(StringsEqualUpTo("ab", "abc", 10));
    EXPECT_TRUE(StringsEqual(u"wide", u"wide"));
    EXPECT_FALSE(StringsEqual(u"wide", u"wider"));
    EXPECT_EQ(EqualIgnoreCase("Setup.EXE", "setup.exe"), 0);
    EXPECT_NE(EqualIgnoreCase("setup.exe", "setup.ex"), 0);
    EXPECT_EQ(EqualIgnoreCaseN("ABCdef", "abcxyz", 3), 0);
    EXPECT_EQ(EqualIgnoreCaseN("ab", "AB", 10), 0);
}

TEST(Strings, CopyStringNLeavesTheResultOpenAtTheLimit) {
    // The filler shows which bytes a copy leaves alone: after three characters no terminator is
    // written, and a short source is not padded as strncpy would do.
    char dest[8] = "zzzzzzz";
    CopyStringN(dest, "abcdef", 3);
    EXPECT_EQ(std::string(dest, 4), "abcz");
    CopyStringN(dest, "ab", 6);
    EXPECT_STREQ(dest, "ab");
    EXPECT_EQ(dest[3], 'z');  // stops after the terminator

    // Here the limit is the buffer size, terminator included, so 4 leaves three characters.
    char cut[4];
    CopyTruncated(cut, "abcdef", sizeof(cut));
    EXPECT_STREQ(cut, "abc");
}

TEST(Strings, WholeCopiesAndAppendsAreNeverCut) {
    char path[4];
    EXPECT_TRUE(CopyWhole(path, "ab", sizeof(path)));
    EXPECT_TRUE(AppendWhole(path, "c", sizeof(path)));
    EXPECT_STREQ(path, "abc");
    EXPECT_FALSE(AppendWhole(path, "d", sizeof(path)));
    EXPECT_STREQ(path, "abc");
    EXPECT_FALSE(CopyWhole(path, "abcd", sizeof(path)));
    EXPECT_STREQ(path, "");
}

TEST(Strings, Searches) {
    const char* s = "a.b.c";
    EXPECT_EQ(FindChar(s, '.'), s + 1);
    EXPECT_EQ(FindLastChar(s, '.'), s + 3);
    // Unlike strchr, a search for the terminator finds nothing.
    EXPECT_EQ(FindChar(s, '\0'), nullptr);
    // The earliest match in the text wins, whatever the order of the set.
    EXPECT_EQ(FindAnyOf(s, "cb"), s + 2);
    EXPECT_EQ(FindAnyOf(s, "xyz"), nullptr);
    const WChar* w = u"x;y;z";
    EXPECT_EQ(FindLastChar(w, u';'), w + 3);
}

// Reading stops at the first character that is no digit; blanks and signs are not skipped, so " 5"
// and "-5" give 0.
TEST(Strings, ParseDecimal) {
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {{"12x", 12}, {"x", 0}, {"", 0}, {"007", 7}, {" 5", 0}, {"-5", 0}};
    for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << c.text;
    EXPECT_EQ(ParseDecimal(u"345;"), 345u);
}

TEST(Strings, FormatTextIsHeldTo1023Characters) {
    std::string longText(3000, 'x');
    char out[1024];
    // Returns the number of characters stored, not the 3000 that snprintf would report as needed.
    int n = FormatText(out, "%s", longText.c_str());
    EXPECT_LE(n, 1023);
    EXPECT_EQ(std::string(out).size(), static_cast<size_t>(n));
    EXPECT_EQ(FormatText(out, "Extracting %s", "a.txt"), 16);
    EXPECT_STREQ(out, "Extracting a.txt");
}

TEST(Strings, FormatTextTruncatedKeepsToItsBuffer) {
    // A translated text of 255 characters meets a line of 200 bytes: the line is cut and
    // terminated, and nothing is written past it.
    const std::string translated(255, 'M');
    std::string buffer(208, '#');
    EXPECT_EQ(FormatTextTruncated(buffer.data(), 200, "%s %s", "4", translated.c_str()), 199);
    EXPECT_EQ(std::string(buffer.c_str()), "4 " + std::string(197, 'M'));
    EXPECT_EQ(buffer.substr(200), std::string(8, '#'));
    // What fits stays whole; a buffer of one byte holds the empty text.
    char out[300];
    EXPECT_EQ(FormatTextTruncated(out, sizeof(out), "%s %s", "4", translated.c_str()), 257);
    EXPECT_EQ(std::string(out), "4 " + translated);
    out[1] = '#';
    EXPECT_EQ(FormatTextTruncated(out, 1, "%s", translated.c_str()), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], '#');
}
