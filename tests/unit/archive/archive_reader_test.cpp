#include <cstring>

#include "archive/entry_fields.h"
#include "archive/reader_test_support.h"
#include "platform/strings.h"

using namespace testarchive;

namespace {

class ReaderTest : public ArchiveTest {};

// ---- Finding the archive ----

TEST_F(ReaderTest, MarkerIsFoundAtTheStartOrWithinTheScannedStub) {
    // The two last cases fix the exact limit: a 7-byte marker starting at kStubScanBuffer - 16
    // ends at kStubScanBuffer - 9 and is found, while one that starts a single byte later is not.
    struct Case {
        size_t stub;
        bool found;
    } cases[] = {
        {0, true},
        {7, true},
        {1000, true},
        // The last marker start whose 7 bytes lie within the one scan read.
        {kStubScanBuffer - 16, true},
        {kStubScanBuffer - 15, false},
    };
    for (const Case& c : cases) {
        Bytes file = Pattern(c.stub, 3);
        // The stub must not hold the marker's first byte by chance just before it.
        for (auto& b : file)
            if (b == 'Z') b = 'Y';
        Append(file, Archive({EntryBytes(Entry{}), EndBlockBytes()}));
        std::string path = Input(file);
        ArchiveReader reader;
        ASSERT_TRUE(OpenInput(reader, path));
        EXPECT_EQ(reader.ProbeArchive(false), c.found) << c.stub;
        if (c.found) {
            // stubSize is the offset of the marker, so the bytes of the program in front of the
            // archive are counted and the marker itself is not.
            EXPECT_EQ(reader.stubSize, static_cast<int64_t>(c.stub));
            // A successful probe has already consumed the main block, so the first header read
            // here is the file's.
            EXPECT_GT(reader.ReadNextHeader(), 0u);
            EXPECT_EQ(reader.currentType, FileBlock);
            EXPECT_STREQ(reader.fileHeader.name, "file.txt");
        }
    }
    // Covers the not-found case too: ProbeArchive just returns false there, and the "unknown
    // format" line comes from OpenArchive.
    EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(ReaderTest, AFileThatIsNoArchiveIsReportedAndClosed) {
    // An empty file, one shorter than the marker, and one long enough to be scanned without a
    // match must all end the same way.
    for (const Bytes& bytes : {Bytes{}, FromString("MZ"), Pattern(5000)}) {
        ui.lines.clear();
        std::string path = Input(bytes);
        ArchiveReader reader;
        EXPECT_FALSE(OpenArchive(reader, path));
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_EQ(ErrorLines(),
                  std::vector<std::string>{"The archive is either in unknown format or damaged"});
    }
    // A file that cannot be opened gets its own message, and not the "unknown format" one. Only
    // the start of the line is compared, so the test does not depend on the text that follows.
    ArchiveReader reader;
    ui.lines.clear();
    EXPECT_FALSE(reader.OpenArchive((dir / "missing.zub").c_str(), nullptr));
    ASSERT_EQ(ErrorLines().size(), 1u);
    EXPECT_EQ(ErrorLines()[0].rfind("Cannot open ", 0), 0u);
}

TEST_F(ReaderTest, RequireArchiveEndsTheRunWhenTheFileIsNoArchive) {
    std::string path = Input(Pattern(100));
    // The statement runs in a child process, because RequireArchive ends the program with code 2
    // instead of returning. The empty pattern accepts whatever the child writes to stderr.
    EXPECT_EXIT(
        {
            ArchiveReader reader;
            OpenInput(reader, path);
            reader.RequireArchive(true);
        },
        ::testing::ExitedWithCode(2), "");
}

// The block after the marker must be a main block.
TEST_F(ReaderTest, AMarkerFollowedByAnotherBlockIsNoArchive) {
    // The file block itself is intact, so the refusal can only come from the missing main block.
    Bytes file = MarkerBytes();
    Append(file, EntryBytes(Entry{}));
    ArchiveReader reader;
    EXPECT_FALSE(OpenArchive(reader, Input(file)));
}

TEST_F(ReaderTest, BrokenMainHeaderIsAcceptedOnlyWhenBrokenArchivesAreAllowed) {
    Bytes file = Archive({EntryBytes(Entry{}), EndBlockBytes()});
    file[kMarkerSize] ^= 1;  // the main block's stored CRC
    std::string path = Input(file);
    {
        ArchiveReader reader;
        EXPECT_FALSE(OpenArchive(reader, path));
        EXPECT_EQ(ErrorLines(),
                  (std::vector<std::string>{"The archive header is corrupt",
                                            "The archive is either in unknown format or damaged"}));
    }
    ui.lines.clear();
    ArchiveReader reader;
    ASSERT_TRUE(OpenInput(reader, path));
    EXPECT_TRUE(reader.ProbeArchive(true));
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{"The archive header is corrupt"});
    EXPECT_GT(reader.ReadNextHeader(), 0u);
    EXPECT_EQ(reader.currentType, FileBlock);
    // Listed, so not a success: a warning, as the run goes on.
    EXPECT_EQ(ExitCode(), ExitWarning);
}

TEST_F(ReaderTest, EncryptionVersionAbove36IsRefusedWithAWarning) {
    for (int version : {29, 36, 37}) {
        // The exit code outlives a reader, so it is reset to keep one version's result out of the
        // next one's check.
        ResetRunState();
        Bytes file = MarkerBytes();
        Append(file, MainBlockBytes(0, version));
        Append(file, EndBlockBytes());
        ArchiveReader reader;
        ASSERT_TRUE(OpenInput(reader, Input(file)));
        EXPECT_EQ(reader.ProbeArchive(false), version <= 36) << version;
        // The version is stored in the header even when it is refused, so a caller can still look
        // at it after the probe fails.
        EXPECT_EQ(reader.mainHeader.encryptionVersion, version);
        EXPECT_EQ(ExitCode(), version <= 36 ? ExitSuccess : ExitWarning);
    }
}

TEST_F(ReaderTest, MainFlagsAndACommentSubblockBeforeTheFirstFileAreNoted) {
    Entry cmt;
    cmt.type = SubBlock;
    cmt.name = "CMT";
    cmt.data = FromString("Setup=x.exe");
    // A subblock with another name is placed first, so the look-ahead has to pass over it to find
    // the comment.
    Entry other = cmt;
    other.name = "AV";
    ArchiveReader reader;
    std::string path =
        Input(Archive({EntryBytes(other), EntryBytes(cmt), EntryBytes(Entry{}), EndBlockBytes()},
                      VolumeArchive | SolidArchive | NewNumbering));
    ASSERT_TRUE(OpenArchive(reader, path));
    EXPECT_TRUE(reader.isVolume);
    EXPECT_TRUE(reader.isSolid);
    EXPECT_TRUE(reader.commentPresent);
    EXPECT_FALSE(reader.headersEncrypted);
    // The scan for the comment leaves the reader at the first block after the main block.
    EXPECT_GT(reader.ReadNextHeader(), 0u);
    EXPECT_EQ(reader.currentType, SubBlock);
    EXPECT_STREQ(reader.subHeader.name, "AV");

    // A comment subblock after the first file is not looked for.
    ArchiveReader late;
    // A second file name keeps this archive apart from the one that the first reader still has
    // open.
    ASSERT_TRUE(OpenArchive(
        late, Input(Archive({EntryBytes(Entry{}), EntryBytes(cmt), EndBlockBytes()}), "b.zub")));
    EXPECT_FALSE(late.commentPresent);
}

// ---- File headers ----

TEST_F(ReaderTest, FileHeaderFieldsAndOffsets) {
    Entry e;
    // Both kinds of separator are used on purpose: the reader turns the slash into a backslash and
    // keeps the backslash as it is.
    e.name = "dir/sub\\file.bin";
    e.data = Pattern(100);
    e.host = kHostWindows;
    e.attributes = 0x21;
    e.salt = Bytes{1, 2, 3, 4, 5, 6, 7, 8};
    e.flags = SolidFile;
    // Built from the same entry as the archive, to give the header size that ReadNextHeader must
    // return and that the offsets below are worked out from.
    Bytes header = EntryHeader(e);
    std::string path = Input(Archive({EntryBytes(e), EndBlockBytes()}));
    ArchiveReader reader;
    ASSERT_TRUE(OpenArchive(reader, path));
    int64_t start = reader.Tell();
    ASSERT_EQ(reader.ReadNextHeader(), header.size());
    const FileHeader& f = reader.fileHeader;
    EXPECT_EQ(reader.blockOffset, start);
    // The next block lies after the header and its 100 bytes of packed data, while the read
    // position stays at the start of that data until SkipToNextBlock moves it.
    EXPECT_EQ(reader.nextBlockOffset, start + static_cast<int64_t>(header.size()) + 100);
    EXPECT_EQ(reader.Tell(), start + static_cast<int64_t>(header.size()));
    EXPECT_STREQ(f.name, "dir\\sub\\file.bin");
    EXPECT_EQ(f.wideName[0], 0);
    EXPECT_EQ(f.packedSize, 100u);
    EXPECT_EQ(f.fullPackedSize, 100);
    EXPECT_EQ(f.fullUnpackedSize, 100);
    EXPECT_EQ(f.dataCrc, Crc32(e.data.data(), e.data.size()));
    EXPECT_EQ(f.attributes, 0x21u);
    EXPECT_EQ(f.versionNeeded, 29);
    EXPECT_EQ(f.method, kMethodStore);
    EXPECT_EQ(0, std::memcmp(f.salt, e.salt.data(), 8));
    // From the default dosTime: the year field 44 counts from 1980 and gives 2024, and the seconds
    // field 5 counts in steps of two and gives 10.
    EXPECT_EQ(f.modTime.year, 2024);
    EXPECT_EQ(f.modTime.month, 6);
    EXPECT_EQ(f.modTime.second, 10);
    EXPECT_FALSE(f.createTime.IsSet());
    // With no old comment in the header, the CRC over the whole header equals the stored one.
    // FileCommentIsLeftOutOfTheHeaderCheck shows the case where they differ.
    EXPECT_EQ(reader.lastHeaderCrc, f.headerCrc16);
    EXPECT_FALSE(reader.headerBroken);
    reader.SkipToNextBlock();
    EXPECT_GT(reader.ReadNextHeader(), 0u);
    EXPECT_EQ(reader.currentType, EndBlock);
    EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(ReaderTest, SizesLargeAndUnknown) {
    // Without LargeSizes, an all-ones low part means the size is unknown and is read as a huge
    // value, 0x7FFFFFFF in the high half. With the flag, the halves are joined: high 2 and low 5
    // give 8589934597.
    struct Case {
        uint16_t flags;
        uint32_t unpackedLow, packedHigh, unpackedHigh;
        int64_t fullUnpacked;
    } cases[] = {
        {0, 0xFFFFFFFFu, 0, 0, int64_t{0x7FFFFFFF} << 32},
        {LargeSizes, 5, 0, 2, (int64_t{2} << 32) + 5},
        // With LargeSizes the all-ones low part is an ordinary size.
        {LargeSizes, 0xFFFFFFFFu, 0, 0, 0xFFFFFFFFll},
    };
    for (const Case& c : cases) {
        Entry e;
        e.flags = c.flags;
        // The entry's field is a signed 64-bit number, so 0xFFFFFFFF is stored as 4294967295 and
        // is not mistaken for the -1 that means "take the size from the data".
        e.unpackedSize = c.unpackedLow;
        e.unpackedHigh = c.unpackedHigh;
        e.data = Pattern(10);
        std::string path = Input(Archive({EntryBytes(e), EndBlockBytes()}));
        ArchiveReader reader;
        ASSERT_TRUE(OpenArchive(reader, path));
        ASSERT_GT(reader.ReadNextHeader(), 0u);
        EXPECT_EQ(reader.fileHeader.fullUnpackedSize, c.fullUnpacked);
        EXPECT_EQ(reader.fileHeader.fullPackedSize, 10);
    }
}

// A packed size too large for a file offset cannot be stepped over: the reader stops
// there as at a block that does not advance.
TEST_F(ReaderTest, BlocksThatDoNotAdvanceStopReading) {
    Entry e;
    e.flags = LargeSizes;
    // With this high half the 64-bit size is negative when taken as a signed offset, so the
    // computed next block would lie before the current one.
    e.packedHigh = 0xFFFFFFFFu;
    std::string path = Input(Archive({EntryBytes(e), EndBlockBytes()}));
    ArchiveReader reader;
    ASSERT_TRUE(OpenArchive(reader, path));
    // The look-ahead on opening may already have met this header. Clearing the reports leaves only
    // those of the read below.
    ClearReports();
    EXPECT_EQ(reader.ReadNextHeader(), 0u);
    EXPECT_TRUE(reader.headerBroken);
    EXPECT_EQ(ExitCode(), ExitCorrupt);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{"The file \"???\" header is corrupt"});
}

TEST_F(ReaderTest, UnicodeNames) {
    // In "packed" the correction is added to the narrow characters, so 'a' + 5 gives 'f' and
    // "abcd" becomes "fghi". In "highbyte" the byte 0x35 is joined to the high byte 0x04 and gives
    // U+0435.
    struct Case {
        const char* what;
        Bytes field;
        const char16_t* wide;
        // Null means that the narrow name is not compared.
        const char* narrow;
        // Whether UnicodeName is still set after reading. The reader clears it when the packed
        // form yields no characters, so that later code uses the narrow name.
        bool unicodeFlagKept;
    } cases[] = {
    // No zero byte: the whole field is UTF-8 (and the narrow name is made from it).
#ifdef _WIN32
        // The narrow name is made in the OEM code page there.
        {"utf8", FromString("caf\xC3\xA9/x.txt"), u"caf\u00E9\\x.txt", nullptr, true},
#else
        {"utf8", FromString("caf\xC3\xA9/x.txt"), u"caf\u00E9\\x.txt", "caf\xC3\xA9\\x.txt", true},
#endif
        // Narrow name, zero, then the packed form: a run of 4 with correction 5.
        {"packed", Bytes{'a', 'b', 'c', 'd', 0, 0x00, 0xC0, 0x82, 0x05}, u"fghi", "abcd", true},
        // Packed form of plain copies and one high-byte character.
        {"highbyte", Bytes{'a', '?', 0, 0x04, 0x10, 'a', 0x35}, u"a\u0435", "a?", true},
        // A packed form that decodes to nothing leaves the narrow name alone.
        {"empty", Bytes{'n', 'a', 'm', 'e', 0}, u"", "name", false},
    };
    for (const Case& c : cases) {
        Entry e;
        e.flags = UnicodeName;
        // Given as raw bytes because the field may hold a zero byte, which divides the narrow name
        // from the packed form.
        e.nameField = c.field;
        std::string path = Input(Archive({EntryBytes(e), EndBlockBytes()}));
        ArchiveReader reader;
        ASSERT_TRUE(OpenArchive(reader, path));
        ASSERT_GT(reader.ReadNextHeader(), 0u) << c.what;
        EXPECT_EQ(std::u16string(reader.fileHeader.wideName), std::u16string(c.wide)) << c.what;
        if (c.narrow != nullptr) {
            EXPECT_STREQ(reader.fileHeader.name, c.narrow) << c.what;
        }
        EXPECT_EQ(reader.fileHeader.HasFlag(UnicodeName), c.unicodeFlagKept) << c.what;
    }
}

TEST(DecodeUnicodeName, EncodingModes) {
    // In the third case the high byte 0x04 turns 0x30 into U+0430, while a full unit carries both
    // of its bytes, low byte first: 0x34, 0x12 gives U+1234.
    struct Case {
        const char* what;
        std::vector<uint8_t> enc;
        const char* narrow;
        std::u16string wide;
        // Counted in characters with the terminator included: a limit of 4 cuts the
        // seven-character run to "abc".
        size_t maxOut;
    } cases[] = {
        {"run with correction", {0x00, 0xC0, 0x82, 0x05}, "abcd", u"fghi", 1024},
        {"plain run", {0x00, 0xC0, 0x01}, "xyz", u"xyz", 1024},
        {"byte, high byte, full unit",
         {0x04, 0x18, 'A', 0x30, 0x34, 0x12},
         "",
         std::u16string{u'A', u'\u0430', u'\u1234'},
         1024},
        // The output limit holds one terminator.
        {"limit", {0x00, 0xC0, 0x05}, "abcdefg", u"abc", 4},
        // Damaged forms end where their bytes end.
        {"cut full unit", {0x00, 0x80, 0x41}, "", u"", 1024},
        {"cut correction", {0x00, 0xC0, 0x85}, "abcdefgh", u"", 1024},
        {"flags only", {0x00, 0x00}, "", u"", 1024},
        {"nothing", {}, "", u"", 1024},
    };
    for (const Case& c : cases) {
        // Exactly sized copies, so that a read past either end is caught by the sanitizer.
        std::vector<uint8_t> enc(c.enc);
        // Longer than any narrow name in the cases and filled with zeros, so a run that asks for
        // more characters than the name has still reads inside the buffer.
        std::vector<uint8_t> narrow(1024, 0);
        std::memcpy(narrow.data(), c.narrow, std::strlen(c.narrow));
        // Filled with a nonzero value, so the decoder has to write the terminator itself. A zeroed
        // buffer would hide a missing one.
        std::vector<WChar> wide(c.maxOut, 0x7777);
        DecodeUnicodeName(narrow.data(), enc.empty() ? nullptr : enc.data(), enc.size(),
                          wide.data(), c.maxOut);
        EXPECT_EQ(std::u16string(wide.data()), c.wide) << c.what;
    }
}

TEST_F(ReaderTest, ExtendedTimes) {
    // The odd-second flag adds one to the two-second steps of the DOS time, so 10 becomes 11.
    // Fraction bytes are stored low byte first and fill the 24 bits from the top: 01 02 03 gives
    // 0x030201, 09 0A gives 0x0A0900, and a single 7F gives 0x7F0000.
    struct Case {
        const char* what;
        Bytes field;
        int modSecond;
        int32_t modFraction;
        bool createSet;
        int createSecond;
        int32_t createFraction;
    } cases[] = {
        {"odd second and three fraction bytes",
         {0x00, 0xF0, 0x01, 0x02, 0x03},
         11,
         0x030201,
         false,
         0,
         0},
        // One fraction byte lands in the top byte of the 24-bit fraction.
        {"one byte", {0x00, 0x90, 0x7F}, 10, 0x7F0000, false, 0, 0},
        {"creation time",
         {0x00, 0x0E, 0x00, 0x00, 0x21, 0x58, 0x09, 0x0A},
         10,
         0,
         true,
         1,
         0x0A0900},
    };
    for (const Case& c : cases) {
        Entry e;
        e.extTimes = c.field;
        std::string path = Input(Archive({EntryBytes(e), EndBlockBytes()}));
        ArchiveReader reader;
        ASSERT_TRUE(OpenArchive(reader, path));
        ASSERT_GT(reader.ReadNextHeader(), 0u) << c.what;
        const FileHeader& f = reader.fileHeader;
        EXPECT_EQ(f.modTime.second, c.modSecond) << c.what;
        EXPECT_EQ(f.modTime.fraction, c.modFraction) << c.what;
        EXPECT_EQ(f.createTime.IsSet(), c.createSet) << c.what;
        if (c.createSet) {
            EXPECT_EQ(f.createTime.year, 2024) << c.what;
            EXPECT_EQ(f.createTime.second, c.createSecond) << c.what;
            EXPECT_EQ(f.createTime.fraction, c.createFraction) << c.what;
        }
        // None of the fields carries an access time, so it must stay unset even when the creation
        // time is present.
        EXPECT_FALSE(f.accessTime.IsSet());
        EXPECT_FALSE(reader.headerBroken) << c.what;
    }
}

TEST_F(ReaderTest, FileCommentIsLeftOutOfTheHeaderCheck) {
    Entry e;
    // The builder puts the comment last and ends the CRC just before it, so the header passes only
    // if the reader stops its check at the same place.
    e.comment = FromString("an old comment");
    e.data = Pattern(20);
    std::string path = Input(Archive({EntryBytes(e), EndBlockBytes()}));
    ArchiveReader reader;
    ASSERT_TRUE(OpenArchive(reader, path));
    ASSERT_GT(reader.ReadNextHeader(), 0u);
    EXPECT_FALSE(reader.headerBroken);
    EXPECT_TRUE(ErrorLines().empty());
    // The whole-header CRC differs: subblock readers see that.
    EXPECT_NE(reader.lastHeaderCrc, reader.fileHeader.headerCrc16);
    reader.SkipToNextBlock();
    EXPECT_GT(reader.ReadNextHeader(), 0u);
    EXPECT_EQ(reader.currentType, EndBlock);
}

TEST_F(ReaderTest, DamagedFileHeaderIsReportedAndStillReturned) {
    Entry e;
    e.breakCrc = true;
    std::string path = Input(Archive({EntryBytes(e), EndBlockBytes()}));
    ArchiveReader reader;
    ASSERT_TRUE(OpenArchive(reader, path));
    ClearReports();
    // Only the stored CRC is wrong. The size still leads to the next block, so the header is
    // returned with headerBroken set and the run gets a warning instead of ExitCorrupt.
    EXPECT_GT(reader.ReadNextHeader(), 0u);
    EXPECT_STREQ(reader.fileHeader.name, "file.txt");
    EXPECT_TRUE(reader.headerBroken);
    EXPECT_EQ(ExitCode(), ExitWarning);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{"The file \"file.txt\" header is corrupt"});
}

TEST_F(ReaderTest, DamagedSubblockLosesItsKnownName) {
    Entry cmt;
    cmt.type = SubBlock;
    cmt.name = "CMT";
    cmt.data = FromString("text");
    cmt.breakCrc = true;
    std::string path = Input(Archive({EntryBytes(cmt), EndBlockBytes()}));
    ArchiveReader reader;
    ASSERT_TRUE(OpenArchive(reader, path));
    // The subblock's CRC fails, so the look-ahead on opening must not count it as the archive's
    // comment.
    EXPECT_FALSE(reader.commentPresent);
    ASSERT_GT(reader.ReadNextHeader(), 0u);
    // The changed name keeps a search by name from taking the damaged block for a real one.
    EXPECT_STREQ(reader.subHeader.name, "CMT- ???");
    EXPECT_EQ(ExitCode(), ExitWarning);
    // blockOffset is the start of the header just read, so the search begins at the damaged
    // subblock itself and still has to pass it.
    reader.Seek(reader.blockOffset, SeekBegin);
    EXPECT_EQ(reader.FindSubblockNamed("CMT"), 0u);
}

TEST_F(ReaderTest, LongNameFieldIsCutAndTheFieldsAfterItStillRead) {
    Entry e;
    e.name = std::string(5000, 'n');
    e.salt = Bytes{9, 8, 7, 6, 5, 4, 3, 2};
    e.data = Pattern(3);
    std::string path = Input(Archive({EntryBytes(e), EndBlockBytes()}));
    ArchiveReader reader;
    ASSERT_TRUE(OpenArchive(reader, path));
    ASSERT_GT(reader.ReadNextHeader(), 0u);
    // The name keeps 1023 characters plus its terminator.
    EXPECT_EQ(StrLen(reader.fileHeader.name), 1023u);
    // The salt follows the name, so finding 9 here shows that the reader stepped over all 5000
    // stored bytes and not only the 1023 it kept.
    EXPECT_EQ(reader.fileHeader.salt[0], 9);
    EXPECT_FALSE(reader.headerBroken);
    reader.SkipToNextBlock();
    EXPECT_GT(reader.ReadNextHeader(), 0u);
    EXPECT_EQ(reader.currentType, EndBlock);
}

TEST_F(ReaderTest, NormalizedHeaders) {
    // The Unix cases hold a file mode in the upper 16 bits: 0x81A4 is a regular file and 0x41ED a
    // directory. They become the DOS archive attribute 0x20 and the directory attribute 0x10. The
    // first two cases share attribute 0x10, but only the older version is taken for a folder
    // because of it.
    struct Case {
        uint8_t host, version;
        uint32_t attributes;
        uint16_t flags;
        bool directory;
        uint32_t attributesAfterNormalize;
    } cases[] = {
        {kHostWindows, 29, 0x10, 0, false, 0x10},        // new entries keep their flags
        {kHostMsDos, 15, 0x10, 0, true, 0x10},           // old folder entries by attribute
        {kHostUnix, 29, 0x81A4u << 16, 0, false, 0x20},  // Unix bits become a plain file
        {kHostUnix, 29, 0x41EDu << 16, DirectoryEntry, true, 0x10},
        {7, 29, 0x1234, 0, false, 0x20},  // unknown systems already in the header
    };
    for (const Case& c : cases) {
        Entry e;
        e.host = c.host;
        e.version = c.version;
        e.attributes = c.attributes;
        e.flags = c.flags;
        std::string path = Input(Archive({EntryBytes(e), EndBlockBytes()}));
        ArchiveReader reader;
        ASSERT_TRUE(OpenArchive(reader, path));
        ASSERT_GT(reader.ReadNextHeader(), 0u);
        EXPECT_EQ(reader.IsDirectoryEntry(), c.directory) << int(c.host);
        // The value from the archive is kept apart from attributes, so it can still be compared
        // after attributes has been replaced.
        EXPECT_EQ(reader.fileHeader.storedAttributes, c.attributes);
        reader.NormalizeAttributes();
        EXPECT_EQ(reader.fileHeader.attributes, c.attributesAfterNormalize) << int(c.host);
    }
}

TEST_F(ReaderTest, VolumeLabels) {
    Entry e;
    // 0x08 is the DOS volume label attribute. Under a Unix host the field holds a file mode, so
    // the same bit must not count as a label.
    e.attributes = 0x08;
    for (uint8_t host : {kHostMsDos, kHostWindows, kHostUnix}) {
        e.host = host;
        ArchiveReader reader;
        ASSERT_TRUE(OpenArchive(reader, Input(Archive({EntryBytes(e)}))));
        ASSERT_GT(reader.ReadNextHeader(), 0u);
        EXPECT_EQ(reader.IsVolumeLabel(), host != kHostUnix);
    }
}

// ---- Other blocks and the end of the archive ----

TEST_F(ReaderTest, OtherBlockTypesAreSteppedOver) {
    Bytes longBody;
    // With kLongBlock set, the four bytes after the prefix give the length of the data behind the
    // header. If the reader ignored them, it would take those 50 bytes for the next header.
    Put32(longBody, 50);
    Bytes longBlock = Header(0x77, kLongBlock, longBody);
    Append(longBlock, Pattern(50));
    // Without kLongBlock the block ends with its header, and the next one follows directly.
    Bytes plain = Header(0x79, 0, Bytes{1, 2, 3});
    Bytes oldComment = Header(CommentBlock, 0, Pattern(30));
    std::string path =
        Input(Archive({longBlock, plain, oldComment, EntryBytes(Entry{}), EndBlockBytes()}));
    ArchiveReader reader;
    ASSERT_TRUE(OpenArchive(reader, path));
    // The search returns the size of the header it stopped at, here the file's, and not that of a
    // block it passed.
    EXPECT_EQ(reader.FindBlockOfType(FileBlock), EntryHeader(Entry{}).size());
    EXPECT_STREQ(reader.fileHeader.name, "file.txt");
    EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(ReaderTest, EndBlockFields) {
    // The two optional fields are present only because their flags are set. They are stored in a
    // fixed order, the data CRC before the volume number.
    std::string path = Input(Archive({EndBlockBytes(NextVolume | EndDataCrc | EndVolumeNumber)}));
    ArchiveReader reader;
    ASSERT_TRUE(OpenArchive(reader, path));
    EXPECT_GT(reader.FindBlockOfType(EndBlock), 0u);
    EXPECT_EQ(reader.endHeader.blockFlags, NextVolume | EndDataCrc | EndVolumeNumber);
    EXPECT_EQ(reader.endHeader.archiveDataCrc, 0x12345678u);
    EXPECT_EQ(reader.endHeader.volumeIndex, 1);
}

TEST_F(ReaderTest, SearchesStopAtTheEndBlock) {
    // The entry after the end block is the trap: a search that ran on would leave currentType at
    // FileBlock.
    std::string path = Input(Archive({EntryBytes(Entry{}), EndBlockBytes(), EntryBytes(Entry{})}));
    ArchiveReader reader;
    ASSERT_TRUE(OpenArchive(reader, path));
    int64_t start = reader.Tell();
    EXPECT_EQ(reader.FindBlockOfType(SubBlock), 0u);
    EXPECT_EQ(reader.currentType, EndBlock);
    // The first search used up the blocks, so the second one starts again from the first block
    // after the main block.
    reader.Seek(start, SeekBegin);
    EXPECT_EQ(reader.FindSubblockNamed("CMT"), 0u);
    EXPECT_EQ(reader.currentType, EndBlock);
}

TEST_F(ReaderTest, ArchiveEndingWithoutEndBlockEndsQuietly) {
    std::string path = Input(Archive({EntryBytes(Entry{})}));
    ArchiveReader reader;
    ASSERT_TRUE(OpenArchive(reader, path));
    ASSERT_GT(reader.ReadNextHeader(), 0u);
    reader.SkipToNextBlock();
    // The file ends exactly where a block could begin. That counts as a normal end, unlike data
    // that is claimed but not there.
    EXPECT_EQ(reader.ReadNextHeader(), 0u);
    EXPECT_TRUE(ErrorLines().empty());
    EXPECT_EQ(ExitCode(), ExitSuccess);
}

// Including sizes far beyond what the system can position to, in a header that failed its
// check and is still returned.
TEST_F(ReaderTest, DataClaimedBeyondTheFileEndsWithAWarning) {
    // Shifted into the upper half, 0x7FFFFFF0 gives 2^63 - 2^36. That leaves room to add the
    // header offset without overflow, so the block still advances and is not refused the way
    // 0xFFFFFFFF is.
    for (uint32_t high : {0u, 0x00100000u, 0x7FFFFFF0u}) {
        Entry e;
        e.packedSize = 100000;
        e.flags = LargeSizes;
        e.packedHigh = high;
        e.breakCrc = high != 0;
        e.data = Pattern(10);
        ArchiveReader reader;
        ASSERT_TRUE(OpenArchive(reader, Input(Archive({EntryBytes(e)}))));
        ClearReports();
        ASSERT_GT(reader.ReadNextHeader(), 0u);
        reader.SkipToNextBlock();
        EXPECT_EQ(reader.ReadNextHeader(), 0u);
        // Only the last line is compared, because a header with a broken CRC is reported before
        // it.
        EXPECT_EQ(ErrorLines().back(), "Unexpected end of archive") << high;
        EXPECT_EQ(ExitCode(), ExitWarning);
    }
}

TEST_F(ReaderTest, HeadersThatCannotBeReadOnStopWithCorruptArchive) {
    // A stored size of 6 is less than the 7-byte prefix that the block itself takes up.
    Bytes shortSize = Header(FileBlock, 0, Bytes{}, 0, 6);
    Bytes file = EntryHeader(Entry{});
    // The file ends 20 bytes into the header, so the size field can be read but the rest of the
    // block cannot.
    Bytes cutInHeader(file.begin(), file.begin() + 20);
    Bytes tooSmall = EntryHeader(Entry{});
    // Bytes 5 and 6 hold the block size, low byte first. The fixed fields of a file header end at
    // 32 bytes: the 7-byte prefix and 25 bytes after it.
    tooSmall[5] = 20;  // the block size no longer covers the fixed fields
    tooSmall[6] = 0;
    // The flag promises a data length, but a block of 7 bytes has no room for those four bytes.
    Bytes unknownLong = Header(0x77, kLongBlock, Bytes{});
    for (const Bytes& block : {shortSize, cutInHeader, tooSmall, unknownLong}) {
        ArchiveReader reader;
        ASSERT_TRUE(OpenArchive(reader, Input(Archive({block}))));
        ClearReports();
        EXPECT_EQ(reader.ReadNextHeader(), 0u);
        EXPECT_TRUE(reader.headerBroken);
        EXPECT_EQ(ExitCode(), ExitCorrupt);
        EXPECT_EQ(ErrorLines(), std::vector<std::string>{"The file \"???\" header is corrupt"});
    }
}

// ---- Encrypted headers ----

Bytes EncryptedArchive(const char* password, bool reservedEnd = false) {
    Bytes a = MarkerBytes();
    // The main block stays in the clear, and its flag tells the reader that the headers after it
    // are encrypted.
    Append(a, MainBlockBytes(EncryptedHeaders, 36));
    Entry e;
    e.name = "secret.txt";
    e.data = FromString("hello");
    // An encrypted header has its own salt in front of it. The file's data is appended as it is,
    // so only the headers depend on the password.
    Append(a, EncryptedHeader(EntryHeader(e), password, Bytes{1, 1, 2, 3, 5, 8, 13, 21}, true));
    Append(a, e.data);
    if (reservedEnd) {
        // An end block with reserved space, its last stored bytes zeros: the second cipher
        // block then decrypts to noise and the CRC cannot match.
        Bytes end = Header(EndBlock, ReservedSpace, Bytes(13, 0));
        // The 20-byte header is padded to 32 and follows 8 bytes of salt, 40 stored bytes in all.
        // Zeroing the last 7 touches only the second cipher block, so the type, flags and size in
        // the first still decrypt correctly.
        Bytes stored = EncryptedHeader(end, password, Bytes{2, 2, 2, 2, 2, 2, 2, 2}, true);
        for (size_t i = stored.size() - 7; i < stored.size(); ++i) stored[i] = 0;
        Append(a, stored);
    } else {
        Append(a, EncryptedHeader(EndBlockBytes(), password, Bytes{3, 3, 3, 3, 3, 3, 3, 3}, true));
    }
    return a;
}

TEST_F(ReaderTest, EncryptedHeadersAskForThePasswordOnce) {
    ui.passwords.push_back("right");
    std::string path = Input(EncryptedArchive("right"));
    ArchiveReader reader;
    ASSERT_TRUE(OpenArchive(reader, path));
    EXPECT_TRUE(reader.headersEncrypted);
    // The question is already asked while opening, because the look-ahead for a comment has to
    // decrypt the first header.
    EXPECT_EQ(ui.questions, std::vector<std::string>{"password:" + path});
    ASSERT_GT(reader.ReadNextHeader(), 0u);
    EXPECT_STREQ(reader.fileHeader.name, "secret.txt");
    // The packed data follows the padded header.
    uint8_t data[5];
    // The 42-byte header is padded to 48 and preceded by 8 bytes of salt, so the data starts 56
    // bytes after the block. A position worked out from the unpadded size would miss it.
    ASSERT_EQ(reader.Read(data, 5), 5);
    EXPECT_EQ(0, std::memcmp(data, "hello", 5));
    reader.SkipToNextBlock();
    EXPECT_GT(reader.ReadNextHeader(), 0u);
    EXPECT_EQ(reader.currentType, EndBlock);
    // The end block has a different salt but uses the remembered password, so no second question
    // appears.
    EXPECT_EQ(ui.questions.size(), 1u);
    EXPECT_STREQ(reader.Password(), "right");
    EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(ReaderTest, WrongHeaderPasswordStopsReadingAndClosesTheArchive) {
    ui.passwords.push_back("wrong");
    std::string path = Input(EncryptedArchive("right"));
    ArchiveReader reader;
    // The main block is in the clear and was accepted, so opening returns true. The wrong password
    // shows up in the look-ahead, which closes the file, so a true result alone does not mean that
    // the archive can be read.
    EXPECT_TRUE(OpenArchive(reader, path));
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_TRUE(reader.headerBroken);
    EXPECT_EQ(ExitCode(), ExitCorrupt);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{"CRC failed in the encrypted file " + path +
                                                     " (wrong password ?)"});
    EXPECT_EQ(reader.ReadNextHeader(), 0u);
}

TEST_F(ReaderTest, ReservedSpaceEndBlockIsAcceptedDespiteItsCrc) {
    char password[kMaxPasswordLength + 1] = "right";
    ArchiveReader reader(password);
    ASSERT_TRUE(OpenArchive(reader, Input(EncryptedArchive("right", true))));
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_GT(reader.FindBlockOfType(EndBlock), 0u);
    EXPECT_EQ(reader.endHeader.blockFlags, ReservedSpace);
    EXPECT_FALSE(reader.headerBroken);
}

TEST_F(ReaderTest, CancelledHeaderPasswordEndsTheRun) {
    // No answer is queued for the password question, which counts as cancelling it. The run then
    // ends with code 255, and the child process keeps that from ending the tests.
    std::string path = Input(EncryptedArchive("right"));
    EXPECT_EXIT(
        {
            ArchiveReader reader;
            OpenArchive(reader, path);
        },
        ::testing::ExitedWithCode(255), "");
}

TEST_F(ReaderTest, EncryptedHeaderWithItsSaltCutShortEndsReading) {
    Bytes a = EncryptedArchive("right");
    Bytes main = MarkerBytes();
    Append(main, MainBlockBytes(EncryptedHeaders, 36));
    // The marker and main block are built again only for their length. The cut leaves 5 of the 8
    // salt bytes.
    a.resize(main.size() + 5);
    ui.passwords.push_back("right");
    ArchiveReader reader;
    ASSERT_TRUE(OpenArchive(reader, Input(a)));
    EXPECT_EQ(reader.ReadNextHeader(), 0u);
    // An answer was queued but never used: with an incomplete salt the reader stops before it asks
    // for a password.
    EXPECT_TRUE(ui.questions.empty());
    // Reading ends, and the archive is said to be cut short: a run that stops here has not
    // installed everything.
    EXPECT_EQ(ExitCode(), ExitWarning);
    ASSERT_FALSE(ui.lines.empty());
    EXPECT_EQ(ui.lines.back().text, "Unexpected end of archive");
}

}  // namespace
