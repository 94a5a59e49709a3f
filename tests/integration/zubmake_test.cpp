// zubmake as users run it: the built program on small folders, its output checked byte by
// byte and read back through the installer's own reader and data pipe.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "archive/archive_builder.h"
#include "archive/archive_reader.h"
#include "archive/comments.h"
#include "archive/data_pipe.h"
#include "archive/volumes.h"
#include "check_record.h"
#include "common/crc32.h"
#include "crypt/key_derivation.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "test_support.h"
#include "zubmake_runner.h"

namespace fs = std::filesystem;

namespace {

using RunResult = ZubmakeRun;

// Writes through the path itself, so that names outside the code page work on Windows too.
void WritePath(const fs::path& path, const std::string& data) {
    // Binary mode keeps the bytes as given: in text mode Windows would turn each "\n" into "\r\n"
    // and the sizes and CRCs the tests compare would no longer fit.
    std::ofstream out(path, std::ios::binary);
    out << data;
}

// Reads `size` bytes, at most 4, as a little-endian number by going from the last byte down to the
// first. The bytes 0D 00 give 0 << 8 | 0x0D = 13. The cast to uint8_t matters where char is
// signed, since a byte such as 0x80 would otherwise spread its sign over the upper bits. The
// caller keeps `at + size` inside the string; the index is not checked.
uint32_t Le(const std::string& b, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(b[at + i]);
    return value;
}

// One block as Walk cuts it out of the file. `header` holds the whole header from its CRC on, so
// the offsets used with Le count from the block's first byte: CRC at 0, type at 2, flags at 3,
// header size at 5. `packed` stays 0 and `data` empty for types other than FileBlock and SubBlock.
struct Block {
    // Counted from the start of the file, so a stub or message table before the marker is
    // included.
    size_t offset;
    uint8_t type;
    uint16_t flags;
    std::string header;
    uint64_t packed;
    std::string data;
};

// The blocks of an archive without encrypted headers, from the marker at `start` on.
std::vector<Block> Walk(const std::string& file, size_t start) {
    std::vector<Block> blocks;
    // The explicit length 7 is needed on both sides: the marker ends in a zero byte, which a plain
    // C string would drop.
    EXPECT_EQ(file.compare(start, 7, std::string("Zub!\x1A\x07\x00", 7)), 0);
    size_t at = start + 7;
    // The main block: checked here, not returned.
    EXPECT_EQ(file[at + 2], MainBlock);
    // The header CRC is the low 16 bits of a CRC-32 over the header without its own first two
    // bytes. With a 13-byte main block that is 11 bytes, starting at the type.
    size_t mainSize = Le(file, at + 5, 2);
    EXPECT_EQ(Le(file, at, 2), Crc32(file.data() + at + 2, mainSize - 2) & 0xFFFF);
    at += mainSize;
    // Seven bytes are the least a block header has: CRC, type, flags and size. A shorter remainder
    // ends the loop and is then reported by the check after it, because `at` has not reached the
    // end of the file.
    while (at + 7 <= file.size()) {
        Block block{at,
                    static_cast<uint8_t>(file[at + 2]),
                    static_cast<uint16_t>(Le(file, at + 3, 2)),
                    file.substr(at, Le(file, at + 5, 2)),
                    0,
                    ""};
        EXPECT_EQ(Le(block.header, 0, 2),
                  Crc32(block.header.data() + 2, block.header.size() - 2) & 0xFFFF)
            << "header CRC of the block at " << at;
        // Only these two types carry a packed size, and so data after the header. With LargeSizes
        // its upper half lies at offset 32; that half is widened to 64 bits before the shift, as a
        // 32-bit value cannot be shifted by 32.
        if (block.type == FileBlock || block.type == SubBlock) {
            block.packed = Le(block.header, 7, 4);
            if (block.flags & LargeSizes) block.packed |= uint64_t{Le(block.header, 32, 4)} << 32;
        }
        // If the file is shorter than `packed` promises, substr returns what is there while `at`
        // still moves by the full size. It then lies past the end of the file, and the final
        // comparison fails.
        block.data = file.substr(at + block.header.size(), block.packed);
        at += block.header.size() + block.packed;
        blocks.push_back(block);
        // Stops at the first end block even if bytes follow, which is what lets the check below
        // notice them.
        if (block.type == EndBlock) break;
    }
    EXPECT_EQ(at, file.size()) << "bytes after the end block";
    return blocks;
}

// The name's length is at offset 26 and the name itself at 32. This holds only for blocks without
// LargeSizes, since Walk finds the upper size half at that same offset 32.
std::string Name(const Block& block) {
    return block.header.substr(32, Le(block.header, 26, 2));
}

// Fixture for tests that run the built zubmake on files below a temporary folder and then look at
// the result in two ways: Walk takes the raw bytes apart independently of the installer's code,
// while ReadBack goes through the installer's own reader. Make starts the program, and its
// stdout.txt and stderr.txt land in `dir`, each run replacing those of the run before.
class ZubmakeTest : public RunStateTest {
  protected:
    TempDir dir;
    // Must stay below `dir`: members are initialised in the order of their declaration, and this
    // one is built from `dir`.
    std::string in = dir / "in";

    void SetUp() override {
        RunStateTest::SetUp();
        fs::create_directories(in);
    }
    void TearDown() override {
        // ReadBack decrypts inside the test process itself, so the key cache would otherwise live
        // on into the next test.
        ResetKeyCache();
        RunStateTest::TearDown();
    }

    // These tests read the entries' data as stored; the methods have tests of their own.
    RunResult Make(std::vector<std::string> args, const std::string& env = "") {
        // Only the separate form "--method" is recognised, as a whole argument. A test that writes
        // "--method=best" would get "--method store" put in front of it as well.
        bool chosen = std::find(args.begin(), args.end(), "--method") != args.end();
        // The commands are recognised by the first argument only, so a caller adding options to
        // "test" or "list" has to put them after it. {"list", file} is passed on as it is; {"-o",
        // out, in} becomes {"--method", "store", "-o", out, in}. An empty list is passed on empty.
        bool creating = !args.empty() && args[0] != "list" && args[0] != "messages" &&
                        args[0] != "test" && args[0] != "extract" && args[0] != "--help" &&
                        args[0] != "--version";
        if (creating && !chosen) args.insert(args.begin(), {"--method", "store"});
        return RunZubmake(dir, args, env);
    }

    // What ReadBack keeps of an entry. The values are copies, because the reader overwrites its
    // one file header with each block it reads. `attributes` and `host` are the stored values, not
    // translated for the system the test runs on.
    struct Entry {
        std::string data;
        bool folder;
        uint32_t attributes;
        TimeStamp modified;
        uint8_t host;
    };

    // Every entry of an archive (set), its data read through the installer's data pipe.
    std::map<std::u16string, Entry> ReadBack(const std::string& archive,
                                             const char* password = "") {
        std::map<std::u16string, Entry> entries;
        ArchiveReader reader;
        // Set before the archive is opened, since with encrypted headers the reader needs the
        // password for the very first blocks.
        std::strcpy(reader.Password(), password);
        // EXPECT and not ASSERT: googletest's ASSERT macros return without a value and so cannot
        // stand in a function that returns a map.
        EXPECT_TRUE(reader.OpenArchive(archive.c_str(), nullptr));
        DataPipe pipe;
        // True when the next block's header is already in the reader. Opening the next volume
        // leaves it in that state; calling ReadNextHeader again would step over the first block of
        // the new volume.
        bool blockRead = false;
        for (;;) {
            if (!blockRead && reader.ReadNextHeader() == 0) break;
            blockRead = false;
            if (reader.currentType == EndBlock) {
                // An end block without the NextVolume flag closes the whole set. With the flag,
                // reading goes on in the next volume; if that one cannot be opened, the loop ends
                // with the entries found so far and the caller's comparisons show what is missing.
                if ((reader.endHeader.blockFlags & ::NextVolume) == 0) break;
                if (!OpenNextVolume(reader, 'X')) break;
                blockRead = true;
                continue;
            }
            if (reader.currentType != FileBlock) {
                reader.SkipToNextBlock();
                continue;
            }
            // A reference to the reader's own header and not a copy, so its fields may change
            // while the data is read across volumes. Name, attributes and time are therefore taken
            // before the pipe runs.
            FileHeader& h = reader.fileHeader;
            // Without a wide name each byte is widened by itself, which is right for ASCII only.
            // Names beyond ASCII must come through wideName.
            std::u16string name = h.wideName[0]
                                      ? std::u16string(h.wideName)
                                      : std::u16string(h.name, h.name + std::strlen(h.name));
            Entry entry{"", reader.IsDirectoryEntry(), h.storedAttributes, h.modTime, h.hostSystem};
            // The pipe writes straight into the string's buffer, so the string gets its full size
            // first and must not be resized or moved until the copy is done. Only then does the
            // entry go into the map.
            entry.data.resize(static_cast<size_t>(h.fullUnpackedSize));
            pipe.Reset();
            // Version 0 stands for an entry that is not encrypted, and the salt is null unless the
            // header says it has one. The pipe is shared by all entries, so this is set anew for
            // each; otherwise one file's decryption would carry over to the next.
            pipe.SetDecryption(h.HasFlag(EncryptedFile) ? h.versionNeeded : 0, password,
                               h.HasFlag(HasSalt) ? h.salt : nullptr, h.versionNeeded >= 36);
            pipe.SetPackedSize(h.fullPackedSize);
            pipe.SetFiles(&reader, nullptr);
            pipe.SetMemoryOutput(reinterpret_cast<uint8_t*>(entry.data.data()),
                                 static_cast<uint32_t>(entry.data.size()));
            // Set from the first part's header. It lets the copy go on past the end of this
            // volume, so that a split file arrives as one entry with its full size.
            pipe.continuesInNextVolume = h.HasFlag(SplitAfter);
            pipe.showProgress = false;
            // Copies stored data and unpacks nothing. This is why Make asks for "store" unless a
            // test chooses a method; archives packed by other methods are read back with zubmake's
            // own test and extract or by running an installer.
            pipe.CopyStored(h.fullUnpackedSize);
            // The pipe keeps the running CRC uninverted, hence the `~`. The expected value is read
            // after the copy on purpose: for a split file the reader then holds the last part's
            // header, and only that part's CRC covers the whole file.
            EXPECT_EQ(~pipe.outputCrc, reader.fileHeader.dataCrc) << "data CRC";
            entries[name] = entry;
            reader.SkipToNextBlock();
        }
        // The reader reports trouble through the collected lines and not only through return
        // values. An emphasised line fails the test even when the data came out right.
        for (const auto& line : ui.lines)
            if (line.emphasised) ADD_FAILURE() << "reader reported: " << line.text;
        return entries;
    }
};

}  // namespace

TEST_F(ZubmakeTest, TinyArchiveByteByByte) {
    WriteWholeFile(dir / "in/a.txt", "hello\n");
    std::string out = dir / "t.zub";
    // The time is given on the command line so that the header's time field can be compared with a
    // fixed number. Its second, 6, is even, so the two-second steps of that field hold it exactly
    // and the header needs no further time field.
    ASSERT_EQ(Make({"--mtime", "2021-02-03T04:05:06", "-o", out, dir / "in/a.txt"}).exitCode, 0);
    std::string file = ReadWholeFile(out);
    // The marker takes bytes 0 to 6 and the main block the 13 bytes after it. Its first two bytes
    // are the CRC, which Walk checks, so the comparison starts at the type.
    std::string main = file.substr(7, 13);
    EXPECT_EQ(main.substr(2), std::string("\x73\x00\x00\x0D\x00\0\0\0\0\0\0", 11));
    auto blocks = Walk(file, 0);
    ASSERT_EQ(blocks.size(), 2u);
    const std::string& h = blocks[0].header;
    EXPECT_EQ(blocks[0].type, FileBlock);
    EXPECT_EQ(blocks[0].flags, 0);
    // 32 fixed bytes plus the 5 of "a.txt": nothing optional is added to the header of a plain
    // small file.
    EXPECT_EQ(h.size(), 37u);
    EXPECT_EQ(Le(h, 7, 4), 6u);
    EXPECT_EQ(Le(h, 11, 4), 6u);
#ifdef _WIN32
    EXPECT_EQ(h[15], 0);
    EXPECT_EQ(Le(h, 28, 4) & 0x10, 0u);
#else
    EXPECT_EQ(h[15], 3);
    EXPECT_EQ(Le(h, 28, 4),
              fs::status(dir / "in/a.txt").permissions() == fs::perms::none
                  ? 0u
                  : (0100000u | static_cast<uint32_t>(fs::status(dir / "in/a.txt").permissions())));
#endif
    EXPECT_EQ(Le(h, 16, 4), 0x363A3020u);  // CRC-32 of "hello\n"
    // The packed DOS time: years since 1980 (2021 gives 41), month, day, hour, minute, and the
    // seconds halved (6 gives 3), each shifted to its place in 32 bits.
    EXPECT_EQ(Le(h, 20, 4), (41u << 25) | (2u << 21) | (3u << 16) | (4u << 11) | (5u << 5) | 3u);
    EXPECT_EQ(h[24], 29);
    EXPECT_EQ(h[25], 0x30);
    EXPECT_EQ(Name(blocks[0]), "a.txt");
    EXPECT_EQ(blocks[0].data, "hello\n");
    EXPECT_EQ(blocks[1].type, EndBlock);
    // Seven bytes are the bare header. A volume's end block is longer, as it also carries the
    // volume number.
    EXPECT_EQ(blocks[1].header.size(), 7u);
}

TEST_F(ZubmakeTest, FoldersNamesTimesReadBackByTheInstaller) {
    fs::create_directories(fs::path(in) / "sub" / "deeper");
    fs::create_directories(fs::path(in) / u8"Привет");
    WriteWholeFile(dir / "in/one.txt", "one");
    WritePath(fs::path(in) / u8"Привет" / u8"日本語.txt", "unicode");
    WriteWholeFile(dir / "in/empty", "");
    std::string big(200000, 'z');
    WriteWholeFile((fs::path(in) / "sub" / "deeper" / "big.bin").string(), big);
    // A time with an odd second and a fraction needs the extended time field.
    auto when = fs::last_write_time(dir / "in/one.txt");
    when += std::chrono::seconds(1) + std::chrono::microseconds(123456);
    fs::last_write_time(dir / "in/one.txt", when);
    for (const char* form : {"--times=m", "--utf8-names"}) {
        std::string out = dir / "n.zub";
        // The "/." after the folder leaves its own name out, so the entries are "one.txt" and
        // "sub". Tests that pass `dir / "in"` get "in\one.txt" instead. Both rounds write to the
        // same path, the second replacing the first.
        ASSERT_EQ(Make({form, "-o", out, dir / "in/."}).exitCode, 0) << form;
        auto entries = ReadBack(out);
        std::vector<std::u16string> names;
        for (const auto& [name, entry] : entries) names.push_back(name);
        // The map sorts the names by UTF-16 unit, so this list says which entries exist but not
        // their order in the archive. Folders count as entries of their own, and the separator is
        // a backslash on Linux too.
        EXPECT_EQ(names, (std::vector<std::u16string>{u"empty", u"one.txt", u"sub", u"sub\\deeper",
                                                      u"sub\\deeper\\big.bin", u"Привет",
                                                      u"Привет\\日本語.txt"}));
        EXPECT_EQ(entries[u"sub\\deeper\\big.bin"].data, big);
        EXPECT_EQ(entries[u"Привет\\日本語.txt"].data, "unicode");
        EXPECT_TRUE(entries[u"sub"].folder);
        EXPECT_FALSE(entries[u"empty"].folder);
        // The time as the installer's own file layer sees it, to the 100-ns unit.
        DirEntry onDisk;
        ASSERT_TRUE(LookUp((dir / "in/one.txt").c_str(), nullptr, &onDisk));
        TimeStamp expected = onDisk.mtime;
#ifndef _WIN32
        // Under wine the time set above keeps no fraction; natively it must have one.
        EXPECT_NE(expected.fraction, 0);
#endif
        EXPECT_TRUE(SameAs(entries[u"one.txt"].modified, expected))
            << entries[u"one.txt"].modified.second << "." << entries[u"one.txt"].modified.fraction;
#ifndef _WIN32
        EXPECT_EQ(entries[u"sub"].host, 3);
        // The mask 0170000 picks the file type out of a Unix mode, and 0040000 is a folder. The
        // permission bits are left out, as they depend on the umask of whoever runs the test.
        EXPECT_EQ(entries[u"sub"].attributes & 0170000u, 0040000u);
#endif
    }
}

TEST_F(ZubmakeTest, InstallerCarriesStubAndMessageTable) {
    // Any bytes will do as a stub as long as the text "zubsfx stub" is among them; without it
    // zubmake refuses the file, as InstallerPrefixMistakesAreRefused shows.
    std::string stub = "MZ fake stub program\x01\x02 zubsfx stub 1.0";
    WriteWholeFile(dir / "stub.bin", stub);
    std::string table = "***messages***\n664abaa4=\"Fehler\"\n";
    WriteWholeFile(dir / "table.txt", table);
    WriteWholeFile(dir / "script.txt", "Title=Setup\n");
    WriteWholeFile(dir / "in/f", "data");
    std::string out = dir / "setup.exe";
    ASSERT_EQ(Make({"--sfx", dir / "stub.bin", "--messages", dir / "table.txt", "--script",
                    dir / "script.txt", "-o", out, dir / "in"})
                  .exitCode,
              0);
    // The order in an installer is stub, message table, one zero byte, archive. The zero byte ends
    // the table, hence the `+ 1` in each offset here. The installer's reader must arrive at the
    // same start, which it reports as stubSize.
    std::string file = ReadWholeFile(out);
    EXPECT_EQ(file.substr(0, stub.size()), stub);
    EXPECT_EQ(file.substr(stub.size(), table.size() + 1), table + std::string(1, '\0'));
    auto blocks = Walk(file, stub.size() + table.size() + 1);
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].type, SubBlock);
    EXPECT_EQ(Name(blocks[0]), "CMT");
    EXPECT_EQ(blocks[0].data, "Title=Setup\n");
#ifndef _WIN32
    EXPECT_NE(fs::status(out).permissions() & fs::perms::owner_exec, fs::perms::none);
#endif
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(out.c_str(), nullptr));
    EXPECT_EQ(reader.stubSize, static_cast<int64_t>(stub.size() + table.size() + 1));
    DynArray<uint8_t> comment;
    ASSERT_TRUE(LoadArchiveComment(reader, comment));
    EXPECT_EQ(std::string(comment.Data(), comment.Data() + comment.Size()), "Title=Setup\n");

    // A UTF-16 comment carries its flag and reads back as the same text.
    ASSERT_EQ(
        Make({"--script", dir / "script.txt", "--script-utf16", "-o", dir / "u.zub", dir / "in"})
            .exitCode,
        0);
    auto utf16 = Walk(ReadWholeFile(dir / "u.zub"), 0);
    // For the script's subblock the field at offset 28 is used as a flag, where a file has its
    // attributes: 1 marks UTF-16. The 12 characters of the script make 24 bytes with no byte order
    // mark before them, and reading needs the flag to tell the two forms apart.
    EXPECT_EQ(Le(utf16[0].header, 28, 4), 1u);
    EXPECT_EQ(utf16[0].data, std::string("T\0i\0t\0l\0e\0=\0S\0e\0t\0u\0p\0\n\0", 24));
}

// The Windows installer reads a narrow script and its table in the system's code page, the
// Linux one reads UTF-8: zubmake stores what each stub can read.
TEST_F(ZubmakeTest, ScriptsAndTablesBeyondAsciiFollowTheStub) {
    WriteWholeFile(dir / "in/f", "data");
    WriteWholeFile(dir / "windows.bin", "MZ fake stub program, zubsfx stub 1.0");
    WriteWholeFile(dir / "linux.bin",
                   "\x7F"
                   "ELF fake stub program, zubsfx stub 1.0");
    const std::string german =
        "Title=Gr\xC3\xBC\xC3\x9F"
        "e\n";  // Grüße
    const std::string latin1 =
        "Title=Gr\xFC\xDF"
        "e\n";  // already in a code page
    WriteWholeFile(dir / "german.txt", german);
    WriteWholeFile(dir / "bom.txt", "\xEF\xBB\xBF" + german);
    WriteWholeFile(dir / "latin1.txt", latin1);
    WriteWholeFile(dir / "ascii.txt", "Title=Setup\r\n");
    const std::string wide("T\0i\0t\0l\0e\0=\0G\0r\0\xFC\0\xDF\0e\0\n\0", 24);
    struct Case {
        const char* stub;
        const char* script;
        std::vector<std::string> options;
        uint32_t flags;
        std::string stored;
    } cases[] = {
        {"windows.bin", "german.txt", {}, 1, wide},
        {"windows.bin", "bom.txt", {}, 1, wide},
        {"windows.bin", "ascii.txt", {}, 0, "Title=Setup\r\n"},
        {"windows.bin", "latin1.txt", {}, 0, latin1},
        {"linux.bin", "german.txt", {}, 0, german},
        {"linux.bin", "german.txt", {"--script-utf16"}, 1, wide},
        {"", "german.txt", {}, 0, german},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stub) + " " + c.script);
        std::vector<std::string> args = {"--script", dir / c.script, "-o", dir / "out.exe",
                                         dir / "in"};
        if (c.stub[0] != 0) args.insert(args.begin(), {"--sfx", dir / c.stub});
        args.insert(args.begin(), c.options.begin(), c.options.end());
        RunResult made = Make(args);
        ASSERT_EQ(made.exitCode, 0) << made.errors;
        std::string file = ReadWholeFile(dir / "out.exe");
        auto blocks = Walk(file, file.find("Zub!"));
        ASSERT_FALSE(blocks.empty());
        EXPECT_EQ(Name(blocks[0]), "CMT");
        EXPECT_EQ(Le(blocks[0].header, 28, 4), c.flags);
        EXPECT_EQ(blocks[0].data, c.stored);
    }

    // A UTF-8 table goes into a Windows installer in the code page chosen (1252 unless
    // told), into the Linux one as it is.
    const std::string table =
        "***messages***\n664abaa4=\"Gr\xC3\xB6\xC3\x9F"
        "e\"\n";
    const std::string russian =
        "***messages***\n664abaa4=\"\xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0\"\n";
    WriteWholeFile(dir / "table.txt", table);
    WriteWholeFile(dir / "russian.txt", russian);
    struct TableCase {
        const char* stub;
        const char* table;
        std::vector<std::string> options;
        std::string stored;
    } tables[] = {
        {"windows.bin",
         "table.txt",
         {},
         "***messages***\n664abaa4=\"Gr\xF6\xDF"
         "e\"\n"},
        {"windows.bin",
         "russian.txt",
         {"--code-page", "1251"},
         "***messages***\n664abaa4=\"\xCE\xF8\xE8\xE1\xEA\xE0\"\n"},
        {"linux.bin", "russian.txt", {}, russian},
    };
    for (const auto& c : tables) {
        SCOPED_TRACE(std::string(c.stub) + " " + c.table);
        std::vector<std::string> args = {"--sfx", dir / c.stub,    "--messages", dir / c.table,
                                         "-o",    dir / "out.exe", dir / "in"};
        args.insert(args.begin(), c.options.begin(), c.options.end());
        RunResult made = Make(args);
        ASSERT_EQ(made.exitCode, 0) << made.errors;
        std::string file = ReadWholeFile(dir / "out.exe");
        size_t at = file.find("***messages");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(file.substr(at, file.find('\0', at) - at), c.stored);
    }
    // What the code page lacks is named with its text; nothing is written.
    fs::remove(dir / "out.exe");
    RunResult lacking = Make({"--sfx", dir / "windows.bin", "--messages", dir / "russian.txt", "-o",
                              dir / "out.exe", dir / "in"});
    EXPECT_EQ(lacking.exitCode, 1);
    EXPECT_NE(lacking.errors.find("code page 1252 lacks"), std::string::npos) << lacking.errors;
    EXPECT_NE(lacking.errors.find("russian.txt:2: message 126 (\"Error\"): \xD0\x9E"),
              std::string::npos)
        << lacking.errors;
    EXPECT_FALSE(fs::exists(dir / "out.exe"));
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--code-page", "437"},
          std::vector<std::string>{"--code-page", "1252", "--sfx", dir / "windows.bin"}}) {
        std::vector<std::string> args = wrong;
        args.insert(args.end(), {"-o", dir / "out.exe", dir / "in"});
        RunResult refused = Make(args);
        EXPECT_EQ(refused.exitCode, 2) << wrong[1];
        EXPECT_NE(refused.errors.find("--code-page"), std::string::npos) << refused.errors;
    }
}

TEST_F(ZubmakeTest, InstallerPrefixMistakesAreRefused) {
    WriteWholeFile(dir / "in/f", "data");
    WriteWholeFile(dir / "good.txt", "***messages***\n");
    WriteWholeFile(dir / "stub.bin", "MZ stub, zubsfx stub 1.0");
    // Six bytes, one fewer than the marker. The file also lacks the stub's text, yet the expected
    // answer is "too short" with exit code 1, so the length has to be checked before the text,
    // whose absence gives 2.
    WriteWholeFile(dir / "short.bin", "MZstub");
    // Both this string and the one for zero.txt hold a zero byte, so their lengths are given: 33
    // and 17 count every character written. Without them the string would end at the zero byte and
    // the case would test something else.
    WriteWholeFile(dir / "marked.bin",
                   std::string("MZ Zub!\x1A\x07\x00 inside zubsfx stub 1.0", 33));
    WriteWholeFile(dir / "plain.txt", "664abaa4=\"Fehler\"\n");
    WriteWholeFile(dir / "zero.txt", std::string("***messages***\n\0x", 17));
    struct Case {
        std::string stub, table, says;
    } cases[] = {
        {dir / "marked.bin", "", "archive marker"},
        {dir / "stub.bin", dir / "plain.txt", "must begin with ***messages**"},
        {dir / "stub.bin", dir / "zero.txt", "zero byte"},
        {dir / "missing.bin", "", "cannot open"},
        // Shorter than the marker: the installer's scan starts after its first 7 bytes.
        {dir / "short.bin", "", "too short"},
    };
    // Each case must fail with its own message and leave no output behind. The cases share one
    // output name, so a file left by any of them is noticed at once.
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--sfx", c.stub, "-o", dir / "x.exe", dir / "in"};
        if (!c.table.empty()) args.insert(args.begin(), {"--messages", c.table});
        RunResult result = Make(args);
        EXPECT_EQ(result.exitCode, 1) << c.says;
        EXPECT_NE(result.errors.find(c.says), std::string::npos) << result.errors;
        EXPECT_FALSE(fs::exists(dir / "x.exe")) << c.says;
    }
    // Any other program is no stub.
    WriteWholeFile(dir / "other.exe", "MZ some other program");
    RunResult other = Make({"--sfx", dir / "other.exe", "-o", dir / "x.exe", dir / "in"});
    EXPECT_EQ(other.exitCode, 2);
    EXPECT_NE(other.errors.find("is not a zubsfx stub"), std::string::npos) << other.errors;
    EXPECT_FALSE(fs::exists(dir / "x.exe"));
}

// An installer's check record covers every byte zubmake wrote, except its own CRC field and
// a Windows stub's two fields that signing rewrites; zubmake test checks it as the installer
// does, and says whether there is one.
TEST_F(ZubmakeTest, TestChecksAnInstallersRecord) {
    WriteWholeFile(in + "/f", RandomBytes(5000, 9));
    std::string setup = dir / "setup.exe";
    ASSERT_EQ(Make({"--sfx", ZUB_STUB_PATH, "-o", setup, in}).exitCode, 0);
    const std::string made = ReadWholeFile(setup);
    const std::string stub = ReadWholeFile(ZUB_STUB_PATH);
    size_t record = FindCheckRecord(made);
    ASSERT_NE(record, std::string::npos);
    // Filled in: the record's offset, the length and a CRC; nothing else of the stub changed.
    EXPECT_EQ(Le(made, record + 8, 4), record);
    EXPECT_EQ(Le(made, record + 12, 4), made.size());
    std::string unfilled = made.substr(0, stub.size());
    EmptyCheckRecord(unfilled);
    EXPECT_TRUE(unfilled == stub);
    std::string out = dir / "stdout.txt";

    RunResult intact = Make({"test", setup});
    EXPECT_EQ(intact.exitCode, 0) << intact.errors;
    EXPECT_NE(ReadWholeFile(out).find("setup.exe: the installer's check record matches"),
              std::string::npos)
        << ReadWholeFile(out);

    size_t archive = made.find(std::string("Zub!\x1A\x07\x00", 7));
    ASSERT_NE(archive, std::string::npos);
    auto flipped = [&](size_t at) {
        std::string bytes = made;
        bytes[at] ^= 0x04;
        return bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
        int exitCode;
        const char* says;
    } cases[] = {
        {"a byte of the stub's first page", flipped(100), 3, "have changed"},
        {"the record's own CRC", flipped(record + 20), 3, "have changed"},
        {"the record's length", flipped(record + 12), 3, ""},
        {"the record's offset", flipped(record + 9), 3, "record is damaged"},
        {"the main header", flipped(archive + 8), 3, "have changed"},
        {"the last byte", flipped(made.size() - 1), 3, "have changed"},
        {"a cut", made.substr(0, made.size() - 1), 3, "shorter"},
        {"bytes after the end", made + "signature", 0, ""},
    };
    for (const Case& c : cases) {
        WriteWholeFile(setup, c.bytes);
        RunResult tested = Make({"test", setup});
        EXPECT_EQ(tested.exitCode, c.exitCode) << c.what << "\n" << tested.errors;
        EXPECT_NE(tested.errors.find(c.says), std::string::npos) << c.what << "\n" << tested.errors;
        if (c.exitCode == 3) {
            EXPECT_NE(tested.errors.find("the installer is damaged"), std::string::npos) << c.what;
        }
    }
    // A Windows stub: what a signing tool writes into the PE header is not covered.
    if (made.compare(0, 2, "MZ") == 0) {
        size_t optional = Le(made, 0x3C, 4) + 24;
        size_t entry = optional + (Le(made, optional, 2) == 0x20B ? 112 : 96) + 4 * 8;
        std::string signedLike = made;
        for (size_t at : {optional + 64, entry, entry + 7}) signedLike[at] ^= 0x5A;
        WriteWholeFile(setup, signedLike);
        RunResult tested = Make({"test", setup});
        EXPECT_EQ(tested.exitCode, 0) << tested.errors;
        WriteWholeFile(setup, flipped(optional + 63));
        EXPECT_EQ(Make({"test", setup}).exitCode, 3);
    }

    // Stub and archive put together by cat carry no record; an archive is no installer.
    ASSERT_EQ(Make({"-o", dir / "plain.zub", in}).exitCode, 0);
    WriteWholeFile(setup, stub + ReadWholeFile(dir / "plain.zub"));
    EXPECT_EQ(Make({"test", setup}).exitCode, 0);
    EXPECT_NE(ReadWholeFile(out).find("carries no check record"), std::string::npos)
        << ReadWholeFile(out);
    EXPECT_EQ(Make({"test", dir / "plain.zub"}).exitCode, 0);
    EXPECT_EQ(ReadWholeFile(out).find("check record"), std::string::npos) << ReadWholeFile(out);
}

TEST_F(ZubmakeTest, TranslationKitMakesChecksAndPlacesATable) {
    WriteWholeFile(dir / "in/f", "data");
    const std::string stub = "MZ fake stub program, zubsfx stub 1.0";
    WriteWholeFile(dir / "stub.bin", stub);
    ASSERT_EQ(Make({"messages", "template", "-o", dir / "table.txt"}).exitCode, 0);
    std::string table = ReadWholeFile(dir / "table.txt");
    EXPECT_EQ(table.rfind("***messages***\n", 0), 0u);
    EXPECT_NE(table.find("\n664abaa4=\"Error\"\n"), std::string::npos);
    EXPECT_NE(table.find("\n;3478d231=\"100*100\"\n"), std::string::npos);
    EXPECT_NE(table.find("\n;50a17ae8=\"LTR\"\n"), std::string::npos);
    RunResult checked = Make({"messages", "check", dir / "table.txt"});
    EXPECT_EQ(checked.exitCode, 0) << checked.errors;

    // A filled-in table goes between the stub and the archive, ended by a zero byte.
    size_t at = table.find("664abaa4=\"Error\"");
    table.replace(at, 17, "664abaa4=\"Fehler\"");
    WriteWholeFile(dir / "table.txt", table);
    ASSERT_EQ(Make({"--sfx", dir / "stub.bin", "--messages", dir / "table.txt", "-o",
                    dir / "setup.exe", dir / "in"})
                  .exitCode,
              0);
    std::string made = ReadWholeFile(dir / "setup.exe");
    EXPECT_EQ(made.substr(stub.size(), table.size() + 1), table + std::string(1, '\0'));

    // Faults are named with their line, and no installer is written.
    table += "12345678=\"nobody's\"\n664abaa4=\"Fehler\n";
    WriteWholeFile(dir / "bad.txt", table);
    int lines = static_cast<int>(std::count(table.begin(), table.end(), '\n'));
    RunResult bad = Make({"messages", "check", dir / "bad.txt"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.errors.find("bad.txt:" + std::to_string(lines - 1) + ": key 12345678"),
              std::string::npos)
        << bad.errors;
    EXPECT_NE(bad.errors.find("bad.txt:" + std::to_string(lines) + ": no closing"),
              std::string::npos)
        << bad.errors;
    RunResult refused = Make({"--sfx", dir / "stub.bin", "--messages", dir / "bad.txt", "-o",
                              dir / "x.exe", dir / "in"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.errors.find("no closing"), std::string::npos) << refused.errors;
    EXPECT_FALSE(fs::exists(dir / "x.exe"));
    EXPECT_EQ(Make({"messages", "translate"}).exitCode, 2);

    // "modified on" and "bytes" stand beside a date or a size in the replace prompt, which
    // keeps 63 characters of them: a longer one is named with that limit.
    const std::string modifiedOn = "0fafb862";
    for (size_t length : {63, 64, 255}) {
        WriteWholeFile(dir / "labels.txt",
                       "***messages***\n" + modifiedOn + "=\"" + std::string(length, 'x') + "\"\n");
        RunResult labels = Make({"messages", "check", dir / "labels.txt"});
        EXPECT_EQ(labels.exitCode, length <= 63 ? 0 : 1) << length << labels.errors;
        if (length > 63) {
            EXPECT_NE(labels.errors.find("labels.txt:2: the text of message 129 (\"modified on\") "
                                         "has " +
                                         std::to_string(length) +
                                         " characters; the replace prompt, beside the size or "
                                         "the date, shows only 63 of them"),
                      std::string::npos)
                << labels.errors;
        }
    }
}

TEST_F(ZubmakeTest, VolumesSplitFilesWithPartCrcs) {
    std::string data;
    for (int i = 0; i < 3000; ++i) data += static_cast<char>(i * 7 + i / 13);
    WriteWholeFile(dir / "in/data.bin", data);
    WriteWholeFile(dir / "in/small.txt", "small");
    struct Case {
        bool old;
        std::vector<std::string> names;
    } cases[] = {
        {false, {"v.part1.zub", "v.part2.zub", "v.part3.zub", "v.part4.zub"}},
        {true, {"v.zub", "v.z00", "v.z01", "v.z02"}},
    };
    for (const auto& c : cases) {
        TempDir out;
        std::vector<std::string> args = {"--volume-size", "1000", "-o", out / "v.zub", dir / "in"};
        if (c.old) args.insert(args.begin(), "--old-numbering");
        RunResult result = Make(args);
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        std::string joined;
        for (size_t v = 0; v < c.names.size(); ++v) {
            // The names written are not the one given: each is said.
            EXPECT_NE(result.errors.find("wrote " + out / c.names[v]), std::string::npos)
                << result.errors;
            std::string file = ReadWholeFile(out / c.names[v]);
            ASSERT_FALSE(file.empty()) << c.names[v];
            EXPECT_LE(file.size(), 1000u);
            uint16_t mainFlags = static_cast<uint16_t>(Le(file, 10, 2));
            EXPECT_EQ(mainFlags,
                      VolumeArchive | (c.old ? 0 : NewNumbering) | (v == 0 ? FirstVolume : 0));
            auto blocks = Walk(file, 0);
            const Block& end = blocks.back();
            EXPECT_EQ(end.flags, EndVolumeNumber | (v + 1 < c.names.size() ? ::NextVolume : 0));
            EXPECT_EQ(Le(end.header, 7, 2), v);
            for (const auto& b : blocks) {
                if (b.type != FileBlock || Name(b) != "in\\data.bin") continue;
                joined += b.data;
                EXPECT_EQ((b.flags & SplitBefore) != 0, v > 0);
                bool more = (b.flags & SplitAfter) != 0;
                EXPECT_EQ(Le(b.header, 16, 4), more ? Crc32(b.data.data(), b.data.size())
                                                    : Crc32(data.data(), data.size()));
                EXPECT_EQ(Le(b.header, 11, 4), data.size());
            }
        }
        EXPECT_FALSE(fs::exists(out / (c.old ? "v.z03" : "v.part5.zub")));
        EXPECT_EQ(joined, data);
        auto entries = ReadBack(out / c.names[0]);
        EXPECT_EQ(entries[u"in\\data.bin"].data, data);
        EXPECT_EQ(entries[u"in\\small.txt"].data, "small");

        // Reading from a later volume would check only the entries from there on: test and
        // extract name the first volume instead.
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"test"},
              std::vector<std::string>{"extract", "-C", out / "x"}}) {
            std::vector<std::string> args = command;
            args.insert(args.begin() + 1, out / c.names[2]);
            RunResult later = Make(args);
            EXPECT_EQ(later.exitCode, 2) << command[0];
            EXPECT_NE(later.errors.find("not its first: give the first volume, " +
                                        (out / c.names[0]) + ","),
                      std::string::npos)
                << later.errors;
            EXPECT_FALSE(fs::exists(out / "x"));
        }
        EXPECT_EQ(Make({"test", out / c.names[0]}).exitCode, 0);
    }

    // A set made before the first volume was marked: its later volumes are told by their
    // names, and the first one missing, both names it may have are given.
    TempDir unmarked;
    ASSERT_EQ(Make({"--volume-size", "1000", "-o", unmarked / "u.zub", dir / "in"}).exitCode, 0);
    std::string first = ReadWholeFile(unmarked / "u.part1.zub");
    first[10] = static_cast<char>(first[10] & ~FirstVolume);
    first[11] = static_cast<char>(first[11] & ~(FirstVolume >> 8));
    uint16_t crc = static_cast<uint16_t>(Crc32(first.data() + 9, 11) & 0xFFFF);
    first[7] = static_cast<char>(crc & 0xFF);
    first[8] = static_cast<char>(crc >> 8);
    WriteWholeFile(unmarked / "u.part1.zub", first);
    RunResult whole = Make({"test", unmarked / "u.part1.zub"});
    EXPECT_EQ(whole.exitCode, 0) << whole.errors;
    fs::remove(unmarked / "u.part1.zub");
    RunResult alone = Make({"test", unmarked / "u.part2.zub"});
    EXPECT_EQ(alone.exitCode, 2);
    EXPECT_NE(alone.errors.find("give the first volume, " + (unmarked / "u.part1.zub") + " (or " +
                                (unmarked / "u.part1.exe") + " for an installer)"),
              std::string::npos)
        << alone.errors;
}

TEST_F(ZubmakeTest, EncryptedDataAndHeadersReadBackWithThePassword) {
    std::string data(100, 'q');
    data += "tail";
    WriteWholeFile(dir / "in/secret.txt", data);
    WritePath(fs::path(in) / u8"данные.txt", "x");
    // The line end is not part of the password: ReadBack opens the archive with "correct horse"
    // alone.
    WriteWholeFile(dir / "pw.txt", "correct horse\n");
    WriteWholeFile(dir / "script.txt", "Silent=1\n");
    for (const char* version : {"29", "36"}) {
        std::string out = dir / "e.zub";
        ASSERT_EQ(Make({"--password-file", dir / "pw.txt", "--format-version", version, "-o", out,
                        dir / "in/."})
                      .exitCode,
                  0);
        // Without --encrypt-headers only the file data is encrypted, so Walk can still read names
        // and flags. In the second half of the loop it cannot, and the raw bytes are looked at
        // instead.
        auto blocks = Walk(ReadWholeFile(out), 0);
        const Block& file = blocks[0];
        EXPECT_EQ(Name(file), "secret.txt");
        EXPECT_EQ(file.flags & (EncryptedFile | HasSalt), EncryptedFile | HasSalt);
        // The data is 104 bytes long and is padded to whole cipher blocks of 16: 7 * 16 = 112. The
        // salt is not counted here; it is kept in the header, as HasSalt shows.
        EXPECT_EQ(file.packed, 112u);
        EXPECT_EQ(file.data.find("tail"), std::string::npos);
        auto entries = ReadBack(out, "correct horse");
        EXPECT_EQ(entries[u"secret.txt"].data, data) << version;
        EXPECT_EQ(entries[u"данные.txt"].data, "x") << version;

        std::string hidden = dir / "h.zub";
        // The last argument of Make is the name of the variable that zubmake is told to read.
        // RunZubmake sets it to "correct horse" for this run, the same password as in pw.txt.
        ASSERT_EQ(
            Make({"--encrypt-headers", "--password-env", "ZUB_TEST_PASSWORD", "--script",
                  dir / "script.txt", "--format-version", version, "-o", hidden, dir / "in/."},
                 "ZUB_TEST_PASSWORD")
                .exitCode,
            0);
        std::string raw = ReadWholeFile(hidden);
        EXPECT_EQ(Le(raw, 10, 2), unsigned{EncryptedHeaders | HasEncryptionVersion});
        // The plain main block ends at offset 19 (7 + 13 bytes). HasEncryptionVersion lengthens it
        // by this one byte, which has to stay readable: the reader needs it before it can decrypt
        // anything that follows.
        EXPECT_EQ(static_cast<uint8_t>(raw[20]), std::stoi(version));
        EXPECT_EQ(raw.find("secret.txt"), std::string::npos);
        EXPECT_EQ(raw.find("Silent"), std::string::npos);
        auto hiddenEntries = ReadBack(hidden, "correct horse");
        EXPECT_EQ(hiddenEntries[u"secret.txt"].data, data) << version;
        ArchiveReader reader;
        std::strcpy(reader.Password(), "correct horse");
        ASSERT_TRUE(reader.OpenArchive(hidden.c_str(), nullptr));
        DynArray<uint8_t> comment;
        ASSERT_TRUE(LoadArchiveComment(reader, comment));
        EXPECT_EQ(std::string(comment.Data(), comment.Data() + comment.Size()), "Silent=1\n");
    }
}

TEST_F(ZubmakeTest, SecuritySubblockAndStreamFollowTheirEntry) {
    WriteWholeFile(dir / "in/f.txt", "file");
    // The literal is split in two because a hex escape takes in all hex digits that follow:
    // "\x80descriptor" would swallow the "de". The length, 4 + 10, keeps the zero byte inside the
    // string.
    WriteWholeFile(dir / "acl.bin", std::string("\x01\x00\x04\x80"
                                                "descriptor",
                                                14));
    WriteWholeFile(dir / "stream.bin", "stream content");
    ASSERT_EQ(Make({"--acl", "in/f.txt", dir / "acl.bin", "--stream", "in/f.txt", "Zone",
                    dir / "stream.bin", "-o", dir / "s.zub", dir / "in"})
                  .exitCode,
              0);
    auto blocks = Walk(ReadWholeFile(dir / "s.zub"), 0);
    // The folder "in", its file, the file's two subblocks and the end block. The subblocks have to
    // come right after their file, since their place is what ties them to it.
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(Name(blocks[1]), "in\\f.txt");
    EXPECT_EQ(blocks[2].type, SubBlock);
    EXPECT_EQ(Name(blocks[2]), "ACL");
    EXPECT_EQ(blocks[2].data, std::string("\x01\x00\x04\x80"
                                          "descriptor",
                                          14));
    EXPECT_EQ(Name(blocks[3]), "STM");
    // 32 fixed bytes and the 3 of "STM" come first, so the stream's name starts at 35. It is
    // stored as UTF-16 with a leading colon, which zubmake adds when the option leaves it out.
    EXPECT_EQ(blocks[3].header.substr(35), std::string(":\0Z\0o\0n\0e\0", 10));
    EXPECT_EQ(blocks[3].data, "stream content");
    EXPECT_EQ(Le(blocks[3].header, 16, 4), Crc32("stream content", 14));

    RunResult missing =
        Make({"--acl", "in/none", dir / "acl.bin", "-o", dir / "t.zub", dir / "in"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.errors.find("in/none"), std::string::npos);

    // Installers append the stream name to the file's path: nothing that reads as a path.
    struct Case {
        const char* name;
        bool accepted;
    };
    // A name may come with or without its leading colon, and a type after a second colon is
    // accepted when it is $DATA in either case. Path separators, another type and an empty name
    // are refused as mistakes in the command line, with exit code 2.
    for (const Case& c :
         {Case{":x\\..\\..\\evil.txt", false}, Case{"x/../evil", false}, Case{":a:b", false},
          Case{"::$DATA", false}, Case{"Zone:$data", true}, Case{":Zone.Identifier:$DATA", true}}) {
        RunResult made = Make(
            {"--stream", "in/f.txt", c.name, dir / "stream.bin", "-o", dir / "n.zub", dir / "in"});
        EXPECT_EQ(made.exitCode, c.accepted ? 0 : 2) << c.name;
    }
}

TEST_F(ZubmakeTest, ReproducibleOutputIgnoresTimesAndListing) {
    fs::create_directories(fs::path(in) / "b");
    WriteWholeFile(dir / "in/b/x", "1");
    WriteWholeFile(dir / "in/a", "2");
    ASSERT_EQ(Make({"--reproducible", "-o", dir / "r1.zub", dir / "in"}).exitCode, 0);
    // Moves the time by 50 hours, so more than a day, between two otherwise equal runs. Any trace
    // of the file's time in the output would make the two archives differ.
    fs::last_write_time(dir / "in/a", fs::last_write_time(dir / "in/a") - std::chrono::hours(50));
    ASSERT_EQ(Make({"--reproducible", "-o", dir / "r2.zub", dir / "in"}).exitCode, 0);
    EXPECT_EQ(ReadWholeFile(dir / "r1.zub"), ReadWholeFile(dir / "r2.zub"));

    ASSERT_EQ(Make({"list", dir / "r1.zub"}).exitCode, 0);
#ifdef _WIN32
    EXPECT_EQ(ReadWholeFile(dir / "stdout.txt"), "in\\\r\nin\\a\r\nin\\b\\\r\nin\\b\\x\r\n");
#else
    // zubmake's output is kept in stdout.txt by RunZubmake. "b" was created before "a", so the
    // listing shows that entries are sorted and not taken in the order the folder returns them. A
    // folder comes before its contents and is marked by a trailing separator.
    EXPECT_EQ(ReadWholeFile(dir / "stdout.txt"), "in/\nin/a\nin/b/\nin/b/x\n");
#endif
    WriteWholeFile(dir / "junk.zub", "not an archive at all");
    EXPECT_EQ(Make({"list", dir / "junk.zub"}).exitCode, 2);
}

TEST_F(ZubmakeTest, ListAndExtractShowControlCharactersInNamesEscaped) {
    // Names that would drive the terminal (colours, the window title, the bell) or overwrite
    // the line they stand on, shown as the Linux installer shows them.
    struct Name {
        std::string stored;
        std::string shown;
    };
    std::vector<Name> names = {{"esc\x1b[31mred.txt", "esc\\x1B[31mred.txt"},
                               {"cr\rhidden.txt", "cr\\x0Dhidden.txt"},
                               {"bell\x07.txt", "bell\\x07.txt"},
                               {"del\x7f.txt", "del\\x7F.txt"}};
#ifndef _WIN32
    // U+009B starts an escape sequence in one character.
    names.push_back(
        {"csi\xc2\x9b"
         "31m.txt",
         "csi\\xC2\\x9B31m.txt"});
#endif
    std::vector<testarchive::Bytes> blocks;
    for (const Name& name : names) {
        testarchive::Entry entry;
        entry.name = name.stored;
        entry.data = testarchive::FromString("data");
        blocks.push_back(testarchive::EntryBytes(entry));
    }
    // A damaged one: its name in the error line.
    testarchive::Entry damaged;
    damaged.name = "crc\x1b]0;title\x07.txt";
    damaged.data = testarchive::FromString("data");
    damaged.dataCrc = 1;
    blocks.push_back(testarchive::EntryBytes(damaged));
    blocks.push_back(testarchive::EndBlockBytes());
    WriteWholeFile(dir / "names.zub", testarchive::ToString(testarchive::Archive(blocks)));

    auto checkShown = [](const std::string& what, const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i) {
            auto c = static_cast<unsigned char>(text[i]);
            bool lineEnd = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
            EXPECT_TRUE((c >= 32 && c != 0x7F) || lineEnd)
                << what << ": byte " << static_cast<int>(c) << " at " << i << " in " << text;
#ifndef _WIN32
            EXPECT_FALSE(c == 0xC2 && i + 1 < text.size() &&
                         (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80)
                << what << ": a control of the second set at " << i;
#endif
        }
    };
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", dir / "names.zub"},
          std::vector<std::string>{"list", "-v", dir / "names.zub"},
          std::vector<std::string>{"extract", dir / "names.zub", "-C", dir / "out"}}) {
        RunResult run = Make(args);
        std::string shown = ReadWholeFile(dir / "stdout.txt");
        std::string command = args[0] + " " + args[1];
        checkShown(command + " stdout", shown);
        checkShown(command + " stderr", run.errors);
        for (const Name& name : names)
            EXPECT_NE(shown.find(name.shown), std::string::npos) << command << ": " << shown;
        const std::string damagedShown = "crc\\x1B]0;title\\x07.txt";
        if (args[0] == "list") {
            EXPECT_EQ(run.exitCode, 0) << run.errors;
            EXPECT_NE(shown.find(damagedShown), std::string::npos) << command << ": " << shown;
        } else {
            EXPECT_EQ(run.exitCode, 3) << run.errors;
            EXPECT_NE(run.errors.find("CRC failed in " + damagedShown), std::string::npos)
                << run.errors;
        }
    }
}

TEST_F(ZubmakeTest, MissingInputsAndImpossibleOptionsFailCleanly) {
    WriteWholeFile(dir / "in/f", "data");
    // The two exit codes differ in kind: 2 for a command line that cannot be carried out as given,
    // 1 for trouble with the files it names, such as a missing input or two inputs that would get
    // the same name. No case may leave an output, not even one that fails while reading.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    } cases[] = {
        {{"-o", dir / "x.zub", dir / "nowhere"}, 1, "nowhere"},
        {{"-o", dir / "x.zub", dir / "in", dir / "in"}, 1, "same name"},
        {{"--password=hunter2", "-o", dir / "x.zub", dir / "in"}, 2, "--password-file"},
        {{"--password-file", dir / "nopw", "-o", dir / "x.zub", dir / "in"}, 1, "nopw"},
        {{"--volume-size", "40", "-o", dir / "x.zub", dir / "in"}, 2, "too small"},
        {{"--script", dir / "noscript", "-o", dir / "x.zub", dir / "in"}, 1, "noscript"},
        {{"-o", dir / "x.zub"}, 2, "nothing to archive"},
        {{"--threads", "0", "-o", dir / "x.zub", dir / "in"}, 2, "--threads"},
        {{"--solid-group", "lots", "-o", dir / "x.zub", dir / "in"}, 2, "--solid-group"},
#ifndef _WIN32
        // Files of the system that say they are empty and are not, or cannot be read.
        {{"--method", "normal", "-o", dir / "x.zub", "/proc/self/status"}, 1, "changed size"},
        {{"--method", "store", "-o", dir / "x.zub", "/proc/self/status"}, 1, "became longer"},
        {{"--method", "best", "--solid", "--threads", "2", "-o", dir / "x.zub", dir / "in",
          "changed size"},
         1,
         "changed size"},
        {{"-o", dir / "x.zub", "/proc/self/mem"}, 1, "cannot read"},
        {{"--method", "fast", "-o", dir / "x.zub", "/proc/self/mem"}, 1, "cannot read"},
#endif
    };
    for (const auto& c : cases) {
        RunResult result = Make(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.says;
        EXPECT_NE(result.errors.find(c.says), std::string::npos) << result.errors;
        EXPECT_FALSE(fs::exists(dir / "x.zub")) << c.says;
    }
    EXPECT_EQ(Make({"--help"}).exitCode, 0);
    EXPECT_NE(ReadWholeFile(dir / "stdout.txt").find("zubmake [options] -o OUTPUT INPUT..."),
              std::string::npos);
}

TEST_F(ZubmakeTest, PacksByDefaultAndWarnsAboutLikelyMistakes) {
    std::string text;
    // Only ten different lines, repeated: text that packs very well, so a result above a quarter
    // of its size would mean that it was stored.
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i % 10) + " of some text\n";
    WriteWholeFile(dir / "in/a.txt", text);
    fs::create_directories(dir / "empty");
    WriteWholeFile(dir / "setup.txt", "Title=Demo\nPaht=typo\nText\n{\nAnything here\n}\n");
    RunResult made = RunZubmake(dir, {"--script", dir / "setup.txt", "--volume-size", "1m", "-o",
                                      dir / "out.zub", dir / "in/a.txt", dir / "empty"});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    EXPECT_LT(fs::file_size(dir / "out.part1.zub"), text.size() / 4);
    for (const char* says : {"script line 2: \"Paht\"", "empty folder", "one volume: "})
        EXPECT_NE(made.errors.find(says), std::string::npos) << says << "\n" << made.errors;
    // Lines between the braces are text for the user and not commands, so they must not be
    // reported as unknown ones.
    EXPECT_EQ(made.errors.find("Anything"), std::string::npos) << made.errors;
    RunResult bare = RunZubmake(dir, {});
    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_NE(bare.errors.find("--help"), std::string::npos) << bare.errors;
}

TEST_F(ZubmakeTest, ManyCopiesWithoutSolidDrawAWarningOfWhatTheyTake) {
    std::string licence;
    for (int i = 0; i < 300; ++i)
        licence += "permission is granted, clause " + std::to_string(i) + "\n";
    const std::string noise = RandomBytes(40000, 5);
    std::string other = noise;
    other[0] ^= 1;
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        std::vector<std::string> options;
        const char* says;  // nullptr: no warning about copies
    } cases[] = {
        {"twelve copies", {}, {}, "12 files are copies of others and take "},
        {"twelve copies, solid", {}, {"--solid"}, nullptr},
        {"twelve copies, stored", {}, {"--method", "store"}, nullptr},
        {"one small copy",
         {{"a.txt", licence.substr(0, 600)}, {"b.txt", licence.substr(0, 600)}},
         {},
         nullptr},
        {"one large copy",
         {{"a.bin", noise}, {"b.bin", noise}, {"c.bin", other}},
         {},
         "1 file is a copy of another and takes 39.1 KiB of the 117.2 KiB of packed data: --solid "
         "would pack each right after the file it repeats, nearly free"},
        {"same size, other bytes", {{"a.bin", noise}, {"c.bin", other}}, {}, nullptr},
    };
    for (int i = 0; i < 13; ++i)
        for (int k : {0, 1, 2}) cases[k].files["p" + std::to_string(i) + "/COPYING"] = licence;
    for (int k : {0, 1, 2}) cases[k].files["big.txt"] = licence + licence.substr(0, 3000);
    for (int k : {3}) cases[k].files["big.bin"] = RandomBytes(30000, 6);
    for (const auto& c : cases) {
        fs::remove_all(dir / "in");
        for (const auto& [name, data] : c.files) {
            fs::create_directories((fs::path(dir.path()) / "in" / name).parent_path());
            WriteWholeFile(dir / ("in/" + name), data);
        }
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", dir / "out.zub", dir / "in"});
        RunResult made = RunZubmake(dir, args);
        ASSERT_EQ(made.exitCode, 0) << c.what << made.errors;
        if (c.says != nullptr)
            EXPECT_NE(made.errors.find(c.says), std::string::npos) << c.what << "\n" << made.errors;
        else
            EXPECT_EQ(made.errors.find("cop"), std::string::npos) << c.what << "\n" << made.errors;
        args.insert(args.begin(), "--quiet");
        EXPECT_EQ(RunZubmake(dir, args).errors, "") << c.what;
    }
}

TEST_F(ZubmakeTest, AnOutputThatIsOrLiesInAnInputIsRefused) {
    fs::create_directories(dir / "d");
    WriteWholeFile(dir / "d/f", "precious");
    WriteWholeFile(dir / "d/g", "also precious");
    // The paths are spelled in several ways on purpose: "d/./f" is the same file as "d/f", and
    // "d/sub/../f" names it through a folder that does not exist. Comparing the strings would let
    // these through and overwrite the input.
    struct Case {
        std::string output;
        std::string input;
        std::string says;
    } cases[] = {
        {dir / "d/f", dir / "d/f", "is the input"},
        {dir / "d/./f", dir / "d/f", "is the input"},
        {dir / "d/f", dir / "d", "lies inside the input"},
        {dir / "d/new.zub", dir / "d", "lies inside the input"},
        {dir / "d/sub/../f", dir / "d/.", "lies inside the input"},
    };
    for (const auto& c : cases) {
        RunResult result = Make({"-o", c.output, c.input});
        EXPECT_EQ(result.exitCode, 2) << c.output;
        EXPECT_NE(result.errors.find(c.says), std::string::npos) << result.errors;
        EXPECT_EQ(ReadWholeFile(dir / "d/f"), "precious") << c.output;
        EXPECT_EQ(ReadWholeFile(dir / "d/g"), "also precious") << c.output;
        // Still exactly the two inputs: a refused run must not leave a new archive or a temporary
        // file among them.
        size_t files = 0;
        for ([[maybe_unused]] const auto& item : fs::directory_iterator(dir / "d")) ++files;
        EXPECT_EQ(files, 2u) << c.output;
    }
#ifndef _WIN32
    // A link to an input is the input.
    fs::create_symlink(dir / "d/f", dir / "link.zub");
    RunResult result = Make({"-o", dir / "link.zub", dir / "d/f"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(ReadWholeFile(dir / "d/f"), "precious");
#endif
    // Beside the inputs it is fine, and a second run replaces the first output.
    ASSERT_EQ(Make({"-o", dir / "out.zub", dir / "d"}).exitCode, 0);
    WriteWholeFile(dir / "d/f", "changed");
    ASSERT_EQ(Make({"-o", dir / "out.zub", dir / "d"}).exitCode, 0);
    EXPECT_EQ(Make({"list", dir / "out.zub"}).exitCode, 0);
    // While it writes, zubmake uses a temporary name containing ".zubmake-". After two successful
    // runs none may be left beside the output.
    for (const auto& item : fs::directory_iterator(dir.path()))
        EXPECT_EQ(item.path().filename().string().find(".zubmake-"), std::string::npos)
            << item.path();
}

TEST_F(ZubmakeTest, AnOutputThatIsAFileZubmakeReadsIsRefused) {
    WriteWholeFile(dir / "in/f", "data");
    WriteWholeFile(dir / "pw.txt", "secret\n");
    WriteWholeFile(dir / "acl.bin", "acl data");
    WriteWholeFile(dir / "stream.bin", "stream data");
    WriteWholeFile(dir / "setup.txt", "Title=x\n");
    struct Case {
        std::vector<std::string> options;
        std::string output;  // the file read, given as the output
        std::string says;
    } cases[] = {
        {{"--password-file", dir / "pw.txt"}, dir / "pw.txt", "password file"},
        {{"--password-file", dir / "pw.txt"}, dir / "in/../pw.txt", "password file"},
        {{"--acl", "f", dir / "acl.bin"}, dir / "acl.bin", "--acl file"},
        {{"--stream", "f", "s", dir / "stream.bin"}, dir / "stream.bin", "--stream file"},
        {{"--script", dir / "setup.txt"}, dir / "setup.txt", "script"},
    };
    for (const auto& c : cases) {
        std::string before = ReadWholeFile(c.output);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", c.output, dir / "in/f"});
        RunResult result = Make(args);
        EXPECT_EQ(result.exitCode, 2) << c.says;
        EXPECT_NE(result.errors.find("is also the " + c.says), std::string::npos) << result.errors;
        EXPECT_EQ(ReadWholeFile(c.output), before) << c.says;
    }
#ifndef _WIN32
    // Through a link too.
    fs::create_symlink(dir / "pw.txt", dir / "pw-link.zub");
    RunResult linked =
        Make({"--password-file", dir / "pw.txt", "-o", dir / "pw-link.zub", dir / "in/f"});
    EXPECT_EQ(linked.exitCode, 2);
    EXPECT_EQ(ReadWholeFile(dir / "pw.txt"), "secret\n");
#endif
}

TEST_F(ZubmakeTest, APasswordAfterBarePasswordIsNamedAsSuch) {
    WriteWholeFile(dir / "in/f", "data");
    RunResult result = Make({"--password", "hunter2", "-o", dir / "x.zub", dir / "in"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.errors.find("--password takes no value"), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find("--password-file"), std::string::npos) << result.errors;
    EXPECT_EQ(result.errors.find("cannot read input"), std::string::npos) << result.errors;
    EXPECT_FALSE(fs::exists(dir / "x.zub"));
}

TEST_F(ZubmakeTest, EncryptedFileSplitAcrossVolumesWithEncryptedHeaders) {
    std::string data;
    for (int i = 0; i < 2500; ++i) data += static_cast<char>(i * 31 + 5);
    WriteWholeFile(dir / "in/data.bin", data);
    WriteWholeFile(dir / "pw.txt", "volume secret");
    ASSERT_EQ(Make({"--password-file", dir / "pw.txt", "--encrypt-headers", "--format-version",
                    "36", "--volume-size", "900", "-o", dir / "ev.zub", dir / "in/."})
                  .exitCode,
              0);
    for (const char* name : {"ev.part1.zub", "ev.part2.zub", "ev.part3.zub"})
        EXPECT_LE(fs::file_size(dir / name), 900u) << name;
    // Opening only the first part is enough. ReadBack has to find the other volumes, decrypt their
    // headers and go on with the file's decryption from one part to the next; its CRC check covers
    // the joined plain text.
    auto entries = ReadBack(dir / "ev.part1.zub", "volume secret");
    EXPECT_EQ(entries[u"data.bin"].data, data);
}

TEST_F(ZubmakeTest, TestExtractAndCommentReadArchivesBack) {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i * 7) + " of the text\n";
    WriteWholeFile(dir / "in/a.txt", text);
    fs::create_directories(dir / "in/sub");
    WriteWholeFile(dir / "in/sub/b.bin", std::string(3000, 'b') + "end");
    WriteWholeFile(dir / "script.txt", "Title=Demo\nSilent=1\n");
    WriteWholeFile(dir / "pw.txt", "correct horse\n");
    WriteWholeFile(dir / "wrong.txt", "wrong horse\n");
    const std::string pw = "--password-file=" + (dir / "pw.txt");
    const std::string wrong = "--password-file=" + (dir / "wrong.txt");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string first;  // the archive's (first) file
        std::vector<std::string> password;
    } cases[] = {
        {"plain", {"--method", "normal"}, "plain.zub", {}},
        {"solid", {"--method", "best", "--solid"}, "solid.zub", {}},
        {"encrypted", {"--method", "normal", pw}, "encrypted.zub", {pw}},
        {"hidden", {"--method", "normal", pw, "--encrypt-headers"}, "hidden.zub", {pw}},
        {"volumes", {"--method", "store", "--volume-size", "2000"}, "volumes.part1.zub", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> make = c.options;
        make.insert(make.end(), {"--script", dir / "script.txt", "-o",
                                 dir / (std::string(c.name) + ".zub"), dir / "in/."});
        ASSERT_EQ(Make(make).exitCode, 0);
        const std::string archive = dir / c.first;
        // Adds the password options behind the first argument, not before it: Make and zubmake
        // both recognise the command by its place at the front. {"test", archive} becomes {"test",
        // "--password-file=...", archive}.
        auto with = [&](std::vector<std::string> args) {
            args.insert(args.begin() + 1, c.password.begin(), c.password.end());
            return Make(args);
        };

        RunResult tested = with({"test", archive});
        EXPECT_EQ(tested.exitCode, 0) << tested.errors;
        // The entries are a.txt, the folder sub and sub/b.bin. The script is stored in the archive
        // too but is not counted.
        EXPECT_NE(ReadWholeFile(dir / "stdout.txt").find("3 entries intact"), std::string::npos)
            << ReadWholeFile(dir / "stdout.txt");

        RunResult comment = with({"list", "--comment", archive});
        EXPECT_EQ(comment.exitCode, 0) << comment.errors;
        EXPECT_EQ(ReadWholeFile(dir / "stdout.txt"), "Title=Demo\nSilent=1\n");

        const std::string out = dir / (std::string(c.name) + "-out");
        RunResult extracted = with({"extract", archive, "-C", out});
        EXPECT_EQ(extracted.exitCode, 0) << extracted.errors;
        EXPECT_EQ(ReadWholeFile(out + "/a.txt"), text);
        EXPECT_EQ(ReadWholeFile(out + "/sub/b.bin"), std::string(3000, 'b') + "end");
        // Existing files are kept unless --overwrite is given.
        WriteWholeFile(out + "/a.txt", "mine");
        // Keeping the user's file is reported as exit code 1, so a caller can tell that not
        // everything was extracted.
        EXPECT_EQ(with({"extract", archive, "-C", out}).exitCode, 1);
        EXPECT_EQ(ReadWholeFile(out + "/a.txt"), "mine");
        EXPECT_EQ(with({"extract", archive, "-C", out, "--overwrite"}).exitCode, 0);
        EXPECT_EQ(ReadWholeFile(out + "/a.txt"), text);

        if (!c.password.empty()) {
            // A wrong password: test and extract find damage, list warns.
            RunResult wrongTest = Make({"test", wrong, archive});
            EXPECT_EQ(wrongTest.exitCode, 3) << wrongTest.errors;
            RunResult wrongList = Make({"list", wrong, archive});
            EXPECT_EQ(wrongList.exitCode, 3);
            EXPECT_NE(wrongList.errors.find("password"), std::string::npos) << wrongList.errors;
            EXPECT_EQ(Make({"list", pw, archive}).exitCode, 0);
        }
    }

    // Damage in a file's data: test says 3, extract leaves no damaged file behind.
    std::string bytes = ReadWholeFile(dir / "plain.zub");
    size_t at = bytes.find("sub");
    ASSERT_NE(at, std::string::npos);
    // XOR with a value other than zero is sure to change the byte. Counting 30 from the end
    // reaches back past the 7-byte end block, so the archive's structure stays readable and only
    // the CRC or the unpacking can notice the damage.
    bytes[bytes.size() - 30] = static_cast<char>(bytes[bytes.size() - 30] ^ 0x55);
    WriteWholeFile(dir / "damaged.zub", bytes);
    EXPECT_EQ(Make({"test", dir / "damaged.zub"}).exitCode, 3);
    EXPECT_EQ(Make({"extract", dir / "damaged.zub", "-C", dir / "damaged-out"}).exitCode, 3);
    EXPECT_FALSE(fs::exists(dir / "damaged-out/sub/b.bin"));
    // Cut short.
    WriteWholeFile(dir / "cut.zub", ReadWholeFile(dir / "plain.zub").substr(0, bytes.size() / 2));
    EXPECT_EQ(Make({"test", dir / "cut.zub"}).exitCode, 3);
    // A file that is no archive at all gives 2, unlike a damaged or shortened one, which gives 3.
    EXPECT_EQ(Make({"test", dir / "script.txt"}).exitCode, 2);
    // With encrypted headers, a cut inside the end block's salt (8 bytes, then 16 of header)
    // or right after it is an archive cut short, never one that ends there.
    const std::string hidden = ReadWholeFile(dir / "hidden.zub");
    // `into` takes the values 1, 8, 15 and 22: inside the salt, exactly behind it, and twice
    // inside the encrypted header. The case 8 is the delicate one, as the salt is complete there
    // and the file ends just where a header should begin.
    for (size_t into = 1; into < 24; into += 7) {
        WriteWholeFile(dir / "cut.zub", hidden.substr(0, hidden.size() - 24 + into));
        EXPECT_EQ(Make({"test", pw, dir / "cut.zub"}).exitCode, 3) << into;
    }
}

#ifdef ZUB_STUB_PATH
namespace {

// Runs an installer silently with `folder` as the current folder; its exit code.
int RunInstaller(const std::string& setup, const fs::path& folder) {
    // An installer without a Path in its script installs into the current folder, which the
    // started program inherits from this process. The setting belongs to the whole process, so it
    // is put back afterwards, and `setup` has to be an absolute path to be found after the change.
    fs::path saved = fs::current_path();
    fs::current_path(folder);
#ifdef _WIN32
    std::string command = "\"\"" + setup + "\" /s <NUL >NUL 2>NUL\"";
    int code = RunShellCommand(command);
#else
    std::string command = ShellStart("'" + setup + "'") + " /s </dev/null >/dev/null 2>&1";
    int status = std::system(command.c_str());
    // -1 stands for an installer ended by a signal and cannot be mistaken for an exit code, which
    // lies between 0 and 255.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    fs::current_path(saved);
    return code;
}

}  // namespace

TEST_F(ZubmakeTest, InstallersMadeByZubmakeInstall) {
    fs::create_directories(fs::path(in) / "app" / "data");
    WriteWholeFile(dir / "in/app/data/one.txt", "one");
    WritePath(fs::path(in) / "app" / u8"файл.txt", "unicode");
    std::string big;
    for (int i = 0; i < 150000; ++i) big += static_cast<char>(i % 251);
    WriteWholeFile(dir / "in/app/big.bin", big);
    // The big file is split between the installer and the volume after it: the first volume
    // holds the stub and about half of the big file, whatever size the stub has.
    std::string volume = std::to_string(fs::file_size(ZUB_STUB_PATH) / 1024 + 75) + "k";
    struct Case {
        std::vector<std::string> options;
        std::string setup, second;
    } cases[] = {
        {{}, "setup.exe", ""},
        {{"--volume-size", volume}, "setup.part1.exe", "setup.part2.zub"},
        {{"--volume-size", volume, "--old-numbering"}, "setup.exe", "setup.z00"},
        // Packed with LZ: file by file, and as one solid stream.
        {{"--method", "normal"}, "setup.exe", ""},
        {{"--method", "best", "--solid", "--format-version", "36"}, "setup.exe", ""},
        {{"--method", "fast", "--solid"}, "setup.exe", ""},
    };
    for (const auto& c : cases) {
        TempDir out;
        fs::create_directories(fs::path(out.path()) / "dest");
        std::vector<std::string> args = {"--sfx", ZUB_STUB_PATH, "-o", out / "setup.exe",
                                         dir / "in/."};
        args.insert(args.begin(), c.options.begin(), c.options.end());
        RunResult made = Make(args);
        ASSERT_EQ(made.exitCode, 0) << made.errors;
        if (!c.second.empty()) {
            EXPECT_TRUE(fs::exists(out / c.second)) << c.second;
        }
        EXPECT_EQ(RunInstaller(out / c.setup, fs::path(out.path()) / "dest"), 0) << c.setup;
        fs::path dest = fs::path(out.path()) / "dest" / "app";
        EXPECT_EQ(ReadWholeFile((dest / "data" / "one.txt").string()), "one") << c.setup;
        std::ifstream unicode(dest / u8"файл.txt", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(unicode)),
                         std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "unicode") << c.setup;
        EXPECT_TRUE(ReadWholeFile((dest / "big.bin").string()) == big) << c.setup;
    }
}

// A script beyond ASCII installs as written with the stub it goes with: the Windows stub
// gets it as UTF-16 by itself, and the Linux stub reads that form as well as UTF-8.
TEST_F(ZubmakeTest, ScriptsBeyondAsciiInstallAsWritten) {
    WriteWholeFile(dir / "in/f.txt", "data");
    // The destination, relative to the current folder, holds the characters.
    WriteWholeFile(dir / "script.txt",
                   "Path=.\\Gr\xC3\xBC\xC3\x9F"
                   "e\nSilent=1\n");
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--script-utf16"}}) {
        SCOPED_TRACE(options.empty() ? "as it is" : options[0]);
        TempDir out;
        std::vector<std::string> args = {
            "--sfx", ZUB_STUB_PATH,     "--script",  dir / "script.txt",
            "-o",    out / "setup.exe", dir / "in/."};
        args.insert(args.begin(), options.begin(), options.end());
        RunResult made = Make(args);
        ASSERT_EQ(made.exitCode, 0) << made.errors;
        EXPECT_EQ(RunInstaller(out / "setup.exe", out.path()), 0);
        std::ifstream installed(fs::path(out.path()) / u8"Grüße" / "f.txt", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(installed)),
                         std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "data");
    }
}

#ifndef _WIN32
// The terminal front end on a terminal: with encrypted headers and encrypted files, reading
// the script and installing both need the password, and the user types it once.
TEST_F(ZubmakeTest, TerminalInstallerAsksThePasswordOnce) {
    fs::create_directories(fs::path(in) / "app");
    WriteWholeFile(dir / "in/app/one.txt", "one");
    TempDir out;
    fs::create_directories(fs::path(out.path()) / "dest");
    RunResult made = Make({"--password-env", "ZUB_TEST_PASSWORD", "--encrypt-headers", "--sfx",
                           ZUB_STUB_PATH, "-o", out / "setup.exe", dir / "in/."},
                          "ZUB_TEST_PASSWORD");
    ASSERT_EQ(made.exitCode, 0) << made.errors;

    std::string setup = out / "setup.exe";
    std::string dest = out / "dest";
    int terminal = -1;
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(dest.c_str()) == 0) ExecProgram({setup, "/s"});
        _exit(127);
    }
    std::string shown;
    int answered = 0;
    for (;;) {
        pollfd ready = {terminal, POLLIN, 0};
        if (poll(&ready, 1, 30000) <= 0) break;
        char chunk[512];
        ssize_t n = read(terminal, chunk, sizeof(chunk));
        if (n <= 0) break;  // the installer has ended
        shown.append(chunk, static_cast<size_t>(n));
        int asked = 0;
        for (size_t at = shown.find("Password for"); at != std::string::npos;
             at = shown.find("Password for", at + 1))
            ++asked;
        while (answered < asked) {
            // Typed only once echo is off: switching it off drops what was typed before.
            termios mode;
            for (int i = 0; i < 500 && tcgetattr(terminal, &mode) == 0 && (mode.c_lflag & ECHO);
                 ++i)
                usleep(10000);
            ASSERT_EQ(write(terminal, "correct horse\n", 14), 14);
            ++answered;
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(terminal);
    EXPECT_EQ(answered, 1) << shown;
    ASSERT_TRUE(WIFEXITED(status)) << shown;
    EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
    EXPECT_EQ(ReadWholeFile(out / "dest/app/one.txt"), "one");
}

// The password for an encrypted file is asked with the file's name: escaped as in the lines.
TEST_F(ZubmakeTest, PasswordQuestionShowsTheArchivedNameEscaped) {
    WriteWholeFile(dir / "in/esc_x.txt", "secret");
    ASSERT_EQ(Make({"--password-env", "ZUB_TEST_PASSWORD", "-o", dir / "enc.zub", dir / "in"},
                   "ZUB_TEST_PASSWORD")
                  .exitCode,
              0);
    // The name made to hold an escape, its header's CRC made again.
    std::string archive = ReadWholeFile(dir / "enc.zub");
    for (const Block& block : Walk(archive, 0)) {
        size_t at = block.header.find("esc_x.txt");
        if (block.type != FileBlock || at == std::string::npos) continue;
        std::string header = block.header;
        header[at + 3] = '\x1b';
        uint16_t crc = static_cast<uint16_t>(Crc32(header.data() + 2, header.size() - 2));
        header[0] = static_cast<char>(crc);
        header[1] = static_cast<char>(crc >> 8);
        archive.replace(block.offset, header.size(), header);
    }
    WriteWholeFile(dir / "enc.zub", archive);

    int terminal = -1;
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        ExecProgram({ZubmakePath(), "extract", dir / "enc.zub", "-C", dir / "out"});
        _exit(127);
    }
    std::string shown;
    bool answered = false;
    for (;;) {
        pollfd ready = {terminal, POLLIN, 0};
        if (poll(&ready, 1, 30000) <= 0) break;
        char chunk[512];
        ssize_t n = read(terminal, chunk, sizeof(chunk));
        if (n <= 0) break;
        shown.append(chunk, static_cast<size_t>(n));
        if (!answered && shown.find("Password for") != std::string::npos) {
            termios mode;
            for (int i = 0; i < 500 && tcgetattr(terminal, &mode) == 0 && (mode.c_lflag & ECHO);
                 ++i)
                usleep(10000);
            ASSERT_EQ(write(terminal, "correct horse\n", 14), 14);
            answered = true;
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(terminal);
    EXPECT_NE(shown.find("Password for in/esc\\x1Bx.txt: "), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    ASSERT_TRUE(WIFEXITED(status)) << shown;
}
#endif
#endif

#if !defined(_WIN32) && defined(ZUB_STUB_PATH)
namespace {

// Starts an installer in `folder` with --target naming it, so that it asks nothing and still
// prints a line per file, its output into `out` (-1: /dev/null).
pid_t StartInstaller(const std::string& setup, const fs::path& folder, int out) {
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(out >= 0 ? out : null, 1);
        dup2(null, 2);
        if (chdir(folder.c_str()) != 0) _exit(127);
        ExecProgram({setup, "--target", folder.string()});
        _exit(127);
    }
    return child;
}

// The name of the kernel function in which a process sleeps, as Linux shows it in /proc. It is
// empty if the process is gone or the file cannot be read, so callers search it for a name and
// treat anything else as not yet waiting.
std::string Wchan(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
    std::string text;
    std::getline(in, text);
    return text;
}

}  // namespace

TEST_F(ZubmakeTest, HangupAndTerminateCancelTheInstallation) {
    std::string big = RandomBytes(300000, 5);
    WriteWholeFile(dir / "in/big.bin", big);
    // The first volume has room for the stub and somewhat less than 100000 of the file's 300000
    // bytes. The installer therefore has to change volumes in the middle of big.bin, and prints a
    // line when it does.
    std::string volumeSize = std::to_string(fs::file_size(ZUB_STUB_PATH) + 100000);
    ASSERT_EQ(Make({"--sfx", ZUB_STUB_PATH, "--volume-size", volumeSize, "-o", dir / "setup.exe",
                    dir / "in/big.bin"})
                  .exitCode,
              0);
    for (int sig : {SIGTERM, SIGHUP}) {
        fs::path dest = fs::path(dir / "dest") / std::to_string(sig);
        fs::create_directories(dest);
        // Output room for the first line only: the run then waits in the middle of the big
        // file, at the line that announces the next volume.
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        // The kernel may grant more than was asked for, so the filler is computed from the size
        // returned. With 4096 bytes and a first line of 19, the filler takes 4077: the first line
        // fits exactly and the next one blocks.
        int room = fcntl(pipeEnds[1], F_SETPIPE_SZ, 4096);
        ASSERT_GT(room, 0);
        std::string first = "Extracting big.bin\n";
        std::string filler(static_cast<size_t>(room) - first.size(), 'x');
        ASSERT_EQ(write(pipeEnds[1], filler.data(), filler.size()),
                  static_cast<ssize_t>(filler.size()));
        pid_t child = StartInstaller(dir / "setup.part1.exe", dest, pipeEnds[1]);
        // Without this the reading loop below would never end: read reports the end of a pipe only
        // when no writing end is open any more, and this process would still hold one.
        close(pipeEnds[1]);
        bool waiting = false;
        // Looks every 50 ms for up to 20 seconds until the installer sleeps in the write to the
        // full pipe. Only then is it known to have big.bin open and half written.
        for (int i = 0; i < 400 && !waiting; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            waiting = Wchan(child).find("pipe_write") != std::string::npos;
        }
        EXPECT_TRUE(waiting) << "the installer never waited for its output";
        // Past the first moments of the run, in which cancelling waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(child, sig);
        char buffer[4096];
        // Emptying the pipe frees the installer from its blocked write so that it can clean up,
        // and goes on until the installer has ended and its end is closed.
        while (read(pipeEnds[0], buffer, sizeof(buffer)) > 0) {
        }
        close(pipeEnds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The installer is expected to handle the signal and end by itself with 255, its code for
        // a cancelled run. Being killed by the signal would count as a failure, since then it
        // could not have tidied up.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255)
            << "signal " << sig << ": " << (WIFEXITED(status) ? "exit code " : "ended by signal ")
            << (WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
        // The half-written file does not stay behind at its full size.
        EXPECT_FALSE(fs::exists(dest / "big.bin")) << sig;
    }
}

// Starts zubmake on `args` with its error output into `err`.
pid_t StartZubmake(const std::vector<std::string>& args, int err) {
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        std::vector<std::string> argv = {ZubmakePath()};
        argv.insert(argv.end(), args.begin(), args.end());
        ExecProgram(argv);
        _exit(127);
    }
    return child;
}

// Names only, without subfolders' contents and in no particular order.
std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    return names;
}

TEST_F(ZubmakeTest, AnInterruptedRunLeavesNoOutput) {
    // 24 MiB, stored and not packed, so that writing takes long enough for the polling below to
    // catch zubmake in the middle.
    WriteWholeFile(dir / "in/big.bin", RandomBytes(24 << 20, 7));
    fs::create_directories(dir / "out");
    auto partial = [&] {
        for (const auto& name : FilesIn(dir / "out"))
            if (name.find(".zubmake-") != std::string::npos) return true;
        return false;
    };
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        int null = open("/dev/null", O_WRONLY);
        pid_t child = StartZubmake(
            {"--method", "store", "-o", dir / "out/setup.zub", dir / "in/big.bin"}, null);
        close(null);
        // Caught while it writes: stopped there, then sent the signal. The wait is long:
        // under an emulator on a busy machine zubmake may take many seconds to get there.
        bool writing = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!writing && std::chrono::steady_clock::now() < deadline) {
            writing = partial();
            if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        // Stopped before any check is made, so that the state looked at next stands still. The
        // second look at partial() is needed because zubmake may have finished between the last
        // poll and the stop.
        kill(child, SIGSTOP);
        ASSERT_TRUE(writing) << "zubmake wrote no partial output";
        ASSERT_TRUE(partial()) << "zubmake finished before it could be interrupted";
        EXPECT_FALSE(fs::exists(dir / "out/setup.zub")) << "the output is in place too early";
        // The signal stays pending while the process is stopped and takes effect when SIGCONT lets
        // it run again, so it arrives before much more can be written.
        kill(child, sig);
        kill(child, SIGCONT);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Unlike the installer, zubmake must be seen to end by the signal itself, as a shell or a
        // build tool expects of an interrupted program. Its temporary file has to be gone by then.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
        // The message after << is evaluated only when the check fails, that is when the list has
        // at least one name, so the index 0 exists.
        EXPECT_TRUE(FilesIn(dir / "out").empty())
            << "signal " << sig << " left " << FilesIn(dir / "out")[0];
    }
    // A closed error output: the warning is lost, the run goes on and the archive is whole.
    fs::create_directories(dir / "empty");
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // Closed before the fork, so that neither this process nor the child holds a reading end. The
    // first write to the error output then fails; the empty folder among the inputs makes sure
    // that there is a warning to write.
    close(pipeEnds[0]);
    pid_t child = StartZubmake(
        {"--method", "store", "-o", dir / "out/setup.zub", dir / "in/big.bin", dir / "empty"},
        pipeEnds[1]);
    close(pipeEnds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Make({"list", dir / "out/setup.zub"}).exitCode, 0);
    // One file means the finished archive under its final name, with no temporary file beside it.
    EXPECT_EQ(FilesIn(dir / "out").size(), 1u);
}

TEST_F(ZubmakeTest, AClosedOutputDoesNotEndTheInstallation) {
    WriteWholeFile(dir / "in/a.txt", "a");
    WriteWholeFile(dir / "in/b.txt", "b");
    ASSERT_EQ(Make({"--sfx", ZUB_STUB_PATH, "-o", dir / "setup.exe", dir / "in/."}).exitCode, 0);
    fs::create_directories(dir / "dest");
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // As above, nobody can read the pipe. The first line of progress already fails to be written,
    // and b.txt arriving as well as a.txt shows that the installer carried on after it.
    close(pipeEnds[0]);
    pid_t child = StartInstaller(dir / "setup.exe", dir / "dest", pipeEnds[1]);
    close(pipeEnds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadWholeFile(dir / "dest/a.txt"), "a");
    EXPECT_EQ(ReadWholeFile(dir / "dest/b.txt"), "b");
}
#endif
