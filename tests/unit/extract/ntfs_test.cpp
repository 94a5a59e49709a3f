#include "extract/ntfs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "archive/archive_builder.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "shell/installation.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace testarchive;

namespace {

Entry File(const std::string& name, const std::string& content, uint32_t attributes = 0x20) {
    Entry e;
    e.name = name;
    e.data = FromString(content);
    e.attributes = attributes;
    return e;
}

// A stream subblock: its name in little-endian UTF-16 in the header, its content as data.
Entry Stream(const std::string& streamName, const std::string& content) {
    Entry e;
    e.type = SubBlock;
    e.name = kSubblockStream;
    for (char c : streamName) {
        e.headerData.push_back(static_cast<uint8_t>(c));
        e.headerData.push_back(0);
    }
    e.data = FromString(content);
    return e;
}

// A security subblock with a self-relative descriptor whose DACL grants everyone full access.
Entry Security() {
    Bytes sd;
    Put8(sd, 1);  // revision
    Put8(sd, 0);
    Put16(sd, 0x8004);  // self-relative, DACL present
    Put32(sd, 0);       // owner
    Put32(sd, 0);       // group
    Put32(sd, 0);       // SACL
    Put32(sd, 20);      // DACL right after the header
    Put8(sd, 2);        // ACL revision
    Put8(sd, 0);
    Put16(sd, 8 + 20);  // ACL size with one entry
    Put16(sd, 1);       // one entry
    Put16(sd, 0);
    Put8(sd, 0);  // access allowed
    Put8(sd, 0);
    Put16(sd, 20);                                          // entry size
    Put32(sd, 0x1F01FF);                                    // full access
    Bytes everyone = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};  // S-1-1-0
    Append(sd, everyone);
    Entry e;
    e.type = SubBlock;
    e.name = kSubblockSecurity;
    e.data = sd;
    return e;
}

std::string ReadPath(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class NtfsTest : public RunStateTest {
  protected:
    void SetUp() override {
        RunStateTest::SetUp();
        ASSERT_TRUE(GetCurrentFolder(saved_, kPathBuffer));
    }
    void TearDown() override {
        SetCurrentFolder(saved_);
        RunStateTest::TearDown();
    }
    void Install(const Bytes& archive) {
        std::string path = work_ / "setup.bin";
        WriteWholeFile(path, ToString(archive));
        CopyString(Session().modulePath, path.c_str());
        ASSERT_TRUE(EnterDestination(dest_.path().c_str()));
        RunExtraction();
        SetCurrentFolder(saved_);
    }

    TempDir work_, dest_;
    char saved_[kPathBuffer];
};

}  // namespace

TEST_F(NtfsTest, StreamsAndSecurityFollowTheirEntry) {
    Entry stamped = File("ro.txt", "read only", kAttrReadOnly | 0x20);
    Install(Archive({EntryBytes(File("a.txt", "main")), EntryBytes(Stream(":extra", "stream data")),
                     EntryBytes(Security()), EntryBytes(stamped),
                     EntryBytes(Stream(":notes", "more")), EndBlockBytes()}));
    fs::path dest(dest_.path());
    EXPECT_EQ(ReadPath(dest / "a.txt"), "main");
    EXPECT_EQ(ReadPath(dest / "ro.txt"), "read only");
    // The read-only file got its stream and is read-only again, with its archived time.
    EXPECT_NE(ReadAttributes((dest_ / "ro.txt").c_str(), nullptr) & kAttrReadOnly, 0u);
    TimeStamp archived;
    archived.FromDosTime(stamped.dosTime);
    DirEntry entry;
    ASSERT_TRUE(LookUp((dest_ / "ro.txt").c_str(), nullptr, &entry));
    EXPECT_TRUE(SameAs(entry.mtime, archived));
    if (WinNtVersion() == 0) {
        // Outside NT neither kind has an effect: no stream files, no report.
        EXPECT_EQ(Errors().RecordedCode(), ExitSuccess);
        EXPECT_FALSE(fs::exists(dest / "a.txt:extra"));
        return;
    }
    // On NT the stream lives beside the file's data; where the file system keeps no streams
    // the creation fails and is reported with exit code 9.
    if (Errors().RecordedCode() == ExitSuccess || Errors().RecordedCode() == ExitWarning) {
        EXPECT_EQ(ReadPath(dest / "a.txt:extra"), "stream data");
        EXPECT_EQ(ReadPath(dest / "ro.txt:notes"), "more");
    } else {
        EXPECT_EQ(Errors().RecordedCode(), ExitCreateFailed);
    }
}

TEST_F(NtfsTest, OverlongStreamPathIsRefused) {
    if (WinNtVersion() == 0) GTEST_SKIP() << "streams apply on NT only";
    std::string longName(1100, 'x');
    Install(Archive({EntryBytes(File("a.txt", "main")), EntryBytes(Stream(":" + longName, "s")),
                     EndBlockBytes()}));
    EXPECT_EQ(Errors().RecordedCode(), ExitCorrupt);
    EXPECT_EQ(ReadPath(fs::path(dest_.path()) / "a.txt"), "main");
}

TEST(StreamNameTest, OnlyAStreamOfTheFileItselfIsAccepted) {
    struct Case {
        std::u16string name;
        bool plain;
    };
    const Case cases[] = {
        {u":Zone.Identifier", true},
        {u":x:$DATA", true},
        {u":x:$data", true},
        {u":x\\..\\..\\evil.txt", false},
        {u":x/../evil.txt", false},
        {u":x:y", false},
        {u":x:$INDEX", false},
        {u"::$DATA", false},
        {u":", false},
        {u"x", false},
        {std::u16string(u":a\0b", 4), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPlainStreamName(c.name.data(), c.name.size()), c.plain)
            << std::string(c.name.begin(), c.name.end());
}

TEST_F(NtfsTest, StreamNameWithAPathIsDamagedData) {
    if (WinNtVersion() == 0) GTEST_SKIP() << "streams apply on NT only";
    // Appended to dest\a.txt the name would climb out of the destination.
    std::string evil =
        "zubsfx-evil-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".txt";
    Install(Archive({EntryBytes(File("a.txt", "main")),
                     EntryBytes(Stream(":x\\..\\..\\" + evil, "planted")),
                     EntryBytes(File("b.txt", "next")), EndBlockBytes()}));
    fs::path dest(dest_.path());
    EXPECT_FALSE(fs::exists(dest.parent_path() / evil));
    EXPECT_FALSE(fs::exists(dest / evil));
    EXPECT_EQ(Errors().RecordedCode(), ExitCorrupt);
    EXPECT_EQ(ReadPath(dest / "a.txt"), "main");
    EXPECT_EQ(ReadPath(dest / "b.txt"), "next");
}
