/*
 * Exercises DataPipe, which takes packed bytes from an archive reader, decrypts them if needed,
 * and passes unpacked bytes to memory or a file while keeping a running CRC. The fixture opens an
 * archive, reads the first header and only then sets up the pipe, since the packed size comes from
 * that header. Later tests split one file over several volumes and check that a single read
 * carries on from one to the next. The CRC fields start at 0xFFFFFFFF and hold the inverted value,
 * so tests compare their complement with Crc32.
 */
#include "archive/data_pipe.h"

#include <cstring>

#include "archive/reader_test_support.h"
#include "platform/paths.h"
#include "platform/strings.h"

using namespace testarchive;

namespace {

class DataPipeTest : public ArchiveTest {
  protected:
    // Opens an archive holding the given entries and reads the first header.
    void OpenWith(const std::vector<Entry>& entries, const std::string& name = "a.zub") {
        std::vector<Bytes> blocks;
        for (const Entry& e : entries) blocks.push_back(EntryBytes(e));
        blocks.push_back(EndBlockBytes());
        ASSERT_TRUE(reader.OpenArchive(Write(Archive(blocks), name).c_str(), nullptr));
        ASSERT_GT(reader.ReadNextHeader(), 0u);
        pipe.SetFiles(&reader, nullptr);
        pipe.SetPackedSize(reader.fileHeader.fullPackedSize);
    }

    // Declared before the pipe, which is given its address, so the reader is destroyed last.
    ArchiveReader reader;
    DataPipe pipe;
};

// With a size of 0 all 100000 packed bytes are still consumed, so the reader ends at the next
// block. Nothing reaches the four-byte buffer and the CRC keeps its starting value.
TEST_F(DataPipeTest, CopyStoredOfZeroReadsEverythingAndWritesNothing) {
    Entry e;
    e.data = Pattern(100000);
    OpenWith({e});
    uint8_t out[4];
    pipe.SetMemoryOutput(out, sizeof(out));
    pipe.CopyStored(0);
    EXPECT_EQ(pipe.packedLeft, 0);
    EXPECT_EQ(pipe.memoryLeft, sizeof(out));
    EXPECT_EQ(pipe.outputCrc, 0xFFFFFFFFu);
    EXPECT_EQ(reader.Tell(), reader.nextBlockOffset);
}

// Of 70000 packed bytes, 66000 are written, leaving 4000 of the buffer free. The CRC covers just
// the written part.
TEST_F(DataPipeTest, CopyStoredStopsWritingAtTheSize) {
    Entry e;
    e.data = Pattern(70000);
    OpenWith({e});
    Bytes out(70000, 0xEE);
    pipe.SetMemoryOutput(out.data(), 70000);
    pipe.CopyStored(66000);
    EXPECT_EQ(pipe.memoryLeft, 4000u);
    EXPECT_EQ(0, std::memcmp(out.data(), e.data.data(), 66000));
    EXPECT_EQ(~pipe.outputCrc, Crc32(e.data.data(), 66000));
    // Unknown size: everything packed is copied.
    ASSERT_TRUE(reader.Seek(reader.nextBlockOffset - 70000, SeekBegin));
    pipe.Reset();
    pipe.SetFiles(&reader, nullptr);
    pipe.SetPackedSize(70000);
    pipe.SetMemoryOutput(out.data(), 70000);
    pipe.CopyStored(-1);
    EXPECT_EQ(out, e.data);
}

// The first piece leaves 4 of the 10 bytes free. The second needs 6 and is dropped whole, not cut
// to fit, but the CRC still counts all 12 bytes.
TEST_F(DataPipeTest, MemoryOutputDropsAPieceThatDoesNotFit) {
    uint8_t out[10];
    std::memset(out, 0, sizeof(out));
    pipe.SetMemoryOutput(out, sizeof(out));
    const uint8_t piece[6] = {1, 2, 3, 4, 5, 6};
    pipe.WriteUnpacked(piece, 6);
    pipe.WriteUnpacked(piece, 6);
    EXPECT_EQ(pipe.memoryLeft, 4u);
    EXPECT_EQ(out[5], 6);
    EXPECT_EQ(out[6], 0);
    uint8_t both[12] = {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(~pipe.outputCrc, Crc32(both, 12));
}

TEST_F(DataPipeTest, TestModeWritesNothing) {
    std::string path = dir / "out.bin";
    FileHandle out;
    ASSERT_TRUE(out.Create(path.c_str(), nullptr));
    const uint8_t piece[3] = {7, 8, 9};
    struct Case {
        bool testMode, skipCrc;
        // All cases share one file, so the sizes add up: 3 after the first case, unchanged through
        // both test mode cases, then 6.
        size_t fileSize;
        bool crcMoved;
    } cases[] = {
        {false, false, 3, true},
        {true, false, 3, true},
        {true, true, 3, false},
        {false, true, 6, false},
    };
    for (const Case& c : cases) {
        // Reset puts the CRC back to its starting value; otherwise the third case would see the
        // change made by the second.
        pipe.Reset();
        pipe.SetFiles(nullptr, &out);
        pipe.testMode = c.testMode;
        pipe.skipOutputCrc = c.skipCrc;
        pipe.WriteUnpacked(piece, 3);
        EXPECT_EQ(out.CurrentLength(), static_cast<int64_t>(c.fileSize));
        EXPECT_EQ(pipe.outputCrc != 0xFFFFFFFFu, c.crcMoved);
    }
}

TEST_F(DataPipeTest, ReadOfNothingStillReportsProgress) {
    Entry e;
    e.data = Pattern(10);
    OpenWith({e});
    pipe.archiveSize = 1000;
    uint8_t buffer[16];
    // Asking for zero bytes reads nothing but still notifies the front end once. With showProgress
    // off the count stays at 1.
    EXPECT_EQ(pipe.ReadPacked(buffer, 0), 0);
    EXPECT_EQ(ui.progress.size(), 1u);
    pipe.showProgress = false;
    EXPECT_EQ(pipe.ReadPacked(buffer, 16), 10);
    // The end of the packed data gives 0, which callers can tell from the -1 of a failed read.
    EXPECT_EQ(pipe.ReadPacked(buffer, 16), 0);
    EXPECT_EQ(ui.progress.size(), 1u);
}

TEST_F(DataPipeTest, ReadingFromAClosedArchiveFails) {
    uint8_t buffer[16];
    // At this point the pipe has not been given a reader at all; the second check uses one that
    // was closed after setup.
    EXPECT_EQ(pipe.ReadPacked(buffer, 16), -1);
    Entry e;
    e.data = Pattern(10);
    OpenWith({e});
    reader.Close();
    EXPECT_EQ(pipe.ReadPacked(buffer, 16), -1);
}

// The last read of an encrypted file decrypts its whole cipher block.
TEST_F(DataPipeTest, EncryptedTailDecryptsAWholeBlock) {
    Bytes salt{1, 2, 3, 4, 5, 6, 7, 8};
    Bytes plain = Pattern(32, 9);
    Bytes cipher = EncryptedData(plain, "pw", salt, true);
    Entry e;
    e.data = cipher;
    // The header gives 21 packed bytes: one full cipher block of 16 and 5 bytes of the next.
    e.packedSize = 21;
    e.flags = EncryptedFile;
    e.salt = salt;
    e.version = 36;
    OpenWith({e});
    pipe.SetDecryption(36, "pw", salt.data(), true);
    uint8_t buffer[16];
    ASSERT_EQ(pipe.ReadPacked(buffer, 16), 16);
    EXPECT_EQ(0, std::memcmp(buffer, plain.data(), 16));
    // The buffer still holds the rest of the second block, as a decoder's buffer would.
    std::memcpy(buffer, cipher.data() + 16, 16);
    ASSERT_EQ(pipe.ReadPacked(buffer, 16), 5);
    EXPECT_EQ(0, std::memcmp(buffer, plain.data() + 16, 16));

    // Without a password nothing is decrypted.
    pipe.SetDecryption(36, "", salt.data(), true);
    EXPECT_EQ(pipe.decryptVersion, 0);
}

class SplitPipeTest : public DataPipeTest {
  protected:
    // One file split into volumes n.part1.zub ... with these part sizes.
    void MakeSplit(const std::vector<size_t>& sizes) {
        for (size_t i = 0; i < sizes.size(); ++i) {
            // Each part has its own seed, so parts joined in the wrong order would not match
            // `whole`.
            Bytes part = Pattern(sizes[i], static_cast<uint32_t>(i + 10));
            Append(whole, part);
            bool last = i + 1 == sizes.size();
            Entry e;
            e.name = "split.bin";
            e.data = part;
            // The first part carries SplitAfter, the last SplitBefore, and those between carry
            // both.
            e.flags = (i > 0 ? SplitBefore : 0) | (last ? 0 : SplitAfter);
            Write(Archive({EntryBytes(e), EndBlockBytes(last ? 0 : NextVolume)},
                          VolumeArchive | NewNumbering),
                  "n.part" + std::to_string(i + 1) + ".zub");
        }
        ASSERT_TRUE(reader.OpenArchive((dir / "n.part1.zub").c_str(), nullptr));
        ASSERT_GT(reader.ReadNextHeader(), 0u);
        pipe.SetFiles(&reader, nullptr);
        pipe.SetPackedSize(reader.fileHeader.fullPackedSize);
        // Set without looking at the header, so `sizes` needs at least two parts.
        pipe.continuesInNextVolume = true;
    }
    Bytes whole;
};

// The 256 bytes are made up of 100, 10 and 146 from the three parts. The counters describe the
// current volume only: 146 read and 200 - 146 = 54 left.
TEST_F(SplitPipeTest, OneReadCrossesAShortMiddlePart) {
    MakeSplit({100, 10, 200});
    Bytes buffer(256);
    ASSERT_EQ(pipe.ReadPacked(buffer.data(), 256), 256);
    EXPECT_EQ(0, std::memcmp(buffer.data(), whole.data(), 256));
    EXPECT_EQ(InfoLines().size(), 2u);
    EXPECT_EQ(pipe.packedRead, 146);
    EXPECT_EQ(pipe.packedLeft, 54);
    EXPECT_TRUE(ErrorLines().empty());
}

// The read takes exactly the first 64 bytes, yet the switch happens before it returns. The
// counters, the packed CRC and the archive size therefore already belong to the second volume.
TEST_F(SplitPipeTest, APartEndingWithTheReadSwitchesWithinIt) {
    MakeSplit({64, 64});
    Bytes buffer(64);
    ASSERT_EQ(pipe.ReadPacked(buffer.data(), 64), 64);
    EXPECT_EQ(std::string(NameStart(reader.NarrowName())), "n.part2.zub");
    EXPECT_EQ(pipe.packedLeft, 64);
    EXPECT_EQ(pipe.packedRead, 0);
    EXPECT_EQ(pipe.packedCrc, 0xFFFFFFFFu);
    EXPECT_FALSE(pipe.continuesInNextVolume);
    EXPECT_EQ(pipe.archiveSize, reader.CurrentLength());
}

TEST_F(SplitPipeTest, AMissingVolumeFailsTheRead) {
    MakeSplit({64, 64});
    std::remove((dir / "n.part2.zub").c_str());
    Bytes buffer(128);
    // The 64 bytes that could be read are not returned as a short count; the whole read fails.
    EXPECT_EQ(pipe.ReadPacked(buffer.data(), 128), -1);
    EXPECT_TRUE(pipe.nextVolumeMissing);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{"The required volume is absent"});
    EXPECT_TRUE(reader.IsOpen());
}

}  // namespace
