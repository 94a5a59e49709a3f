/*
 * Holds the path functions to tables of inputs and expected texts, covering relative paths for
 * extraction, path parts, volume numbers, version suffixes and file name checks. Inputs are
 * literals, so functions that change their argument get a copy in a local buffer first. Wide forms
 * are fed through Widen and read back through Narrow, which lets one table serve both widths. The
 * loops print the input on a failure to show which row broke.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/strings.h"

namespace {
// Turns each byte into one unit without decoding, which is right only for ASCII such as the table
// inputs.
std::u16string Widen(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}
// Keeps the low byte of each unit up to the terminator, so wide results can be compared with
// narrow literals.
std::string Narrow(const WChar* s) {
    std::string out;
    for (; *s; ++s) out += static_cast<char>(*s);
    return out;
}
}  // namespace

// Drives, shares and leading separators go, and so does everything up to the last ".." that a
// separator follows: "a\..\..\b" leaves "b". A ".." at the end after a name has no separator
// behind it, so "a\.." stays whole, while a lone ".." gives an empty text.
TEST(SafeRelativePath, ArchivedPathsNeverLeaveTheDestination) {
    struct Case {
        const char* input;
        const char* result;
    } cases[] = {
        {"C:\\dir\\a.txt", "dir\\a.txt"},
        {"\\\\srv\\share\\x\\y", "x\\y"},
        {"..\\..\\etc\\f", "etc\\f"},
        {"a\\..\\..\\b", "b"},
        {".\\x", "x"},
        {"/abs", "abs"},
        {"C:..\\x", "x"},
        {"\\\\server", "server"},
        {".hidden", ".hidden"},
        {"a\\..", "a\\.."},
        {"..", ""},
        {"../../etc/passwd", "etc/passwd"},
        {"a/./../b", "b"},
        {"C:\\\\..\\..\\x", "x"},
        {"dir\\sub\\file", "dir\\sub\\file"},
    };
    for (const auto& c : cases) {
        // With a null destination the result comes back through the returned pointer alone.
        EXPECT_STREQ(SafeRelativePath(c.input, nullptr), c.result) << c.input;
        char dest[kPathBuffer];
        SafeRelativePath(c.input, dest);
        EXPECT_STREQ(dest, c.result) << c.input;
        // Source and destination may be one buffer: for "C:\dir\a.txt" the rest from byte 3 has to
        // move down to byte 0 over its own text.
        char inPlace[kPathBuffer];
        CopyString(inPlace, c.input);
        SafeRelativePath(inPlace, inPlace);
        EXPECT_STREQ(inPlace, c.result) << c.input;

        std::u16string wide = Widen(c.input);
        EXPECT_EQ(Narrow(SafeRelativePathW(wide.c_str(), nullptr)), c.result) << c.input;
        WChar destW[kPathBuffer];
        SafeRelativePathW(wide.c_str(), destW);
        EXPECT_EQ(Narrow(destW), c.result) << c.input;
    }
}

// The limit counts characters without the terminator, which StrLen needs to find after the 1023rd.
TEST(SafeRelativePath, CopyIsCutTo1023) {
    std::string longPath(3000, 'a');
    char dest[kPathBuffer];
    SafeRelativePath(longPath.c_str(), dest);
    EXPECT_EQ(StrLen(dest), 1023u);
}

// The separator goes along with the name unless it belongs to the root: "C:\a\b" gives "C:\a", but
// "C:\a" keeps its backslash, since "C:" alone would mean the current folder of that drive.
TEST(PathParts, CutNameFromPath) {
    struct Case {
        const char* input;
        const char* result;
    } cases[] = {{"C:\\a", "C:\\"},
                 {"\\a", "\\"},
                 {"a\\b", "a"},
                 {"C:a", "C:"},
                 {"C:\\a\\b", "C:\\a"},
                 {"a", ""},
                 {"/usr/bin/x", "/usr/bin"},
                 {"/x", "/"}};
    for (const auto& c : cases) {
        char buf[64];
        CopyString(buf, c.input);
        CutNameFromPath(buf);
        EXPECT_STREQ(buf, c.result) << c.input;
    }
}

// A share counts as a root only with both server and share name, and its closing separator is
// included when the input has one. A drive must be a letter, so "1:\x" has no root.
TEST(PathParts, PathRoot) {
    struct Case {
        const char* input;
        const char* result;
    } cases[] = {{"\\\\srv\\share\\dir", "\\\\srv\\share\\"},
                 {"\\\\srv\\share", "\\\\srv\\share"},
                 {"\\\\srv", ""},
                 {"d:\\x", "d:\\"},
                 {"relative\\x", ""},
                 {"1:\\x", ""}};
    for (const auto& c : cases) {
        // Filled beforehand so that the rows with an empty result show that the function writes
        // the destination even when there is no root.
        char dest[kPathBuffer] = "garbage";
        PathRoot(c.input, dest);
        EXPECT_STREQ(dest, c.result) << c.input;
    }
}

TEST(PathParts, NamesAndExtensions) {
    EXPECT_STREQ(NameStart("C:\\dir\\file.txt"), "file.txt");
    EXPECT_STREQ(NameStart("dir/file"), "file");
    EXPECT_STREQ(NameStart("C:file"), "file");
    EXPECT_STREQ(NameStart("file"), "file");
    EXPECT_EQ(Narrow(NameStartW(u"a\\b/c")), "c");
    // Only the last dot of the name counts, and a dot in a folder name does not, which is why the
    // next case yields null.
    EXPECT_STREQ(ExtensionStart("dir.x\\name.tar.gz"), ".gz");
    EXPECT_EQ(ExtensionStart("dir.x\\name"), nullptr);
    // Letter case is ignored but the whole extension must match, so "ex" does not stand for "exe".
    EXPECT_TRUE(HasExtension("SETUP.EXE", "exe"));
    EXPECT_FALSE(HasExtension("setup.exe", "ex"));
    EXPECT_FALSE(HasExtension("setup", "exe"));
    EXPECT_TRUE(HasWildcards("*.txt", nullptr));
    EXPECT_FALSE(HasWildcards("a*.txt", u"plain"));  // the wide form decides
    EXPECT_STREQ(LastCharStart("abc"), "c");
    // Unlike CutNameFromPath, this keeps the separator after the folder.
    char dir[64];
    CopyDirectoryPart("C:\\a\\b.txt", dir);
    EXPECT_STREQ(dir, "C:\\a\\");
    EXPECT_TRUE(IsDriveLetterPath("c:\\"));
    EXPECT_FALSE(IsDriveLetterPath("\\\\x"));
}

TEST(PathParts, SlashesToBackslashes) {
    char text[] = "a/b/c";
    SlashesToBackslashes(text, nullptr, 0);
    EXPECT_STREQ(text, "a\\b\\c");
    // The changed text needs five bytes with its terminator and four are there; the result is then
    // empty rather than cut, and the source stays untouched.
    char dest[4] = "xyz";
    char source[] = "a/bc";
    SlashesToBackslashes(source, dest, sizeof(dest));
    EXPECT_STREQ(dest, "");  // did not fit
    EXPECT_STREQ(source, "a/bc");
    char roomy[8];
    EXPECT_STREQ(SlashesToBackslashes(source, roomy, sizeof(roomy)), "a\\bc");
}

// digitAt is the offset of the last digit of the number: 11 is the '7' in "part07". In "1a2" the
// earlier group after the dot wins, giving 4. Digits in a folder name are passed over, and a name
// without digits gives its start, 0.
TEST(PathParts, VolumeNumberPart) {
    struct Case {
        const char* name;
        size_t digitAt;
    } cases[] = {{"setup.part07.exe", 11}, {"name.z05", 7}, {"vol.1a2.exe", 4},
                 {"arc.zub", 0},           {"x9", 1},       {"dir.1\\arc.part2.exe", 14}};
    for (const auto& c : cases) {
        char buf[64];
        CopyString(buf, c.name);
        EXPECT_EQ(static_cast<size_t>(VolumeNumberPart(buf) - buf), c.digitAt) << c.name;
    }
}

TEST(PathParts, SplitVersionSuffix) {
    char name[] = "file.txt;3";
    EXPECT_EQ(SplitVersionSuffix(name, nullptr, true), 3u);
    EXPECT_STREQ(name, "file.txt");

    char noVersion[] = "file.txt";
    EXPECT_EQ(SplitVersionSuffix(noVersion, nullptr, true), 0u);

    // When a wide name is given, its number is the one returned, here 12 and not 0. The last
    // argument decides whether the suffix is cut, and it then goes from both forms.
    char narrow[] = "f;0";
    WChar wide[] = u"f;12";
    EXPECT_EQ(SplitVersionSuffix(narrow, wide, false), 12u);
    EXPECT_STREQ(narrow, "f;0");
    SplitVersionSuffix(narrow, wide, true);
    EXPECT_STREQ(narrow, "f");
    EXPECT_EQ(Narrow(wide), "f");
}

// A colon is accepted only at byte 1, as after a drive letter, so "C:" passes and "ab:c" does not.
// Separators and spaces are fine; control characters and an empty name are not.
TEST(FileNames, IsValidFileName) {
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {{"", false},     {"a\tb", false}, {"C:\\ok.txt", true},
                 {"ab:c", false}, {"a?", false},   {"a<b", false},
                 {"a|b", false},  {"a\"b", false}, {"plain name.txt", true},
                 {"C:", true}};
    for (const auto& c : cases) EXPECT_EQ(IsValidFileName(c.name), c.valid) << c.name;
}

// Each refused character becomes one '_', so the length never grows and the work can be done in
// place. Without strict, '<' survives while '?', '*' and a misplaced colon are still replaced.
TEST(FileNames, FixFileName) {
    struct Case {
        const char* input;
        bool strict;
        const char* result;
    } cases[] = {{"C:a:b?", true, "C:a_b_"},
                 {"a<b>|\"c\x01", true, "a_b___c_"},
                 {"a<b?*", false, "a<b__"},
                 {"x:y", false, "x:y"},  // a colon at byte 1 is a drive colon
                 {"ab:c", false, "ab_c"}};
    for (const auto& c : cases) {
        char buf[32];
        CopyString(buf, c.input);
        FixFileName(buf, c.strict);
        EXPECT_STREQ(buf, c.result) << c.input;
    }
}
