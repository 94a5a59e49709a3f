/*
 * Pins down how file masks choose archive entries and what the options object keeps. The tables
 * build on each other: a wildcard pattern against a bare name, then a mask against a path, then
 * IsSelected, which returns the 1-based number of the first fitting mask, or 0. The remaining
 * tests cover defaults, the archive name list with its read position, and the password's removal
 * on destruction.
 */
#include "extract/extract_options.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "archive/archive_reader.h"
#include "platform/strings.h"
#include "test_support.h"

namespace {

// Case is ignored and the pattern must cover the whole name. A closing dot asks for no extension,
// so "*." takes "readme" but not "a.txt", while "*.*" takes "noext" although it has no dot.
TEST(MatchWildcard, Patterns) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.txt", "a.txt", true},
        {"*.txt", "A.B.TXT", true},
        {"*.txt", "a.txt.bak", false},
        {"*.", "readme", true},
        {"*.", "readme.", true},
        {"*.", "a.txt", false},
        {"*.*", "noext", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"abc.", "abc", true},
        {"abc", "abcd", false},
        {"*", "", true},
        {"*x", "", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"*.t?t", "a.b.txt", true},
        {"SETUP.EXE", "setup.exe", true},
        {"", "", true},
        {"", "a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// A mask without wildcards names a file, or a folder and what lies in it. With wildcards it also
// reaches subfolders, so "docs\*.txt" takes "docs\sub\b.txt". A last component starting with
// "__zub_" is refused even by "*".
TEST(MatchMask, Masks) {
    struct Case {
        const char* mask;
        const char* name;
        bool match;
    } cases[] = {
        {"docs", "docs\\a.txt", true},
        {"docs", "docs", true},
        {"DOCS", "docs/a.txt", true},
        {"docs", "docs2\\a.txt", false},
        {"docs\\*.txt", "docs\\a.txt", true},
        {"docs\\*.txt", "docs\\sub\\b.txt", true},
        {"docs\\*.txt", "other\\b.txt", false},
        {"docs\\", "docs\\a.txt", true},
        {"docs\\a.txt", "docs\\a.txt", true},
        {"docs\\a.txt", "docs\\sub\\a.txt", false},
        {"a.txt", "docs\\a.txt", false},
        {"*.txt", "docs\\a.txt", true},
        {"d?cs\\*", "docs\\x\\y", true},
        {"*", "__zub_setup.tmp", false},
        {"*", "dir\\__ZUB_x", false},
        {"*", "dir\\x__zub_", true},
        {"*", "folder", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchMask(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

TEST(ExtractOptions, SelectionNumbersTheFirstMatchingMask) {
    ExtractOptions options;
    options.AddFileMask("*.txt");
    options.AddFileMask("*");
    FileHeader record;
    struct Case {
        const char* name;
        int number;
        bool exact;
    } cases[] = {
        {"a.txt", 1, false},
        {"bin\\a.exe", 2, false},
        {"*", 2, true},
        {"__zub_hidden", 0, false},
    };
    for (const Case& c : cases) {
        CopyString(record.name, c.name);
        // Starts as the opposite of the expected value, so a call that leaves the flag unwritten
        // fails.
        bool exact = !c.exact;
        EXPECT_EQ(options.IsSelected(record, &exact), c.number) << c.name;
        // When no mask fits, the test expects nothing of the flag.
        if (c.number != 0) {
            EXPECT_EQ(exact, c.exact) << c.name;
        }
        EXPECT_EQ(options.IsSelected(record, nullptr), c.number) << c.name;
    }
}

TEST(ExtractOptions, DefaultsAndArchiveNames) {
    ExtractOptions options;
    EXPECT_TRUE(options.restoreModTime);
    EXPECT_FALSE(options.restoreSecurity);
    EXPECT_EQ(options.archivePassword[0], 0);
    options.AddArchiveName("setup.exe");
    char name[kPathBuffer];
    WChar wide[kPathBuffer];
    EXPECT_TRUE(options.NextArchiveName(name, wide, kPathBuffer));
    EXPECT_STREQ(name, "setup.exe");
    EXPECT_FALSE(options.NextArchiveName(name, wide, kPathBuffer));
    options.RestartArchiveNames();
    EXPECT_TRUE(options.NextArchiveName(name, wide, kPathBuffer));
}

TEST(ExtractOptions, DestructionLeavesNoCopyOfThePassword) {
    // The raw buffer outlives the object, so its bytes can still be read after the destructor has
    // run.
    alignas(ExtractOptions) unsigned char storage[sizeof(ExtractOptions)];
    auto* options = new (storage) ExtractOptions;
    const char secret[] = "correct horse battery";
    CopyString(options->archivePassword, secret);
    options->~ExtractOptions();
    const char* begin = reinterpret_cast<const char*>(storage);
    const char* end = begin + sizeof(storage);
    // Looks for the first seven characters only, "correct", so a remainder holding just the start
    // is found too.
    EXPECT_EQ(std::search(begin, end, secret, secret + 7), end);
}

}  // namespace
