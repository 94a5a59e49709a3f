#include "archive/comments.h"

#include <cstring>

#include "archive/reader_test_support.h"
#include "lz_encoder.h"
#include "platform/strings.h"

using namespace testarchive;

namespace {

class CommentTest : public ArchiveTest {
  protected:
    // Loads the comment of an archive made of the given blocks; `text` is what came out.
    bool Load(const std::vector<Bytes>& blocks, std::string* text, uint16_t mainFlags = 0,
              char* password = nullptr) {
        // With the default null password the reader has none, which the encrypted case in
        // RefusedComments depends on.
        ArchiveReader reader(password);
        if (!reader.OpenArchive(Write(Archive(blocks, mainFlags)).c_str(), nullptr)) return false;
        // Loading a comment must leave the reader where it stood, found or not, so the position is
        // taken here and compared after the call.
        int64_t position = reader.Tell();
        DynArray<uint8_t> bytes;
        bool found = LoadArchiveComment(reader, bytes);
        EXPECT_EQ(reader.Tell(), position);
        *text = std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
        return found;
    }
};

// The attributes are zero, which means the text is stored as plain bytes. Tests for wide text set
// kCommentUtf16 on the returned entry afterwards.
Entry Comment(const Bytes& data) {
    Entry e;
    e.type = SubBlock;
    e.name = "CMT";
    e.data = data;
    e.attributes = 0;
    return e;
}

Bytes Utf16(const std::u16string& s) {
    Bytes b;
    for (char16_t c : s) Put16(b, c);
    return b;
}

TEST_F(CommentTest, CommentTexts) {
    // The text has 22 characters, so 44 bytes, and the extra byte makes 45. The CRC is taken again
    // over all 45, so the data check passes and only the conversion drops the last byte.
    Entry odd = Comment(Utf16(u"Path=C:\\Apps\r\nSilent=1"));
    odd.data.push_back(0x41);  // an odd final byte is no character
    odd.dataCrc = Crc32(odd.data.data(), odd.data.size());
    odd.attributes = kCommentUtf16;
    Entry oem = Comment(FromString("Title=\x82t\x82"));  // stored bytes are not converted
    struct Case {
        const char* what;
        Entry entry;
        std::string text;
    } cases[] = {
        {"plain", Comment(FromString(";Setup script\nSetup=setup.exe\n")),
         ";Setup script\nSetup=setup.exe\n"},
        {"utf16", odd, "Path=C:\\Apps\r\nSilent=1"},
        {"as stored", oem, "Title=\x82t\x82"},
    };
    for (const Case& c : cases) {
        std::string text;
        // A file entry follows the comment, so the loader has to stop at the subblock's own data
        // and not run into the next block.
        EXPECT_TRUE(Load({EntryBytes(c.entry), EntryBytes(Entry{}), EndBlockBytes()}, &text))
            << c.what;
        EXPECT_EQ(text, c.text) << c.what;
    }
    EXPECT_TRUE(ErrorLines().empty());
    EXPECT_EQ(ExitCode(), ExitSuccess);
}

#ifndef _WIN32
// The expected bytes are UTF-8: U+00FC becomes C3 BC and U+65E5 becomes E6 97 A5.
TEST_F(CommentTest, Utf16CommentBecomesNarrowText) {
    Entry e = Comment(Utf16(u"Title=Gr\u00FC\u00DFe \u65E5\u672C"));
    e.attributes = kCommentUtf16;
    std::string text;
    EXPECT_TRUE(Load({EntryBytes(e), EndBlockBytes()}, &text));
    // The literal is split before the letter e, which is a hexadecimal digit and would otherwise
    // be read as part of the \x9F escape.
    EXPECT_EQ(text,
              "Title=Gr\xC3\xBC\xC3\x9F"
              "e \xE6\x97\xA5\xE6\x9C\xAC");
}
#endif

TEST_F(CommentTest, StoredAndCompressedCommentsGiveTheSameText) {
    std::string script;
    // Forty nearly equal lines give the encoder repeats to work with.
    for (int i = 0; i < 40; ++i) script += "Shortcut=D, \"app" + std::to_string(i) + ".exe\"\n";
    Bytes plain = FromString(script);
    LzEncoder encoder;
    Entry packed = Comment(encoder.EncodeFile(plain.data(), plain.size(), false, false));
    packed.method = kMethodNormal;
    // Size and CRC describe the text after unpacking, not the compressed bytes.
    packed.unpackedSize = plain.size();
    packed.dataCrc = Crc32(plain.data(), plain.size());
    // If the data did not shrink, packed and unpacked sizes could coincide and a mix-up of the two
    // would go unnoticed.
    ASSERT_LT(packed.data.size(), plain.size());
    for (const Entry& e : {Comment(plain), packed}) {
        std::string text;
        EXPECT_TRUE(Load({EntryBytes(e), EndBlockBytes()}, &text));
        EXPECT_EQ(text, script);
    }
    EXPECT_EQ(ExitCode(), ExitSuccess);
}

// Having no comment is an ordinary result: the load returns false, yet no error line appears and
// no exit code is recorded.
TEST_F(CommentTest, NoCommentCases) {
    Entry empty = Comment({});
    // One byte is half a UTF-16 character, so the converted text is empty and counts as no
    // comment.
    Entry emptyUtf16 = Comment(Bytes{0x41});
    emptyUtf16.attributes = kCommentUtf16;
    Entry named = Comment(FromString("text"));
    // The name has to match as a whole; beginning with CMT is not enough.
    named.name = "CMTX";
    // Here the comment has a block type of its own, announced by the OldComment flag in the main
    // header, and it is not returned.
    Bytes oldComment = Header(CommentBlock, 0, Pattern(10));
    struct Case {
        const char* what;
        std::vector<Bytes> blocks;
        uint16_t mainFlags;
    } cases[] = {
        {"none", {EntryBytes(Entry{}), EndBlockBytes()}, 0},
        {"empty", {EntryBytes(empty), EndBlockBytes()}, 0},
        {"one odd byte of UTF-16", {EntryBytes(emptyUtf16), EndBlockBytes()}, 0},
        {"other name", {EntryBytes(named), EndBlockBytes()}, 0},
        {"older layout", {oldComment, EndBlockBytes()}, OldComment},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_FALSE(Load(c.blocks, &text, c.mainFlags)) << c.what;
        EXPECT_EQ(text, "") << c.what;
    }
    EXPECT_TRUE(ErrorLines().empty());
    EXPECT_EQ(ExitCode(), ExitSuccess);
}

// Subblocks that are refused: the recorded code tells damage (3) from what this program
// cannot read (nothing recorded).
TEST_F(CommentTest, RefusedComments) {
    Entry damaged = Comment(FromString("Setup=x.exe"));
    damaged.dataCrc = 0x1234;
    Entry newMethod = Comment(FromString("Setup=x.exe"));
    newMethod.method = 0x36;
    Entry newVersion = Comment(FromString("Setup=x.exe"));
    newVersion.version = 37;
    // These 40 bytes are a pattern, not encoder output, and claim to unpack to 100. Whatever the
    // decoder makes of them has to fail the CRC, which counts as damage.
    Entry packed = Comment(Pattern(40));
    packed.method = kMethodNormal;
    packed.unpackedSize = 100;
    packed.dataCrc = 0x55AA55AA;
    Entry locked = Comment(FromString("Setup=x.exe"));
    locked.flags = EncryptedFile;
    Entry nothingUnpacked = Comment(FromString("Setup=x.exe"));
    // The CRC of no bytes is 0, so the check itself agrees; the result is no comment, not damage.
    nothingUnpacked.unpackedSize = 0;
    nothingUnpacked.dataCrc = 0;
    struct Case {
        const char* what;
        Entry entry;
        int code;
    } cases[] = {
        {"damaged data", damaged, ExitCorrupt},
        {"method 0x36", newMethod, ExitSuccess},
        {"version 37", newVersion, ExitSuccess},
        {"compressed data that does not decode to its CRC", packed, ExitCorrupt},
        {"encrypted without a password", locked, ExitSuccess},
        {"packed bytes that unpack to nothing", nothingUnpacked, ExitSuccess},
    };
    for (const Case& c : cases) {
        // Without the reset, the ExitCorrupt of the first case would still be recorded when the
        // next one expects ExitSuccess.
        ResetRunState();
        // Load leaves the string alone if the archive does not open, so "unchanged" would survive
        // and tell that failure from a refused comment.
        std::string text = "unchanged";
        EXPECT_FALSE(Load({EntryBytes(c.entry), EndBlockBytes()}, &text)) << c.what;
        EXPECT_EQ(text, "") << c.what;
        EXPECT_EQ(ExitCode(), c.code) << c.what;
        EXPECT_TRUE(ui.questions.empty()) << c.what;
    }
    // The messages of these cases have no text: nothing shows.
    EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(CommentTest, EncryptedCommentIsReadWithThePassword) {
    Bytes salt{7, 7, 7, 7, 1, 2, 3, 4};
    Bytes plain = FromString("Setup=install.exe\nSilent=1\n");
    Entry e = Comment(EncryptedData(plain, "pw", salt, true));
    e.flags = EncryptedFile;
    e.salt = salt;
    e.version = 36;
    e.unpackedSize = plain.size();
    e.dataCrc = Crc32(plain.data(), plain.size());
    char password[kMaxPasswordLength + 1] = "pw";
    std::string text;
    EXPECT_TRUE(Load({EntryBytes(e), EndBlockBytes()}, &text, 0, password));
    EXPECT_EQ(text, ToString(plain));

    CopyString(password, "wrong");
    EXPECT_FALSE(Load({EntryBytes(e), EndBlockBytes()}, &text, 0, password));
    EXPECT_EQ(ExitCode(), ExitCorrupt);
}

// Data of a subblock whose header failed its check is not read.
TEST_F(CommentTest, SubblockWithADamagedHeaderIsRefused) {
    Entry e = Comment(FromString("data"));
    e.name = "ACL";
    e.breakCrc = true;
    ArchiveReader reader;
    ASSERT_TRUE(
        reader.OpenArchive(Write(Archive({EntryBytes(e), EndBlockBytes()})).c_str(), nullptr));
    // Opening already looked at the broken block and reported it. The reports are cleared here and
    // the exit code once more after ReadNextHeader, so the code checked below comes from
    // ReadSubblockData alone.
    ClearReports();
    ASSERT_GT(reader.ReadNextHeader(), 0u);
    ASSERT_EQ(reader.currentType, SubBlock);
    Errors().ClearExitCode();
    DynArray<uint8_t> out;
    EXPECT_FALSE(ReadSubblockData(reader, &out, nullptr));
    EXPECT_EQ(ExitCode(), ExitCorrupt);
    EXPECT_EQ(out.Size(), 0u);
}

// Times in a subblock header are not read past its data.
TEST_F(CommentTest, SubblockWithTimesIsStillSound) {
    Entry e = Comment(FromString("Setup=a"));
    e.extTimes = Bytes{0x00, 0xF0, 1, 2, 3};
    std::string text;
    EXPECT_TRUE(Load({EntryBytes(e), EndBlockBytes()}, &text));
    EXPECT_EQ(text, "Setup=a");
    EXPECT_EQ(ExitCode(), ExitSuccess);
}

TEST_F(CommentTest, SubblockDataIntoAFile) {
    Entry e = Comment(Pattern(70000));
    e.name = "STM";
    ArchiveReader reader;
    ASSERT_TRUE(
        reader.OpenArchive(Write(Archive({EntryBytes(e), EndBlockBytes()})).c_str(), nullptr));
    // The search leaves the reader at the subblock, which is where ReadSubblockData expects it.
    // The null memory argument then sends the data to the file.
    ASSERT_GT(reader.FindSubblockNamed("STM"), 0u);
    std::string path = dir / "stream.bin";
    FileHandle out;
    ASSERT_TRUE(out.Create(path.c_str(), nullptr));
    EXPECT_TRUE(ReadSubblockData(reader, nullptr, &out));
    out.Close();
    EXPECT_EQ(ReadWholeFile(path), ToString(e.data));
    // Header data of a subblock (between its name and salt) is kept too.
    Entry carrying = Comment({});
    carrying.name = "XYZ";
    carrying.headerData = Bytes{1, 2, 3};
    // The first reader still has a.zub open, so the second archive gets a name of its own.
    ArchiveReader second;
    ASSERT_TRUE(second.OpenArchive(
        Write(Archive({EntryBytes(carrying), EndBlockBytes()}), "b.zub").c_str(), nullptr));
    ASSERT_GT(second.FindSubblockNamed("XYZ"), 0u);
    ASSERT_EQ(second.subHeader.subblockData.Size(), 3u);
    EXPECT_EQ(second.subHeader.subblockData[2], 3);
}

}  // namespace
