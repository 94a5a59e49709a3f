#include "archive/volumes.h"

#include <cstring>

#include "archive/reader_test_support.h"
#include "platform/paths.h"
#include "platform/strings.h"

using namespace testarchive;

namespace {

// Without old numbering, the number in the name is raised and the extensions exe and sfx, or an
// empty or absent one, become zub. The width is kept while it suffices, so 09 gives 10, but 99
// grows to 100. Digits in a folder name such as dir.v2 are left alone.
TEST(MakeNextVolumeName, Names) {
    struct Case {
        const char* name;
        // With old numbering the extension does the counting, and one that does not end in two
        // digits is replaced by z00. A carry out of 99 raises the character before it: z99 gives
        // {00, as { follows z in ASCII. A 9 in that place goes to A, so 999 gives A00.
        bool oldNumbering;
        const char* next;
    } cases[] = {
        {"setup.part1.exe", false, "setup.part2.zub"},
        {"setup.part09.zub", false, "setup.part10.zub"},
        {"setup.part99.zub", false, "setup.part100.zub"},
        {"dir.v2\\setup.part1.sfx", false, "dir.v2\\setup.part2.zub"},
        {"setup.part1.", false, "setup.part2.zub"},
        {"setup.exe", true, "setup.z00"},
        {"setup.zub", true, "setup.z00"},
        {"setup.z09", true, "setup.z10"},
        {"setup.z00", true, "setup.z01"},
        {"setup.z99", true, "setup.{00"},
        {"setup.999", true, "setup.A00"},
        {"setup.SFX", true, "setup.z00"},
        {"setup", true, "setup.z00"},
        {"99", false, "100.zub"},
    };
    for (const Case& c : cases) {
        // The name is changed in place and may grow, so the literal is copied into a full path
        // buffer first.
        char name[kPathBuffer];
        CopyString(name, c.name);
        MakeNextVolumeName(name, c.oldNumbering);
        EXPECT_STREQ(name, c.next) << c.name;
    }
}

TEST(MakeNextVolumeName, StaysWithinItsBuffer) {
    char name[kPathBuffer];
    std::memset(name, 'a', sizeof(name));
    // The ten characters fill the buffer to its last byte, and the terminator then replaces the
    // final b. Going from 99 to 100 would need one character more than there is, so the length
    // must stay as it was.
    std::memcpy(name + kPathBuffer - 10, "part99.zub", 10);
    name[kPathBuffer - 1] = 0;  // 1023 characters: no room for another digit
    MakeNextVolumeName(name, false);
    EXPECT_EQ(StrLen(name), static_cast<size_t>(kPathBuffer - 1));
}

// A set of volumes holding one file split over them, plus a second whole file in the
// last volume.
class VolumeTest : public ArchiveTest {
  protected:
    std::vector<std::string> MakeSet(const std::vector<std::string>& names,
                                     const std::vector<Bytes>& parts, uint16_t mainFlags,
                                     int badCrcPart = -1) {
        Bytes whole;
        for (const Bytes& p : parts) Append(whole, p);
        // Needed before any volume is written, because the last part's header carries the CRC of
        // the whole file.
        wholeCrc = Crc32(whole.data(), whole.size());
        std::vector<std::string> paths;
        for (size_t i = 0; i < parts.size(); ++i) {
            bool last = i + 1 == parts.size();
            Entry e;
            e.name = "big.bin";
            e.data = parts[i];
            // Every part states the size of the whole file, not its own.
            e.unpackedSize = whole.size();
            e.flags = (i > 0 ? SplitBefore : 0) | (last ? 0 : SplitAfter);
            // In the earlier parts the CRC covers that part's bytes alone, which lets each volume
            // be checked as it is left.
            e.dataCrc = last ? wholeCrc : Crc32(parts[i].data(), parts[i].size());
            if (static_cast<int>(i) == badCrcPart) e.dataCrc ^= 1;
            std::vector<Bytes> blocks{EntryBytes(e)};
            if (last) {
                Entry tail;
                tail.name = "after.txt";
                tail.data = FromString("after");
                blocks.push_back(EntryBytes(tail));
            }
            blocks.push_back(EndBlockBytes(last ? 0 : NextVolume));
            paths.push_back(Write(Archive(blocks, VolumeArchive | mainFlags), names[i]));
        }
        return paths;
    }
    uint32_t wholeCrc = 0;
};

// The switch also reads the first header of the new volume. The reader then stands at that entry's
// data, and the three bytes can be read without a further seek.
TEST_F(VolumeTest, SwitchAtAnEndBlockReadsTheFirstBlockOfTheNextVolume) {
    std::string first = Write(
        Archive({EntryBytes(Entry{}), EndBlockBytes(NextVolume)}, VolumeArchive | NewNumbering),
        "s.part1.exe");
    Entry second;
    second.name = "second.txt";
    second.data = FromString("two");
    Write(Archive({EntryBytes(second), EndBlockBytes()}, VolumeArchive | NewNumbering),
          "s.part2.zub");
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(first.c_str(), nullptr));
    // OpenNextVolume is called with the reader standing on the end block that announces another
    // volume.
    ASSERT_GT(reader.FindBlockOfType(EndBlock), 0u);
    ASSERT_TRUE(OpenNextVolume(reader, 'X'));
    EXPECT_EQ(reader.currentType, FileBlock);
    EXPECT_STREQ(reader.fileHeader.name, "second.txt");
    char data[3];
    ASSERT_EQ(reader.Read(data, 3), 3);
    EXPECT_EQ(std::string(data, 3), "two");
    EXPECT_EQ(InfoLines(), std::vector<std::string>{"Extracting from s.part2.zub"});
    EXPECT_TRUE(ui.questions.empty());
}

// The first volume is flagged for the new numbering, but the one other file present is named by
// the old scheme. It has to be found without a question to the user.
TEST_F(VolumeTest, OldNumberingIsTriedBeforeAsking) {
    std::string first =
        Write(Archive({EndBlockBytes(NextVolume)}, VolumeArchive | NewNumbering), "setup.exe");
    Write(Archive({EntryBytes(Entry{}), EndBlockBytes()}, VolumeArchive), "setup.z00");
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(first.c_str(), nullptr));
    ASSERT_GT(reader.FindBlockOfType(EndBlock), 0u);
    ASSERT_TRUE(OpenNextVolume(reader, 'X'));
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_EQ(std::string(NameStart(reader.NarrowName())), "setup.z00");
    EXPECT_EQ(reader.currentType, FileBlock);
}

TEST_F(VolumeTest, ThePromptCanNameAnotherFile) {
    std::string first =
        Write(Archive({EndBlockBytes(NextVolume)}, VolumeArchive | NewNumbering), "a.part1.zub");
    std::string other =
        Write(Archive({EntryBytes(Entry{}), EndBlockBytes()}, VolumeArchive), "renamed.bin");
    // The scripted front end answers the prompt with this path. The question still names
    // a.part2.zub, the file that was expected.
    ui.volumeNames.push_back(other);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(first.c_str(), nullptr));
    ASSERT_GT(reader.FindBlockOfType(EndBlock), 0u);
    ASSERT_TRUE(OpenNextVolume(reader, 'X'));
    EXPECT_EQ(ui.questions, std::vector<std::string>{"volume:" + (dir / "a.part2.zub")});
    EXPECT_STREQ(reader.NarrowName(), other.c_str());
    EXPECT_EQ(InfoLines(), std::vector<std::string>{"Extracting from renamed.bin"});
}

// No answer is queued, so the prompt counts as cancelled. The reader must then be usable again:
// open on the first volume, under the same name and at the same position.
TEST_F(VolumeTest, CancelReopensThePreviousVolumeWhereItWas) {
    std::string first =
        Write(Archive({EndBlockBytes(NextVolume)}, VolumeArchive | NewNumbering), "a.part1.zub");
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(first.c_str(), nullptr));
    ASSERT_GT(reader.FindBlockOfType(EndBlock), 0u);
    int64_t position = reader.Tell();
    EXPECT_FALSE(OpenNextVolume(reader, 'X'));
    EXPECT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{"The required volume is absent"});
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_STREQ(reader.NarrowName(), first.c_str());
    EXPECT_EQ(reader.Tell(), position);
}

TEST_F(VolumeTest, ANextVolumeThatIsNoArchiveEndsTheRun) {
    std::string first =
        Write(Archive({EndBlockBytes(NextVolume)}, VolumeArchive | NewNumbering), "a.part1.zub");
    // The file exists under the expected name, so nothing is asked, but its contents are not an
    // archive.
    Write(Pattern(100), "a.part2.zub");
    // The switch ends the process with code 2 instead of returning false. The block runs in a
    // child process, so the exit does not stop the other tests, and the reader is created inside
    // it.
    EXPECT_EXIT(
        {
            ArchiveReader reader;
            reader.OpenArchive(first.c_str(), nullptr);
            reader.FindBlockOfType(EndBlock);
            OpenNextVolume(reader, 'X');
        },
        ::testing::ExitedWithCode(2), "");
}

// The data pipe drives the switches of a split file.
TEST_F(VolumeTest, ThreeVolumesWithADamagedMiddlePart) {
    std::vector<Bytes> parts{Pattern(300, 1), Pattern(200, 2), Pattern(100, 3)};
    std::vector<std::string> paths =
        MakeSet({"v.part1.zub", "v.part2.zub", "v.part3.zub"}, parts, NewNumbering);
    // The middle volume's data is damaged after its CRC was taken.
    std::string middle = ReadWholeFile(paths[1]);
    middle[middle.size() - 20 - 50] ^= 0x40;
    WriteWholeFile(paths[1], middle);

    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(paths[0].c_str(), nullptr));
    ASSERT_GT(reader.ReadNextHeader(), 0u);
    DataPipe pipe;
    Bytes out(600);
    pipe.SetMemoryOutput(out.data(), 600);
    pipe.SetFiles(&reader, nullptr);
    pipe.SetPackedSize(reader.fileHeader.fullPackedSize);
    pipe.continuesInNextVolume = reader.fileHeader.HasFlag(SplitAfter);
    pipe.CopyStored(reader.fileHeader.fullUnpackedSize);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{"Packed data CRC failed in big.bin"});
    EXPECT_EQ(InfoLines(), (std::vector<std::string>{"Extracting from v.part2.zub",
                                                     "Extracting from v.part3.zub"}));
    EXPECT_NE(~pipe.outputCrc, reader.fileHeader.dataCrc);
    EXPECT_EQ(reader.fileHeader.dataCrc, wholeCrc);
    EXPECT_EQ(ExitCode(), ExitCorrupt);
    // The reader goes on after the split file in the last volume.
    reader.SkipToNextBlock();
    ASSERT_GT(reader.ReadNextHeader(), 0u);
    EXPECT_STREQ(reader.fileHeader.name, "after.txt");
}

TEST_F(VolumeTest, SplitFileOverOldNumberedVolumes) {
    // The five-byte middle part is used up at once, so two switches follow closely, and the total
    // of 140005 bytes must still come out in order.
    std::vector<Bytes> parts{Pattern(70000, 4), Pattern(5, 5), Pattern(70000, 6)};
    std::vector<std::string> paths = MakeSet({"o.zub", "o.z00", "o.z01"}, parts, 0);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(paths[0].c_str(), nullptr));
    ASSERT_GT(reader.ReadNextHeader(), 0u);
    std::string outPath = dir / "out.bin";
    FileHandle out;
    ASSERT_TRUE(out.Create(outPath.c_str(), nullptr));
    DataPipe pipe;
    pipe.SetFiles(&reader, &out);
    pipe.SetPackedSize(reader.fileHeader.fullPackedSize);
    pipe.continuesInNextVolume = true;
    pipe.CopyStored(reader.fileHeader.fullUnpackedSize);
    // Closed before the file is read back, so that everything written is there to compare.
    out.Close();
    EXPECT_EQ(~pipe.outputCrc, wholeCrc);
    EXPECT_EQ(ReadWholeFile(outPath), ToString(parts[0]) + ToString(parts[1]) + ToString(parts[2]));
    EXPECT_TRUE(ErrorLines().empty());
    EXPECT_FALSE(pipe.nextVolumeMissing);
}

}  // namespace
