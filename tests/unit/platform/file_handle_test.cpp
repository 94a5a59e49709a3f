/*
 * Drives file handles against real files in a temporary folder, from opening, reading and seeking
 * to the clean-up of unfinished output. Failures show in three places: the return value, the lines
 * and questions collected by a scripted front end, and the recorded exit code. Stops that end the
 * process run in a child as death tests, and the parent then looks at what is left on disk.
 * Whether a handle was created or opened, closed or left open, and marked for keeping decides what
 * happens to its file.
 */
#include "platform/file_handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "run/messages.h"
#include "test_support.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

namespace {

// Each test gets its own fixture and with it its own folder, so tests can use the same file names
// without meeting each other's files.
class FileHandleTest : public RunStateTest {
  protected:
    std::string Make(const std::string& name, const std::string& data) {
        std::string path = dir / name;
        WriteWholeFile(path, data);
        return path;
    }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

    TempDir dir;
};

// A front end whose error lines reach stderr, so a death test can see them.
class StderrUi : public ScriptedUi {
  public:
    void AppendListLine(const char* text, bool emphasised) override {
        // Only emphasised lines are errors; ordinary ones are dropped so that they cannot satisfy
        // the pattern of a death test.
        if (emphasised) fprintf(stderr, "ERROR: %s\n", text);
    }
};

}  // namespace

TEST_F(FileHandleTest, OpeningAMissingFile) {
    FileHandle file;
    std::string missing = dir / "missing.bin";
    // Open leaves the failure to its caller and prints nothing. OpenOrReport fails in the same way
    // but adds one error line.
    EXPECT_FALSE(file.Open(missing.c_str(), nullptr));
    EXPECT_TRUE(ui.lines.empty());
    EXPECT_FALSE(file.OpenOrReport(missing.c_str(), nullptr));
    ASSERT_EQ(ui.lines.size(), 1u);
    // Linux adds the system's reason; Windows keeps its messages as they are.
    EXPECT_EQ(ui.lines[0].text,
              "Cannot open " + missing + (kUnixFolders ? ": No such file or directory" : ""));
    EXPECT_TRUE(ui.lines[0].emphasised);
    // A file that cannot be opened is counted as an error line but does not change the exit code.
    // That is left to the caller, unlike a failed creation in the next test.
    EXPECT_EQ(Errors().RecordedCode(), ExitSuccess);
    EXPECT_EQ(Session().errorLines, 1);
}

TEST_F(FileHandleTest, CreateOrReportRecordsCreateFailure) {
    FileHandle file;
    std::string bad = dir / (std::string("no-such-folder") + kPathSeparator + "x.bin");
    EXPECT_FALSE(file.CreateOrReport(bad.c_str(), nullptr));
    EXPECT_EQ(Errors().RecordedCode(), ExitCreateFailed);
    ASSERT_EQ(ui.lines.size(), 1u);
    EXPECT_EQ(ui.lines[0].text,
              "Cannot create " + bad + (kUnixFolders ? ": No such file or directory" : ""));
    // The mode and the name are kept although nothing was created, so a caller can still name the
    // file in a later message.
    EXPECT_TRUE(file.createdForWrite);
    EXPECT_STREQ(file.NarrowName(), bad.c_str());
}

TEST_F(FileHandleTest, ReadWriteAndEndOfFile) {
    std::string path = dir / "rw.bin";
    {
        FileHandle out;
        ASSERT_TRUE(out.Create(path.c_str(), nullptr));
        out.Write("hello", 5);
        // An empty write is allowed and moves nothing, so the position stays at 5.
        out.Write("", 0);
        EXPECT_EQ(out.Tell(), 5);
        EXPECT_TRUE(out.Close());
    }
    FileHandle in;
    ASSERT_TRUE(in.Open(path.c_str(), nullptr));
    char buf[16];
    EXPECT_EQ(in.Read(buf, sizeof(buf)), 5);
    // The end of the file is reported as 0 bytes, not as an error, and asking again gives the same
    // answer.
    EXPECT_EQ(in.Read(buf, sizeof(buf)), 0);
    EXPECT_EQ(in.ReadOnce(buf, sizeof(buf)), 0);
    in.Seek(1, SeekBegin);
    EXPECT_EQ(in.ReadByte(), 'e');
    in.Seek(0, SeekEnd);
    // At the end ReadByte gives 0, which looks the same as a zero byte in the file. Callers that
    // must tell the two apart need Read and its count.
    EXPECT_EQ(in.ReadByte(), 0);
}

TEST_F(FileHandleTest, SeekForms) {
    std::string path = Make("hundred.bin", std::string(100, 'x'));
    FileHandle file;
    ASSERT_TRUE(file.Open(path.c_str(), nullptr));
    struct Case {
        int64_t start, offset;
        SeekMethod method;
        int64_t expected;
    } cases[] = {{0, -10, SeekEnd, 90}, {50, -10, SeekCurrent, 40}, {50, 5, SeekCurrent, 55},
                 {0, 0, SeekEnd, 100},  {20, 7, SeekBegin, 7},      {30, -30, SeekCurrent, 0}};
    // Each case first goes to its start and then applies the offset, so only the SeekCurrent cases
    // depend on the start: 50 - 10 is 40, while 7 from the beginning is 7 even after going to 20.
    for (const auto& c : cases) {
        ASSERT_TRUE(file.Seek(c.start, SeekBegin));
        ASSERT_TRUE(file.Seek(c.offset, c.method));
        EXPECT_EQ(file.Tell(), c.expected) << c.start << " " << c.offset << " " << c.method;
    }
    file.Seek(33, SeekBegin);
    // Asking for the length must not move the position, which is still 33 afterwards.
    EXPECT_EQ(file.CurrentLength(), 100);
    EXPECT_EQ(file.Tell(), 33);

    FileHandle closed;
    // With nothing open a seek counts as done, even one to a place before the start.
    EXPECT_TRUE(closed.Seek(10, SeekBegin));
    EXPECT_TRUE(closed.SeekOnce(-5, SeekEnd));
}

// Reads and position changes in any order give the file's bytes: small reads that cross
// the edges of what an earlier read brought in, reads larger than that, positions back,
// past the end and from the end.
TEST_F(FileHandleTest, ReadsAndPositionsInAnyOrder) {
    const std::string data = RandomBytes(300000, 7);
    std::string path = Make("noise.bin", data);
    FileHandle file;
    ASSERT_TRUE(file.Open(path.c_str(), nullptr));
    // Several steps straddle multiples of 65536: 20 bytes from 65530, 4 from 131070 and 70000 from
    // 196600. SeekCurrent steps start where the read before them ended, so the order of the rows
    // is part of the test.
    struct Step {
        int64_t offset;
        SeekMethod method;
        int32_t read;
    } steps[] = {{0, SeekCurrent, 7},       {0, SeekCurrent, 65536},
                 {65530, SeekBegin, 20},    {-40, SeekCurrent, 30},
                 {0, SeekBegin, 200000},    {10, SeekCurrent, 1},
                 {-5, SeekEnd, 100},        {131070, SeekBegin, 4},
                 {-131072, SeekCurrent, 3}, {299990, SeekBegin, 65536},
                 {1000, SeekEnd, 10},       {5, SeekBegin, 299995},
                 {0, SeekEnd, 1},           {-300000, SeekEnd, 300001},
                 {196600, SeekBegin, 70000}};
    // The expected position is tracked here by arithmetic alone, without asking the handle, so an
    // error in Tell cannot hide an error in Seek.
    int64_t position = 0;
    std::vector<char> buffer(300001);
    for (const Step& step : steps) {
        int64_t base = step.method == SeekBegin     ? 0
                       : step.method == SeekCurrent ? position
                                                    : static_cast<int64_t>(data.size());
        position = base + step.offset;
        ASSERT_TRUE(file.Seek(step.offset, step.method)) << position;
        EXPECT_EQ(file.Tell(), position);
        // Beyond the end nothing is left, not a negative amount. At 299995 a request for 100 bytes
        // yields 5, and at 301000 it yields 0.
        int64_t left = std::max<int64_t>(0, static_cast<int64_t>(data.size()) - position);
        int32_t expected = static_cast<int32_t>(std::min<int64_t>(step.read, left));
        ASSERT_EQ(file.Read(buffer.data(), step.read), expected) << position;
        // substr throws for a start beyond the string, so the position is held at 300000 for the
        // step that goes past the end.
        EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(expected)),
                  data.substr(static_cast<size_t>(std::min<int64_t>(position, 300000)),
                              static_cast<size_t>(expected)))
            << position;
        position += expected;
        EXPECT_EQ(file.Tell(), position);
    }
    // A position before the start is refused and changes nothing.
    EXPECT_FALSE(file.SeekOnce(-1, SeekBegin));
    EXPECT_EQ(file.Tell(), position);
}

#ifndef _WIN32
// Bytes added to a file after it was opened and read to its end are read, and its length
// follows.
TEST_F(FileHandleTest, AFileThatGrowsWhileOpen) {
    std::string path = Make("growing.bin", "first");
    FileHandle in;
    ASSERT_TRUE(in.Open(path.c_str(), nullptr));
    char buffer[16];
    EXPECT_EQ(in.Read(buffer, sizeof(buffer)), 5);
    // This read meets the end of the file. The handle must not remember that as final, or the
    // bytes added below would never be seen.
    EXPECT_EQ(in.Read(buffer, sizeof(buffer)), 0);
    FileHandle out;
    // The third argument opens the existing file for writing without emptying it, so the new bytes
    // can be put behind the old ones.
    ASSERT_TRUE(out.Open(path.c_str(), nullptr, true));
    out.Seek(0, SeekEnd);
    out.Write("second", 6);
    out.Close();
    EXPECT_EQ(in.Read(buffer, sizeof(buffer)), 6);
    EXPECT_EQ(std::string(buffer, 6), "second");
    // The length is taken afresh: 5 bytes from before and 6 added make 11.
    EXPECT_EQ(in.CurrentLength(), 11);
    EXPECT_EQ(in.Tell(), 11);
}

// A name nobody holds is created; a taken one (a file, a link, even a dangling one) is
// left as it is.
TEST_F(FileHandleTest, CreateNewOnlyWhereTheNameIsFree) {
    std::string free = dir / "free.bin";
    FileHandle made;
    ASSERT_TRUE(made.CreateNew(free.c_str(), nullptr));
    EXPECT_FALSE(made.IsCharDeviceOrPipe());
    made.Write("made", 4);
    EXPECT_TRUE(made.Close());
    EXPECT_EQ(ReadWholeFile(free), "made");

    std::string file = Make("taken.bin", "old");
    std::string link = dir / "link.bin";
    std::string dangling = dir / "dangling.bin";
    std::filesystem::create_symlink(file, link);
    // This link points to a file that does not exist. Creating through it would make that file
    // appear, which the check on "nothing" further down rules out.
    std::filesystem::create_symlink(dir / "nothing", dangling);
    // "free.bin" belongs in this list because the first part of the test has created it, so its
    // name is now taken.
    for (const std::string& name : {file, link, dangling, free}) {
        FileHandle again;
        EXPECT_FALSE(again.CreateNew(name.c_str(), nullptr)) << name;
        EXPECT_FALSE(again.IsOpen());
    }
    EXPECT_EQ(ReadWholeFile(file), "old");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_FALSE(std::filesystem::exists(dir / "nothing"));
    // A control character in the name is refused even though no such file exists.
    std::string control = dir / "bad\x01name";
    FileHandle bad;
    EXPECT_FALSE(bad.CreateNew(control.c_str(), nullptr));
}

// Permission bits and the read-only attribute through the open file.
TEST_F(FileHandleTest, PermissionsThroughTheOpenFile) {
    std::string path = dir / "modes.bin";
    FileHandle file;
    ASSERT_TRUE(file.Create(path.c_str(), nullptr));
    // The mode is read by path on every call, so it shows what reached the file system rather than
    // what the handle remembers.
    auto mode = [&] { return static_cast<unsigned>(std::filesystem::status(path).permissions()); };
    // The set-user-ID bit is dropped and only the nine permission bits are applied, so 04751
    // becomes 0751.
    EXPECT_TRUE(file.SetPermissionsOpen(04751));
    EXPECT_EQ(mode(), 0751u);
    // The read-only attribute takes away write permission and leaves the other bits: 0751 becomes
    // 0551.
    EXPECT_TRUE(file.SetAttributesOpen(0x01));
    EXPECT_EQ(mode(), 0551u);
    // Clearing it gives the owner write permission again. Doing so twice must change nothing more.
    EXPECT_TRUE(file.SetAttributesOpen(0));
    EXPECT_EQ(mode(), 0751u);
    EXPECT_TRUE(file.SetAttributesOpen(0));
    EXPECT_EQ(mode(), 0751u);
    file.Close();
    // Both calls work on the open file, so they fail once it is closed.
    EXPECT_FALSE(file.SetPermissionsOpen(0600));
    EXPECT_FALSE(file.SetAttributesOpen(0));
}

// Positions past 2 and 4 GiB in a sparse file: a 32-bit build needs 64-bit file offsets for
// them, and for listing folders whose entries have large inode numbers.
TEST_F(FileHandleTest, PositionsPastFourGibibytes) {
    std::string path = dir / "sparse.bin";
    // The two places are 5 bytes past 2 GiB and 3 bytes past 5 GiB, the first too large for a
    // signed 32-bit offset and the second for an unsigned one.
    const int64_t positions[] = {(int64_t(1) << 31) + 5, (int64_t(5) << 30) + 3};
    FileHandle out;
    ASSERT_TRUE(out.Create(path.c_str(), nullptr));
    for (int64_t at : positions) {
        // Seeking beyond the end is allowed, and the single byte written there stretches the file
        // to one more than its position. The gap takes up hardly any space where the file system
        // supports holes.
        ASSERT_TRUE(out.Seek(at, SeekBegin)) << at;
        EXPECT_EQ(out.Tell(), at);
        out.Write("z", 1);
        EXPECT_EQ(out.CurrentLength(), at + 1);
    }
    EXPECT_TRUE(out.Close());
    EXPECT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(positions[1] + 1));

    FileHandle in;
    ASSERT_TRUE(in.Open(path.c_str(), nullptr));
    for (int64_t at : positions) {
        ASSERT_TRUE(in.Seek(at - 1, SeekBegin)) << at;
        // The byte before the mark lies in the gap and reads as 0. ReadByte also gives 0 at the
        // end of a file, but the 'z' that follows shows that this byte was really read.
        EXPECT_EQ(in.ReadByte(), 0) << at;
        EXPECT_EQ(in.ReadByte(), 'z') << at;
    }
    ASSERT_TRUE(in.Seek(-1, SeekEnd));
    EXPECT_EQ(in.Tell(), positions[1]);
}
#endif

TEST_F(FileHandleTest, MemoryInputReadsAndPositionsLikeAFile) {
    std::string bytes = "0123456789";
    std::string path = Make("ten.bin", bytes);
    FileHandle file, memory;
    ASSERT_TRUE(file.Open(path.c_str(), nullptr));
    memory.OpenMemory(bytes.data(), bytes.size(), "ten in memory");
    EXPECT_TRUE(memory.IsOpen());
    EXPECT_STREQ(memory.NarrowName(), "ten in memory");
    EXPECT_FALSE(memory.IsCharDeviceOrPipe());
    // The cases build on each other: the second reads 3 of 8 wanted bytes and ends at 10, so 2
    // further on is 12, past the end, where nothing can be read.
    struct Case {
        int64_t offset;
        SeekMethod method;
        int32_t want;
    } cases[] = {{0, SeekBegin, 4},
                 {-3, SeekEnd, 8},
                 {2, SeekCurrent, 3},
                 {12, SeekBegin, 2},
                 {0, SeekEnd, 1}};
    // The file and the memory go through the same steps with the same checks, so a difference in
    // behaviour fails for one of them.
    for (FileHandle* input : {&file, &memory}) {
        for (const Case& c : cases) {
            ASSERT_TRUE(input->Seek(c.offset, c.method));
            // The buffers start out as zeros and no case wants more than 8 bytes, so the text
            // stays terminated for the string comparison.
            char got[16] = {};
            char expected[16] = {};
            int64_t at = input->Tell();
            int32_t n = input->Read(got, c.want);
            int64_t left = static_cast<int64_t>(bytes.size()) - at;
            ASSERT_EQ(n, left <= 0 ? 0 : std::min<int64_t>(left, c.want)) << input->NarrowName();
            // string::copy throws when asked to start beyond the end, as it would be at position
            // 12, so it is called only when bytes are expected.
            if (n > 0) bytes.copy(expected, static_cast<size_t>(n), static_cast<size_t>(at));
            EXPECT_STREQ(got, expected);
            EXPECT_EQ(input->Tell(), at + n);
        }
        EXPECT_EQ(input->CurrentLength(), 10);
        EXPECT_FALSE(input->SeekOnce(-1, SeekBegin)) << input->NarrowName();
    }
    EXPECT_TRUE(memory.Close());
    EXPECT_FALSE(memory.IsOpen());
}

TEST_F(FileHandleTest, PositionGuardIgnoresAReopenedFile) {
    std::string path = Make("guard.bin", std::string(64, 'g'));
    FileHandle file;
    ASSERT_TRUE(file.Open(path.c_str(), nullptr));
    file.Seek(40, SeekBegin);
    {
        // Leaving the block puts the position back to 40, where it was when the guard was made.
        FilePositionGuard guard(file);
        file.Seek(10, SeekBegin);
    }
    EXPECT_EQ(file.Tell(), 40);
    {
        FilePositionGuard guard(file);
        // The guard took its position from a file that is then closed. Moving the reopened one to
        // 40 would disturb its new user, so position 5 has to survive.
        file.Close();
        ASSERT_TRUE(file.Open(path.c_str(), nullptr));
        file.Seek(5, SeekBegin);
    }
    EXPECT_EQ(file.Tell(), 5);
    EXPECT_EQ(file.TimesClosed(), 1u);
    FileHandle never;
    never.Close();
    EXPECT_EQ(never.TimesClosed(), 1u);  // counted even with nothing open
}

TEST_F(FileHandleTest, PreallocateSizesTheFileAndRewinds) {
    std::string path = dir / "pre.bin";
    FileHandle file;
    ASSERT_TRUE(file.Create(path.c_str(), nullptr));
    // The file gets its full length at once and the position returns to the start, so the data to
    // come overwrites the reserved space.
    file.Preallocate(1000);
    EXPECT_EQ(file.CurrentLength(), 1000);
    EXPECT_EQ(file.Tell(), 0);
    file.Write("abc", 3);
    file.Close();
    std::string data = ReadWholeFile(path);
    // Closing does not shorten the file to the three bytes written; the length stays as reserved.
    ASSERT_EQ(data.size(), 1000u);
    EXPECT_EQ(data.substr(0, 3), "abc");
}

TEST_F(FileHandleTest, UnclosedCreatedFilesGoAwayUnlessKept) {
    std::string gone = dir / "gone.bin";
    std::string kept = dir / "kept.bin";
    std::string opened = Make("opened.bin", "data");
    {
        // No handle is closed by hand, so leaving the block decides: the created file is deleted,
        // the one with deleteIfUnfinished off stays, and the one merely opened is not touched.
        FileHandle a, b, c;
        ASSERT_TRUE(a.Create(gone.c_str(), nullptr));
        ASSERT_TRUE(b.Create(kept.c_str(), nullptr));
        b.deleteIfUnfinished = false;
        b.Write("k", 1);
        ASSERT_TRUE(c.Open(opened.c_str(), nullptr));
    }
    EXPECT_FALSE(Exists(gone));
    EXPECT_EQ(ReadWholeFile(kept), "k");  // left in place, and closed
    EXPECT_TRUE(std::filesystem::remove(kept));
    EXPECT_EQ(ReadWholeFile(opened), "data");
    // A closed created file is finished: it stays.
    {
        FileHandle done;
        ASSERT_TRUE(done.Create(gone.c_str(), nullptr));
        done.Close();
    }
    EXPECT_TRUE(Exists(gone));
}

TEST_F(FileHandleTest, CloseAllFilesAtAFatalStop) {
    std::string unfinished = dir / "unfinished.bin";
    std::string kept = dir / "kept.bin";
    std::string input = Make("input.bin", "in");
    FileHandle out, keep, in;
    ASSERT_TRUE(out.Create(unfinished.c_str(), nullptr));
    ASSERT_TRUE(keep.Create(kept.c_str(), nullptr));
    keep.deleteIfUnfinished = false;
    ASSERT_TRUE(in.Open(input.c_str(), nullptr));
    // The three handles cover the three outcomes: an unfinished output is closed and deleted, an
    // input is closed and left alone, and a kept output stays open, which makes the result false.
    EXPECT_FALSE(CloseAllFiles());  // the kept file stays open
    EXPECT_FALSE(out.IsOpen());
    EXPECT_FALSE(in.IsOpen());
    EXPECT_TRUE(keep.IsOpen());
    // A handle closed this way also stops reporting errors, so a late failure cannot raise new
    // messages during the stop.
    EXPECT_FALSE(out.reportErrors);
    EXPECT_FALSE(Exists(unfinished));
    EXPECT_TRUE(Exists(input));
    EXPECT_TRUE(ui.lines.empty());
    keep.Close();
}

TEST_F(FileHandleTest, OnlyTheFirst256OpenFilesAreRegistered) {
    std::string input = Make("many.bin", "m");
    // The handles sit behind pointers, so their addresses do not change while the vector grows.
    std::vector<std::unique_ptr<FileHandle>> files;
    for (int i = 0; i < 257; ++i) {
        files.push_back(std::make_unique<FileHandle>());
        ASSERT_TRUE(files.back()->Open(input.c_str(), nullptr)) << i;
    }
    CloseAllFiles();
    for (int i = 0; i < 256; ++i) EXPECT_FALSE(files[static_cast<size_t>(i)]->IsOpen()) << i;
    // Index 256 is the 257th handle. It opens and works like the others but is not reached by
    // CloseAllFiles, so it has to be closed on its own.
    EXPECT_TRUE(files[256]->IsOpen());
    files[256]->Close();
}

TEST_F(FileHandleTest, LongNamesAreCutAndTerminated) {
    std::string longName(2000, 'n');
    std::u16string longWide(2000, u'w');
    FileHandle file;
    // The result is not checked because the names are stored even if creation fails. Of 2000
    // characters 1023 remain, which with the terminator makes 1024.
    file.Create(longName.c_str(), longWide.c_str());
    EXPECT_EQ(StrLen(file.NarrowName()), 1023u);
    EXPECT_EQ(StrLen(file.WideName()), 1023u);
}

TEST_F(FileHandleTest, NarrowNameComesFromTheWideOneWhenMissing) {
    std::string path = Make("w.bin", "w");
    // This turns each byte into one unit, which is right only while the path is plain ASCII.
    std::u16string wide(path.begin(), path.end());
    FileHandle file;
    ASSERT_TRUE(file.Open(nullptr, wide.c_str()));
    EXPECT_STREQ(file.NarrowName(), path.c_str());
}

TEST_F(FileHandleTest, FailedWriteCancelledStopsWith5) {
    std::string path = Make("ro.bin", "r");
    // The statement runs in a child process, so its exit and its front end do not affect this one.
    // Text and exit code are both checked: a write that is given up ends with 5, not with the 2 of
    // other fatal stops.
    EXPECT_EXIT(
        {
            StderrUi errUi;
            SetUi(&errUi);
            FileHandle file;
            file.Open(path.c_str(), nullptr);  // read-only: every write fails
            file.Write("x", 1);
        },
        ::testing::ExitedWithCode(5),
        "Write error in the file .*ro.bin. Probably the disk is full");
    FileHandle quiet;
    ASSERT_TRUE(quiet.Open(path.c_str(), nullptr));
    // With reporting off a failed write neither asks nor stops, so the code after it runs and no
    // question is recorded.
    quiet.reportErrors = false;
    quiet.Write("x", 1);  // returns silently
    EXPECT_TRUE(ui.questions.empty());
}

TEST_F(FileHandleTest, FatalStopDeletesUnfinishedOutput) {
    std::string out = dir / "half.bin";
    std::string input = Make("src.bin", "s");
    // The child leaves through Stop with the output still open. The checks below run in the parent
    // and find the half-written file gone.
    EXPECT_EXIT(
        {
            FileHandle half;
            half.Create(out.c_str(), nullptr);
            half.Write("partial", 7);
            Errors().Stop(ExitFatal);
        },
        ::testing::ExitedWithCode(2), "");
    EXPECT_FALSE(Exists(out));
    EXPECT_TRUE(Exists(input));
}

#ifndef _WIN32
TEST_F(FileHandleTest, PartialWriteRetryRewritesTheWholeBuffer) {
    // The file size limit makes the system write part of the buffer and then fail, the way
    // a full disk does; raising it again is the user freeing space before Retry.
    std::string path = dir / "partial.bin";
    FileHandle file;
    ASSERT_TRUE(file.Create(path.c_str(), nullptr));
    file.Write("0123456789", 10);
    // By default this signal would end the process when the limit is reached. Ignored, it lets the
    // write fail with an error that the handle can deal with.
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tight = saved;
    // Ten bytes are already there, so of the next eight only four fit. Just the soft limit is
    // lowered, since an unprivileged process may raise that one again.
    tight.rlim_cur = 14;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    // A member function of a local class cannot use the enclosing function's ordinary variables,
    // so the limit to restore is static.
    static rlimit restore;
    restore = saved;
    struct Raise : ScriptedUi {
        bool PromptRetry(const char* text, const char* caption) override {
            setrlimit(RLIMIT_FSIZE, &restore);
            return ScriptedUi::PromptRetry(text, caption);
        }
    } raising;
    raising.retryAnswers = {true};
    SetUi(&raising);
    file.Write("ABCDEFGH", 8);
    // The limit is put back here too, in case no question was asked, and before the assertions,
    // which may leave the test early.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    ASSERT_EQ(raising.questions.size(), 1u);
    EXPECT_EQ(raising.questions[0],
              "Write error in the file " + path + ". Probably the disk is full");
    // 10 + 8 is 18. If the retry did not first go back to 10, the four bytes already written would
    // appear twice and the file would have 22.
    EXPECT_EQ(file.Tell(), 18);
    file.Close();
    EXPECT_EQ(ReadWholeFile(path), "0123456789ABCDEFGH");
}

TEST_F(FileHandleTest, FailedReadStopsWith2) {
    EXPECT_EXIT(
        {
            StderrUi errUi;
            SetUi(&errUi);
            FileHandle file;
            // Reading another process's unmapped memory fails with an I/O error.
            file.Open("/proc/self/mem", nullptr);
            char buf[16];
            file.Read(buf, sizeof(buf));
        },
        ::testing::ExitedWithCode(2), "Read error in the file /proc/self/mem");
    FileHandle quiet;
    ASSERT_TRUE(quiet.Open("/proc/self/mem", nullptr));
    quiet.reportErrors = false;
    char buf[16];
    // With reporting off a failed read returns -1, which keeps it apart from the 0 that means the
    // end of the file.
    EXPECT_EQ(quiet.Read(buf, sizeof(buf)), -1);
}

TEST_F(FileHandleTest, PipesAreCharDevicesOrPipes) {
    std::string path = Make("plain.bin", "p");
    FileHandle plain;
    ASSERT_TRUE(plain.Open(path.c_str(), nullptr));
    EXPECT_FALSE(plain.IsCharDeviceOrPipe());
    FileHandle device;
    // The null device is a character device, so it stands for that half of the check here.
    ASSERT_TRUE(device.Open("/dev/null", nullptr));
    EXPECT_TRUE(device.IsCharDeviceOrPipe());
}
#endif

TEST_F(FileHandleTest, TimesAndAttributes) {
    std::string path = dir / "timed.bin";
    FileHandle file;
    ASSERT_TRUE(file.Create(path.c_str(), nullptr));
    file.Write("t", 1);
    TimeStamp mtime;
    mtime.FromFileTime(132380784000000000ULL);  // 2020-07-01 12:00 UTC
    TimeStamp unset;
    // The times are set after the last write, which would otherwise renew the modification time.
    // An unset stamp and a null pointer are both accepted for times that are not to be set.
    file.SetTimes(&mtime, &unset, nullptr);
    file.Close();
    auto written = std::filesystem::last_write_time(path);
    auto expected = std::filesystem::file_time_type::clock::from_sys(
        std::chrono::sys_seconds{std::chrono::seconds{1593604800}});
    // Both values count from different epochs, 1601 and 1970, yet name the same moment. The
    // difference is cut to whole seconds, so a file system that stores coarser times still passes.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(written - expected).count(), 0);
    // This form goes by name and works although the handle is closed, unlike SetAttributesOpen.
    EXPECT_TRUE(file.SetAttributes(0x01));
    auto perms = std::filesystem::status(path).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
    // Clearing the attribute makes the file writable again; on Windows a read-only file would
    // resist being deleted with its folder.
    EXPECT_TRUE(file.SetAttributes(0));
}
