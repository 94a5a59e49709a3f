#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {
// Collects into a set because a folder's entries come back in no fixed order. An entry's name
// carries the folder given in the pattern, so NameStart cuts it to the last part before comparing.
std::set<std::string> Scan(const std::string& pattern) {
    DirScanner scanner;
    scanner.SetPattern(pattern.c_str());
    std::set<std::string> names;
    DirEntry entry;
    while (scanner.NextEntry(&entry)) names.insert(NameStart(entry.narrowName));
    return names;
}
}  // namespace

TEST(DirScanner, ListsMatchesWithoutDotEntries) {
    TempDir dir;
    WriteWholeFile(dir / "a.txt", "aa");
    WriteWholeFile(dir / "b.txt", "b");
    WriteWholeFile(dir / "c.dat", "c");
    fs::create_directory(dir / "sub");
    EXPECT_EQ(Scan(dir / "*"), (std::set<std::string>{"a.txt", "b.txt", "c.dat", "sub"}));
    // "*.*" has to match names without a dot as well, which is why "sub" is expected here too.
    EXPECT_EQ(Scan(dir / "*.*"), (std::set<std::string>{"a.txt", "b.txt", "c.dat", "sub"}));
    EXPECT_EQ(Scan(dir / "*.txt"), (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(Scan(dir / "?.dat"), (std::set<std::string>{"c.dat"}));
    EXPECT_TRUE(Scan(dir / "*.none").empty());
    EXPECT_TRUE(Scan("").empty());

    DirScanner scanner;
    // A pattern without wildcards gives its one entry and then ends. The size of 2 is the length
    // of "aa" written above.
    scanner.SetPattern((dir / "a.txt").c_str());
    DirEntry entry;
    ASSERT_TRUE(scanner.NextEntry(&entry));
    EXPECT_EQ(std::string(entry.narrowName), dir / "a.txt");
    EXPECT_EQ(entry.size, 2u);
    EXPECT_FALSE(entry.isDirectory);
    EXPECT_EQ(entry.wideName[0], 0);  // plain ASCII name
    EXPECT_TRUE(entry.mtime.IsSet());
    EXPECT_FALSE(scanner.NextEntry(&entry));
}

TEST(LookUp, FindsOneNameAndRefusesWildcards) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    DirEntry entry;
    ASSERT_TRUE(LookUp((dir / "folder").c_str(), nullptr, &entry));
    EXPECT_TRUE(entry.isDirectory);
    EXPECT_FALSE(LookUp((dir / "missing").c_str(), nullptr, &entry));
    // Never reaches the disk: there is no such drive or folder either way.
    EXPECT_FALSE(LookUp("C:\\x\\*.txt", nullptr, &entry));
    EXPECT_FALSE(LookUp("plain", u"wide?", &entry));
}

#ifndef _WIN32
TEST(DirScanner, AccentedNamesHaveBothForms) {
    TempDir dir;
    WriteWholeFile(dir / "caf\xC3\xA9.txt", "x");
    DirEntry entry;
    ASSERT_TRUE(LookUp((dir / "caf\xC3\xA9.txt").c_str(), nullptr, &entry));
    ASSERT_NE(entry.wideName[0], 0);
    EXPECT_TRUE(StringsEqual(NameStartW(entry.wideName), u"caf\u00E9.txt"));
}
#endif

TEST(MakePath, MakesEveryMissingFolder) {
    TempDir dir;
    std::string sep(1, kPathSeparator);
    std::string file = dir / ("a" + sep + "b" + sep + "c.txt");
    // With true the last part counts as a file name: "a" and "a/b" are made, "c.txt" is not.
    MakePath(file.c_str(), nullptr, true);
    EXPECT_TRUE(fs::is_directory(dir / ("a" + sep + "b")));
    EXPECT_FALSE(fs::exists(file));

    std::string folders = dir / ("x" + sep + "y" + sep);
    MakePath(folders.c_str(), nullptr, false);
    EXPECT_TRUE(fs::is_directory(dir / ("x" + sep + "y")));

    std::string whole = dir / ("p" + sep + "q");
    // With false the last part is a folder even without a closing separator, so both "p" and "q"
    // are made.
    MakePath(whole.c_str(), nullptr, false);
    EXPECT_TRUE(fs::is_directory(whole));
    MakePath(whole.c_str(), nullptr, false);  // existing folders pass silently
}

TEST(MakeDirectory, TellsAMissingParentApart) {
    TempDir dir;
    std::string sep(1, kPathSeparator);
    EXPECT_EQ(MakeDirectory((dir / "new").c_str(), nullptr, 0), MakeDirDone);
    // The same call fails the second time because the folder now exists. That result differs from
    // the one for a missing parent, so a caller can tell when making the parents would help.
    EXPECT_EQ(MakeDirectory((dir / "new").c_str(), nullptr, 0), MakeDirFailed);
    EXPECT_EQ(MakeDirectory((dir / ("none" + sep + "x")).c_str(), nullptr, 0), MakeDirNoParent);
}

TEST(Attributes, ReadOnlyExistsAndRemove) {
    TempDir dir;
    std::string file = dir / "f.txt";
    WriteWholeFile(file, "f");
    EXPECT_TRUE(PathExists(file.c_str(), nullptr));
    uint32_t attributes = ReadAttributes(file.c_str(), nullptr);
    EXPECT_FALSE(IsDirectoryAttr(attributes));
    EXPECT_EQ(attributes & kAttrReadOnly, 0u);
    EXPECT_TRUE(WriteAttributes(file.c_str(), nullptr, kAttrReadOnly));
    EXPECT_NE(ReadAttributes(file.c_str(), nullptr) & kAttrReadOnly, 0u);
    EXPECT_TRUE(ClearAttributes(file.c_str(), nullptr));
    EXPECT_EQ(ReadAttributes(file.c_str(), nullptr) & kAttrReadOnly, 0u);
    EXPECT_TRUE(IsDirectoryAttr(ReadAttributes(dir.path().c_str(), nullptr)));
    // A failed read must not pass for a folder.
    EXPECT_FALSE(IsDirectoryAttr(kInvalidAttributes));
    // The read-only mark is cleared before this, since Windows refuses to delete a read-only file.
    EXPECT_TRUE(RemoveFile(file.c_str(), nullptr));
    EXPECT_FALSE(PathExists(file.c_str(), nullptr));
    EXPECT_EQ(ReadAttributes(file.c_str(), nullptr), kInvalidAttributes);
    EXPECT_FALSE(RemoveFile(file.c_str(), nullptr));
}

TEST(SetDirectoryTimes, SetsAFolderModificationTime) {
    TempDir dir;
    std::string folder = dir / "timed";
    fs::create_directory(folder);
    TimeStamp mtime;
    mtime.FromFileTime(132380784000000000ULL);  // 2020-07-01 12:00 UTC
    SetDirectoryTimes(folder.c_str(), &mtime, nullptr, nullptr);
    // File times count 100 ns steps from 1601, Unix times seconds from 1970: 132380784000000000 /
    // 10000000 - 11644473600 = 1593604800.
    auto expected = fs::file_time_type::clock::from_sys(
        std::chrono::sys_seconds{std::chrono::seconds{1593604800}});
    auto got = fs::last_write_time(folder);
    // The cast drops fractions, so a difference below one second passes.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(got - expected).count(), 0);
}

TEST(FullPathName, MakesRelativeNamesAbsolute) {
    char dest[kPathBuffer];
    FullPathName("some.txt", dest);
    fs::path expected = fs::absolute("some.txt");
    EXPECT_EQ(std::string(dest), expected.string());
#ifndef _WIN32
    FullPathName("/a/./b/../c", dest);
    EXPECT_STREQ(dest, "/a/c");
#endif
    // 1500 characters do not fit; the first 1023 are kept, which makes 1024 with the terminator.
    std::string tooLong(1500, 'z');
    FullPathName(tooLong.c_str(), dest);
    // The fallback copy is held to the buffer too.
    EXPECT_EQ(std::string(dest), tooLong.substr(0, 1023));
}

// Names in the folder a chain holds are made, looked at and removed there; a name the
// chain has not entered goes by itself.
TEST(FolderChain, MakesNamesInTheFolderItHolds) {
    TempDir dir;
    std::string sep(1, kPathSeparator);
    std::string base = dir.path() + sep;
    std::string file = base + "a" + sep + "b" + sep + "f.txt";
    FolderChain chain;
    ASSERT_EQ(chain.Enter(file.c_str(), nullptr, base.size(), false), FolderChain::Missing);
    EXPECT_FALSE(chain.Exists(file.c_str(), nullptr));
    ASSERT_EQ(chain.MakeParents(file.c_str(), nullptr), FolderChain::Held);
    FileHandle out;
    ASSERT_TRUE(out.Create(file.c_str(), nullptr, &chain));
    out.Close();
    EXPECT_EQ(chain.WhatHolds(file.c_str(), nullptr), NameHolder::Other);
    std::string other = base + "other.txt";
    WriteWholeFile(other, "x");
    EXPECT_TRUE(chain.Exists(other.c_str(), nullptr));
    EXPECT_TRUE(chain.Remove(file.c_str(), nullptr));
    EXPECT_FALSE(fs::exists(file));
}

#ifdef _WIN32
// While a chain holds the folders of a name, none of them can be renamed away and a link
// put in its place; once it lets go, they can.
TEST(FolderChain, NoFolderOfTheChainCanBeRenamedWhileHeld) {
    TempDir dir;
    std::string base = dir.path() + "\\";
    std::string file = base + "a\\b\\f.txt";
    FolderChain chain;
    ASSERT_EQ(chain.Enter(file.c_str(), nullptr, base.size(), true), FolderChain::Held);
    for (std::string folder : {base + "a", base + "a\\b"})
        EXPECT_FALSE(RenameFile(folder.c_str(), (folder + "2").c_str())) << folder;
    chain.Release();
    EXPECT_TRUE(RenameFile((base + "a").c_str(), (base + "a2").c_str()));
}
#endif
