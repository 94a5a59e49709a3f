#include "extract/extractor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "archive/archive_builder.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "platform/time_stamp.h"
#include "run/messages.h"
#include "shell/installation.h"
#include "test_support.h"

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace testarchive;

namespace {

Entry File(const std::string& name, const std::string& content) {
    Entry e;
    e.name = name;
    e.data = FromString(content);
    return e;
}

Entry Folder(const std::string& name) {
    Entry e;
    e.name = name;
    e.flags = DirectoryEntry;
    e.attributes = 0x10;
    return e;
}

// Installs an archive the way the silent run does: the program file is the archive, the
// destination the current folder.
class ExtractorTest : public RunStateTest {
  protected:
    // Install makes the destination the current folder of the whole process, so the folder in use
    // before is remembered here and restored in TearDown.
    void SetUp() override {
        RunStateTest::SetUp();
        ASSERT_TRUE(GetCurrentFolder(saved_, kPathBuffer));
        archivePath_ = work_ / "setup.bin";
        fs::create_directory(dest_.path());
    }
    void TearDown() override {
        // The temporary folders are members and are destroyed after TearDown, so the process has
        // left the destination by then.
        SetCurrentFolder(saved_);
        RunStateTest::TearDown();
    }

    void Install(const Bytes& archive) {
        WriteWholeFile(archivePath_, ToString(archive));
        CopyString(Session().modulePath, archivePath_.c_str());
        // A failed ASSERT returns from Install only: the extraction is skipped, but the calling
        // test goes on to its own checks.
        ASSERT_TRUE(EnterDestination(dest_.path().c_str()));
        RunExtraction();
    }
    // Turns an archive name into a path below the destination. Archive names use backslashes, so
    // "docs\a.txt" becomes "docs/a.txt" where the separator is a slash.
    std::string Out(const std::string& name) const {
        std::string native = name;
        for (char& c : native)
            if (c == '\\') c = kPathSeparator;
        return dest_ / native;
    }
    // Emphasised lines are taken as the error reports; ordinary progress lines such as "Extracting
    // docs" are left out.
    std::vector<std::string> ErrorLines() const {
        std::vector<std::string> out;
        for (const auto& line : ui.lines)
            if (line.emphasised) out.push_back(line.text);
        return out;
    }

#ifndef _WIN32
    // Installs in a child process that runs as an unprivileged user, as installers mostly
    // run: root passes over every permission and would hide what they do. The folders
    // given (the destination among them) are handed to that user first. The run's exit
    // code, or -1 when the user cannot be taken on.
    int InstallAsUser(const Bytes& archive, const std::vector<std::string>& owned = {}) {
        constexpr uid_t kNobody = 65534;
        WriteWholeFile(archivePath_, ToString(archive));
        bool root = geteuid() == 0;
        if (root) {
            std::vector<std::string> all = owned;
            all.push_back(dest_.path());
            // lchown changes a link itself and not what it points to, so links and their targets
            // have to be listed separately in `owned`.
            for (const auto& p : all)
                if (lchown(p.c_str(), kNobody, kNobody) != 0) return -1;
        }
        // The child works on copies of `ui`, the session and the error state. Answers must be
        // queued before this point, and lines shown by the child never reach the parent, so
        // callers can check only the exit code and the disk.
        pid_t child = fork();
        if (child == 0) {
            // The groups go first, because after setuid the process no longer has the right to
            // change them. Exit code 200 marks a failed switch and becomes -1 below; 201 is
            // returned as it is and fails the caller's comparison.
            if (root &&
                (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
                _exit(200);
            CopyString(Session().modulePath, archivePath_.c_str());
            if (!EnterDestination(dest_.path().c_str())) _exit(201);
            RunExtraction();
            // _exit ends the child without running destructors or exit handlers, so it does not
            // clean up the temporary folders the parent still needs.
            _exit(Errors().RecordedCode());
        }
        int status = 0;
        // A failed fork or a child killed by a signal gives -2, which callers do not treat as a
        // reason to skip, so a crash fails the test.
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -2;
        return WEXITSTATUS(status) == 200 ? -1 : WEXITSTATUS(status);
    }
    // lstat describes a link itself instead of its target. The failure value has bits outside
    // 07777, so it equals no real mode, and it also fails a check that write bits are clear.
    static unsigned Mode(const std::string& p) {
        struct stat st;
        return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
    }
#endif

    // The archive lies in a folder of its own, so it never appears among the extracted files.
    TempDir work_;
    TempDir dest_;
    std::string archivePath_;
    char saved_[kPathBuffer];
};

}  // namespace

TEST_F(ExtractorTest, FoldersFilesAndEmptyFiles) {
    // No entry exists for "docs\deep", "a" or "a\b", so these parents must be made on the way. The
    // last file also shows that forward slashes separate folders.
    Install(
        Archive({EntryBytes(Folder("docs")), EntryBytes(Folder("docs\\deep\\er")),
                 EntryBytes(File("docs\\readme.txt", "read me")), EntryBytes(File("empty.dat", "")),
                 EntryBytes(File("a/b/c.txt", "slash")), EndBlockBytes()}));
    EXPECT_EQ(Errors().RecordedCode(), ExitSuccess);
    EXPECT_TRUE(fs::is_directory(Out("docs\\deep\\er")));
    EXPECT_EQ(ReadWholeFile(Out("docs\\readme.txt")), "read me");
    EXPECT_TRUE(fs::exists(Out("empty.dat")));
    EXPECT_EQ(fs::file_size(Out("empty.dat")), 0u);
    EXPECT_EQ(ReadWholeFile(Out("a\\b\\c.txt")), "slash");
    EXPECT_TRUE(ErrorLines().empty());
    // One line per entry, as the dialog shows them.
    EXPECT_EQ(ui.lines.front().text, "Extracting docs");
}

TEST_F(ExtractorTest, TimesAreRestored) {
    // A DOS time counts years from 1980 and stores seconds halved: 41 stands for 2021 and 29 for
    // 58 seconds. An even second is chosen because an odd one could not be stored.
    Entry e = File("timed.txt", "t");
    // 2021-12-31 23:59:58 local time.
    e.dosTime = (41u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    Install(Archive({EntryBytes(e), EndBlockBytes()}));
    TimeStamp expected;
    expected.FromDosTime(e.dosTime);
    auto written = fs::last_write_time(Out("timed.txt"));
    // ToFileTime counts 100-nanosecond steps since 1601. Dividing by 10000000 gives seconds, and
    // 11644473600 is the number of seconds from 1601 to 1970.
    std::chrono::seconds unixSeconds(static_cast<int64_t>(expected.ToFileTime() / 10000000) -
                                     11644473600LL);
    // The file clock may have an epoch of its own, so the system time is converted before the two
    // are compared.
    auto want = fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(unixSeconds));
    // The cast drops fractions, so a difference below one second passes.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(written - want).count(), 0);
}

TEST_F(ExtractorTest, PathsNeverLeaveTheDestination) {
    // Climbing parts, the drive, the server with its share and the leading slash are all dropped.
    // In "a\..\..\b.txt" the folder before the climb goes too, leaving "b.txt" directly in the
    // destination.
    Install(Archive({EntryBytes(File("..\\..\\up.txt", "1")), EntryBytes(File("C:\\abs.txt", "2")),
                     EntryBytes(File("\\\\srv\\share\\unc.txt", "3")),
                     EntryBytes(File("/root.txt", "4")), EntryBytes(File("a\\..\\..\\b.txt", "5")),
                     EndBlockBytes()}));
    EXPECT_EQ(ReadWholeFile(Out("up.txt")), "1");
    EXPECT_EQ(ReadWholeFile(Out("abs.txt")), "2");
    EXPECT_EQ(ReadWholeFile(Out("unc.txt")), "3");
    EXPECT_EQ(ReadWholeFile(Out("root.txt")), "4");
    EXPECT_EQ(ReadWholeFile(Out("b.txt")), "5");
    // Nothing appeared beside the destination.
    for (const auto& item : fs::directory_iterator(fs::path(dest_.path()).parent_path()))
        EXPECT_NE(item.path().filename(), "up.txt");
}

TEST_F(ExtractorTest, DamagedFileIsDeletedAndLaterFilesStillExtracted) {
    Entry bad = File("bad.bin", "damaged data");
    // This checksum does not belong to the contents, so the entry is well formed and fails only
    // when its data is checked.
    bad.dataCrc = 0x12345678;
    Install(Archive({EntryBytes(bad), EntryBytes(File("good.txt", "fine")), EndBlockBytes()}));
    // The good file that follows does not clear the recorded code: one damaged file decides the
    // result of the run.
    EXPECT_EQ(Errors().RecordedCode(), ExitCorrupt);
    EXPECT_FALSE(fs::exists(Out("bad.bin")));
    EXPECT_EQ(ReadWholeFile(Out("good.txt")), "fine");
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{"CRC failed in bad.bin"});
    EXPECT_EQ(SummaryText(), std::string(GetMessageText(MsgFilesCorrupt)));
}

TEST_F(ExtractorTest, UnicodeNamesAreUsed) {
    // The narrow name holds a question mark for the accented letter. The name field set below
    // replaces it in the header, so the output must get its name from there.
    Entry e = File("caf?.txt", "unicode");
    // UTF-8 name field with the Unicode flag and no zero byte.
    e.nameField = FromString("caf\xC3\xA9.txt");
    e.flags = UnicodeName;
    Install(Archive({EntryBytes(e), EndBlockBytes()}));
    EXPECT_EQ(Errors().RecordedCode(), ExitSuccess);
#ifdef _WIN32
    // Opened by its wide name: the narrow form depends on the code page.
    std::ifstream in(fs::path(dest_.path()) / fs::path(u"caf\u00E9.txt"), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "unicode");
#else
    EXPECT_EQ(ReadWholeFile(Out("caf\xC3\xA9.txt")), "unicode");
#endif
}

TEST_F(ExtractorTest, ReplaceAnswers) {
    struct Case {
        std::vector<ReplaceChoice> choices;
        std::string content;
        int code;
    } cases[] = {
        {{ReplaceYes}, "new", ExitSuccess},
        // Keeping the only file means nothing was extracted: a warning.
        {{ReplaceNo}, "old", ExitWarning},
        {{ReplaceYesToAll}, "new", ExitSuccess},
    };
    for (const auto& c : cases) {
        // Without the reset, the warning recorded by the ReplaceNo case would still stand when the
        // next case expects success.
        ResetRunState();
        ui.lines.clear();
        ui.replaceAnswers.assign(c.choices.begin(), c.choices.end());
        // Written again for each case, since a case that replaces the file leaves "new" behind.
        WriteWholeFile(Out("f.txt"), "old");
        Install(Archive({EntryBytes(File("f.txt", "new")), EndBlockBytes()}));
        EXPECT_EQ(ReadWholeFile(Out("f.txt")), c.content);
        EXPECT_EQ(Errors().RecordedCode(), c.code);
    }
}

TEST_F(ExtractorTest, ReplaceCancelEndsWith255) {
    WriteWholeFile(Out("f.txt"), "old");
    // Cancelling ends the process, so the run happens in a child as a death test. Only the disk
    // carries its effect back, and the old contents are checked there.
    EXPECT_EXIT(
        {
            ui.replaceAnswers = {ReplaceCancel};
            Install(Archive({EntryBytes(File("f.txt", "new")), EndBlockBytes()}));
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(ReadWholeFile(Out("f.txt")), "old");
}

// The folder entry meets the plain file first. After the yes the file makes way for the folder,
// and the next entry can then be placed inside.
TEST_F(ExtractorTest, AFileHoldingAFolderNameIsReplacedOnYes) {
    WriteWholeFile(Out("dir"), "a file");
    ui.replaceAnswers = {ReplaceYes};
    Install(Archive(
        {EntryBytes(Folder("dir")), EntryBytes(File("dir\\in.txt", "in")), EndBlockBytes()}));
    EXPECT_TRUE(fs::is_directory(Out("dir")));
    EXPECT_EQ(ReadWholeFile(Out("dir\\in.txt")), "in");
}

TEST_F(ExtractorTest, AFolderHoldingAFileNameCannotBeCreated) {
    fs::create_directory(Out("taken"));
    // A yes is ready, yet a folder is not removed to make room for a file: the run ends with the
    // creation error.
    ui.replaceAnswers = {ReplaceYes};
    Install(Archive({EntryBytes(File("taken", "x")), EndBlockBytes()}));
    EXPECT_EQ(Errors().RecordedCode(), ExitCreateFailed);
    // Stops the test here when no line was reported, since the next check reads the first element.
    ASSERT_FALSE(ErrorLines().empty());
    // The destination is the current folder: names are relative to it.
    EXPECT_EQ(ErrorLines()[0],
              std::string("Cannot create taken") + (kUnixFolders ? ": Is a directory" : ""));
}

TEST_F(ExtractorTest, EncryptedFilesAskForThePasswordOnce) {
    Bytes salt = Pattern(8, 7);
    // The checksum and unpacked size are taken from the plain text, so they must be set before
    // `data` is overwritten with the encrypted bytes.
    auto encrypted = [&](const std::string& name, const std::string& text) {
        Entry e = File(name, text);
        e.flags = EncryptedFile;
        e.salt = salt;
        e.dataCrc = Crc32(e.data.data(), e.data.size());
        e.unpackedSize = static_cast<int64_t>(text.size());
        e.data = EncryptedData(FromString(text), "pw", salt, false);
        return e;
    };
    // Only one password is queued for two files, so the second file has to reuse the one already
    // given. The single question counted below confirms it.
    ui.passwords = {"pw"};
    Install(Archive({EntryBytes(encrypted("one.txt", "first secret")),
                     EntryBytes(encrypted("two.txt", "second")), EndBlockBytes()}));
    EXPECT_EQ(Errors().RecordedCode(), ExitSuccess);
    EXPECT_EQ(ReadWholeFile(Out("one.txt")), "first secret");
    EXPECT_EQ(ReadWholeFile(Out("two.txt")), "second");
    EXPECT_EQ(ui.questions.size(), 1u);

    // A wrong password: the CRC fails, the output goes, exit code 3.
    ResetRunState();
    ui.lines.clear();
    ui.passwords = {"wrong"};
    // The first run left this file behind. Removing it avoids a question about replacing it, and
    // makes its absence afterwards proof that the failed output was deleted.
    fs::remove(Out("one.txt"));
    Install(Archive({EntryBytes(encrypted("one.txt", "first secret")), EndBlockBytes()}));
    EXPECT_EQ(Errors().RecordedCode(), ExitCorrupt);
    EXPECT_FALSE(fs::exists(Out("one.txt")));
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{
                                "CRC failed in the encrypted file one.txt (wrong password ?)"});
}

TEST_F(ExtractorTest, NoPasswordEndsTheArchiveWithoutTheEmptyRunWarning) {
    Entry e = File("s.txt", "secret");
    e.flags = EncryptedFile;
    // No password is queued, so the request goes unanswered. The archive is given up with
    // cancelState 1, and the code stays at success although nothing was extracted.
    Install(Archive({EntryBytes(e), EndBlockBytes()}));
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{"Wrong password for s.txt"});
    EXPECT_EQ(Session().cancelState, 1);
    EXPECT_EQ(Errors().RecordedCode(), ExitSuccess);
    EXPECT_FALSE(fs::exists(Out("s.txt")));
}

TEST_F(ExtractorTest, UnknownMethodAndEmptyRuns) {
    Entry e = File("new.bin", "data");
    // The entry itself is intact; only its method is not supported. It is skipped with a message
    // and a warning, and no empty output may remain.
    e.version = 50;
    e.method = 0x33;
    Install(Archive({EntryBytes(e), EndBlockBytes()}));
    EXPECT_EQ(Errors().RecordedCode(), ExitWarning);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{"Unknown method in new.bin"});
    EXPECT_FALSE(fs::exists(Out("new.bin")));

    // Only folders: they count, so no warning for an empty run.
    ResetRunState();
    Install(Archive({EntryBytes(Folder("only")), EndBlockBytes()}));
    EXPECT_EQ(Errors().RecordedCode(), ExitSuccess);
}

TEST_F(ExtractorTest, AHugePackedSizeIsOnlyDamage) {
    // The size decides on preallocation; a crafted one must not overflow on the way.
    Entry e = File("huge.bin", "data");
    // The flag adds a high half to the packed size. 0x7FFFFFFF there gives at least
    // 0x7FFFFFFF00000000, less than 4 GiB below the largest signed 64-bit value, so adding a
    // larger offset would overflow.
    e.flags = LargeSizes;
    e.packedHigh = 0x7FFFFFFF;
    Install(Archive({EntryBytes(e), EndBlockBytes()}));
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{"Unexpected end of archive"});
}

TEST_F(ExtractorTest, AuthenticityBlockEndsTheFiles) {
    Bytes auth = Header(AuthBlock, 0, Bytes(6, 0));
    // The file after the authenticity block is a valid entry, so its absence shows that reading
    // stopped at the block.
    Install(Archive({EntryBytes(File("before.txt", "b")), auth, EntryBytes(File("after.txt", "a")),
                     EndBlockBytes()}));
    EXPECT_TRUE(fs::exists(Out("before.txt")));
    EXPECT_FALSE(fs::exists(Out("after.txt")));
}

TEST_F(ExtractorTest, NotAnArchive) {
    WriteWholeFile(archivePath_, "no archive here");
    CopyString(Session().modulePath, archivePath_.c_str());
    ASSERT_TRUE(EnterDestination(dest_.path().c_str()));
    RunExtraction();
    // The probe reports nothing; the warning is that nothing was extracted.
    EXPECT_EQ(Errors().RecordedCode(), ExitWarning);
    EXPECT_TRUE(ErrorLines().empty());
}

#ifndef _WIN32
TEST_F(ExtractorTest, UnixPermissionsAreKept) {
    Entry tool = File("tool.sh", "#!/bin/sh\n");
    tool.host = kHostUnix;
    tool.attributes = 0100755 | 04000;  // set-uid is never restored
    Entry data = File("data.txt", "d");
    data.host = kHostUnix;
    data.attributes = 0100640;
    Install(Archive({EntryBytes(tool), EntryBytes(data), EndBlockBytes()}));
    auto perms = [](const std::string& p) {
        // The mask keeps the set-uid bit, so a restored one would show as 04755 and fail the
        // comparison.
        return static_cast<unsigned>(fs::status(p).permissions()) & 07777;
    };
    EXPECT_EQ(perms(Out("tool.sh")), 0755u);
    EXPECT_EQ(perms(Out("data.txt")), 0640u);
}
#endif

#ifndef _WIN32
Entry UnixFolder(const std::string& name, uint32_t mode) {
    Entry e = Folder(name);
    e.host = kHostUnix;
    // 040000 is the directory type in a Unix mode; the permission bits are added to it.
    e.attributes = 040000 | mode;
    return e;
}

TEST_F(ExtractorTest, FoldersWithoutWritePermissionStillTakeTheirContents) {
    Entry locked = Folder("locked");
    locked.attributes = 0x11;  // read-only, archived on Windows
    // Each folder comes before its contents. If 0555 were set on "ro" at once, this user could
    // create neither "sub" nor "in.txt" in it, so the modes have to wait.
    int code = InstallAsUser(Archive(
        {EntryBytes(UnixFolder("ro", 0555)), EntryBytes(UnixFolder("ro\\sub", 0500)),
         EntryBytes(File("ro\\sub\\deep.txt", "deep")), EntryBytes(File("ro\\in.txt", "in")),
         EntryBytes(locked), EntryBytes(File("locked\\f.txt", "f")), EndBlockBytes()}));
    // Checked before anything else, because with -1 no extraction took place and nothing is on the
    // disk.
    if (code == -1) GTEST_SKIP() << "no unprivileged user to run as";
    EXPECT_EQ(code, ExitSuccess);
    EXPECT_EQ(ReadWholeFile(Out("ro\\sub\\deep.txt")), "deep");
    EXPECT_EQ(ReadWholeFile(Out("ro\\in.txt")), "in");
    EXPECT_EQ(ReadWholeFile(Out("locked\\f.txt")), "f");
    // The modes arrive once the contents are in.
    EXPECT_EQ(Mode(Out("ro")), 0555u);
    EXPECT_EQ(Mode(Out("ro\\sub")), 0500u);
    // This folder was archived without a Unix mode, so only the missing write bits are checked and
    // not an exact value.
    EXPECT_EQ(Mode(Out("locked")) & 0222, 0u);
}

TEST_F(ExtractorTest, ArchivedModesReachOnlyFoldersTheRunMade) {
    fs::create_directory(Out("there"));
    chmod(Out("there").c_str(), 0755);
    // Gives the destination a known mode that differs from the archived 0777, so a change by the
    // run would show.
    chmod(dest_.path().c_str(), 0755);
    // "." and "x\.." name the destination itself; "made" is made for the file inside it
    // before its own entry comes.
    int code = InstallAsUser(
        Archive({EntryBytes(UnixFolder(".", 0777)), EntryBytes(UnixFolder("there\\..", 0777)),
                 EntryBytes(UnixFolder("there", 0777)), EntryBytes(File("made\\f.txt", "f")),
                 EntryBytes(UnixFolder("made", 0700)), EndBlockBytes()}),
        {Out("there")});
    // "there" was handed to the user so that the run would be able to change its mode; the
    // unchanged 0755 is then not just a lack of permission.
    if (code == -1) GTEST_SKIP() << "no unprivileged user to run as";
    EXPECT_EQ(code, ExitSuccess);
    EXPECT_EQ(Mode(dest_.path()), 0755u);
    EXPECT_EQ(Mode(Out("there")), 0755u);
    EXPECT_EQ(Mode(Out("made")), 0700u);
}

TEST_F(ExtractorTest, SymbolicLinksInTheDestinationAreNotFollowed) {
    TempDir outside;
    std::string target = outside / "target.txt";
    std::string folder = outside / "folder";
    WriteWholeFile(target, "outside");
    fs::create_directory(folder);
    chmod(folder.c_str(), 0700);
    fs::create_directory_symlink(outside.path(), Out("linkdir"));
    fs::create_symlink(target, Out("linkfile"));
    fs::create_directory_symlink(folder, Out("linkfolder"));
    auto folderTime = fs::last_write_time(folder);
    Entry linkFolder = UnixFolder("linkfolder", 0777);
    ui.replaceAnswers = {ReplaceYes};
    int code = InstallAsUser(
        Archive({EntryBytes(File("linkdir\\evil.txt", "evil")),
                 EntryBytes(UnixFolder("linkdir\\sub", 0755)), EntryBytes(linkFolder),
                 EntryBytes(File("linkfile", "new")), EndBlockBytes()}),
        {outside.path(), target, folder, Out("linkdir"), Out("linkfile"), Out("linkfolder")});
    if (code == -1) GTEST_SKIP() << "no unprivileged user to run as";
    // Paths through a link are refused as files and folders that cannot be created.
    EXPECT_EQ(code, ExitCreateFailed);
    EXPECT_FALSE(fs::exists(outside / "evil.txt"));
    EXPECT_FALSE(fs::exists(outside / "sub"));
    // A folder entry of the link's name leaves the link's target alone.
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_TRUE(fs::last_write_time(folder) == folderTime);
    // Replacing a linked file replaces the link, not its target.
    EXPECT_EQ(ReadWholeFile(target), "outside");
    EXPECT_FALSE(fs::is_symlink(Out("linkfile")));
    EXPECT_EQ(ReadWholeFile(Out("linkfile")), "new");
}

// Someone who can write the destination swaps a folder for a link to another place while
// the run is between two of its files: what the run checked and made stays what it uses.
std::string gSwapFolder, gSwapAside, gSwapTarget, gSwapWhen;
void SwapAtAnnouncement(ScriptedUi& ui) {
    if (gSwapFolder.empty() || ui.lines.empty() || ui.lines.back().text != gSwapWhen) return;
    fs::rename(gSwapFolder, gSwapAside);
    fs::create_directory_symlink(gSwapTarget, gSwapFolder);
    gSwapFolder.clear();
}

TEST_F(ExtractorTest, AFolderSwappedForALinkMidRunIsNotFollowed) {
    TempDir outside;
    fs::create_directory(outside / "sub");
    chmod((outside / "sub").c_str(), 0755);
    gSwapFolder = Out("d");
    gSwapAside = Out("d.moved");
    gSwapTarget = outside.path();
    gSwapWhen = std::string("Extracting d") + kPathSeparator + "sub" + kPathSeparator + "b.txt";
    ui.onPump = SwapAtAnnouncement;
    Install(Archive({EntryBytes(UnixFolder("d\\sub", 0700)), EntryBytes(File("d\\sub\\a.txt", "a")),
                     EntryBytes(File("d\\sub\\b.txt", "b")), EndBlockBytes()}));
    ui.onPump = nullptr;
    ASSERT_TRUE(gSwapFolder.empty()) << "the second file was never announced";
    // Neither the second file nor the folder's mode, applied at the end, went through the
    // link.
    EXPECT_FALSE(fs::exists(outside / "sub/b.txt"));
    EXPECT_EQ(Mode(outside / "sub"), 0755u);
    EXPECT_TRUE(fs::is_empty(outside / "sub"));
    // The second file went where the first did, into the folder the run had made.
    EXPECT_EQ(ReadWholeFile(Out("d.moved/sub/a.txt")), "a");
    EXPECT_EQ(ReadWholeFile(Out("d.moved/sub/b.txt")), "b");
}
#endif
