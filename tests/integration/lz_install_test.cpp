// Archives packed with LZ by zubmake, installed through the extraction run: every kind of
// data the builder filters or packs differently, solid streams, encryption, volumes and both
// format versions must come back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "install_fixture.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "shell/installation.h"
#include "test_support.h"
#include "zubmake_runner.h"

namespace fs = std::filesystem;

namespace {

void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Lines of words and numbers: plenty of matches at all distances.
std::string Text(size_t size, unsigned seed) {
    static const char* const kWords[] = {"install", "archive", "volume", "header",  "window",
                                         "match",   "filter",  "stream", "program", "the",
                                         "of",      "and",     "to",     "a",       "with"};
    std::mt19937 random(seed);
    std::ostringstream text;
    while (static_cast<size_t>(text.tellp()) < size) {
        text << kWords[random() % std::size(kWords)];
        unsigned r = random() % 12;
        if (r == 0)
            text << " " << random() % 100000 << ".\n";
        else
            text << (r == 1 ? ", " : " ");
    }
    std::string out = text.str();
    out.resize(size);
    return out;
}

// A 24-bit bottom-up bitmap of smooth gradients with a little noise; rows of 3 * width bytes
// (width a multiple of 4, so no padding).
std::string Bitmap(uint32_t width, uint32_t height, unsigned seed) {
    std::mt19937 random(seed);
    uint32_t stride = width * 3, pixels = 54;
    std::string out = "BM";
    Put32(out, pixels + stride * height);
    Put32(out, 0);
    Put32(out, pixels);
    Put32(out, 40);
    Put32(out, width);
    Put32(out, height);
    Put16(out, 1);
    Put16(out, 24);
    for (int i = 0; i < 6; ++i) Put32(out, 0);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            out += static_cast<char>((x * 2 + y + random() % 4) & 0xFF);
            out += static_cast<char>((x + y * 3 + random() % 4) & 0xFF);
            out += static_cast<char>((x * y / 64 + random() % 4) & 0xFF);
        }
    }
    return out;
}

// 16-bit stereo PCM: two tones and a little noise.
std::string Wave(uint32_t frames, unsigned seed) {
    std::mt19937 random(seed);
    std::string out = "RIFF";
    Put32(out, 36 + frames * 4);
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, 1);          // PCM
    Put16(out, 2);          // channels
    Put32(out, 44100);      // samples per second
    Put32(out, 44100 * 4);  // bytes per second
    Put16(out, 4);          // frame size
    Put16(out, 16);         // bits per sample
    out += "data";
    Put32(out, frames * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        double t = i / 44100.0;
        int noise = static_cast<int>(random() % 64) - 32;
        Put16(out,
              static_cast<uint16_t>(static_cast<int16_t>(9000 * std::sin(t * 2764.6) + noise)));
        Put16(out,
              static_cast<uint16_t>(static_cast<int16_t>(7000 * std::sin(t * 1382.3) + noise)));
    }
    return out;
}

// More than the 4 MiB window, so the unpacked stream wraps it: long repeats of earlier text at
// distances up to a third of the window, some of them across the wrap.
std::string LargerThanWindow() {
    std::string first = Text(1000000, 31);
    return first + Text(300000, 32) + first + Text(300000, 33) + first + first.substr(0, 700000);
}

// An x86-64 program of the system, or "" when there is none of a usable size.
std::string SystemProgram() {
#ifdef _WIN32
    const std::string folder = "Z:/usr/bin/";
#else
    const std::string folder = "/usr/bin/";
#endif
    for (const char* name : {"tar", "grep", "gzip", "ls", "bash", "cmake", "perl"}) {
        std::error_code error;
        fs::path path = folder + name;
        uintmax_t size = fs::file_size(path, error);
        if (error || size < 64 * 1024 || size > 3 * 1024 * 1024) continue;
        std::string bytes = ReadWholeFile(path.string());
        // ELF, 64-bit, machine 62 (x86-64).
        if (bytes.size() == size &&
            bytes.compare(0, 4,
                          "\x7F"
                          "ELF") == 0 &&
            bytes[4] == 2 && static_cast<uint8_t>(bytes[18]) == 62 && bytes[19] == 0)
            return bytes;
    }
    return "";
}

struct EntryInfo {
    uint8_t method;
    uint8_t version;
    bool solid;
    bool encrypted;
};

// The file entries of the archive (or first volume), read with the stub's reader.
std::map<std::string, EntryInfo> ReadEntries(const std::string& archive) {
    std::map<std::string, EntryInfo> entries;
    ArchiveReader reader;
    EXPECT_TRUE(reader.OpenArchive(archive.c_str(), nullptr));
    while (reader.ReadNextHeader() != 0) {
        if (reader.currentType == EndBlock) break;
        if (reader.currentType == FileBlock && !reader.IsDirectoryEntry()) {
            const FileHeader& h = reader.fileHeader;
            std::string name = h.name;
            entries[name.substr(name.find_last_of("\\/") + 1)] = {
                h.method, h.versionNeeded, h.HasFlag(SolidFile), h.HasFlag(EncryptedFile)};
        }
        reader.SkipToNextBlock();
    }
    return entries;
}

class LzInstallTest : public ZubmakeInstallTest {
  protected:
    std::string Make(std::vector<std::string> options, const std::string& name = "setup.zub") {
        for (const auto& entry : fs::directory_iterator(work_.path()))
            if (entry.path().extension() == ".zub") fs::remove(entry.path());
        std::string out = work_ / name;
        options.insert(options.end(), {"--quiet", "-o", out, source_ / "app"});
        ZubmakeRun run = RunZubmake(work_, options, "ZUB_TEST_PASSWORD");
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        return out;
    }
    // Packs the inputs with these options, checks each entry's method and version, installs.
    void MakeAndInstall(const std::vector<std::string>& options, uint8_t method,
                        uint8_t version = kVersion29) {
        std::string what;
        for (const auto& o : options) what += o + " ";
        std::string archive = Make(options);
        for (const auto& [name, info] : ReadEntries(archive)) {
            EXPECT_EQ(info.method, method) << what << name;
            EXPECT_EQ(info.version, version) << what << name;
        }
        InstallAndCompare(archive, what);
    }
};

}  // namespace

TEST_F(LzInstallTest, KindsOfDataInstall) {
    struct Case {
        std::vector<std::string> options;
        uint8_t method, version;
        std::map<std::string, std::string> files;
    } cases[] = {
        {{"--method", "normal"},
         kMethodNormal,
         kVersion29,
         {{"text.txt", Text(200000, 1)}, {"empty.txt", ""}, {"one.txt", "x"}}},
        // 24-bit pixels (colour prediction) and 16-bit stereo samples (audio prediction).
        {{"--method", "normal"},
         kMethodNormal,
         kVersion29,
         {{"picture.bmp", Bitmap(256, 200, 2)}, {"sound.wav", Wave(60000, 3)}}},
        {{"--method", "fast"},
         kMethodFastest,
         kVersion29,
         {{"picture.bmp", Bitmap(120, 90, 4)}, {"sound.wav", Wave(20000, 5)}}},
        // Data that does not shrink is stored.
        {{"--method", "normal"}, kMethodStore, kVersion29, {{"noise.bin", RandomBytes(100000, 6)}}},
        // Matches reaching back across the whole window and positions past its wrap.
        {{"--method", "normal"}, kMethodNormal, kVersion29, {{"large.txt", LargerThanWindow()}}},
        {{"--method", "normal", "--format-version", "36"},
         kMethodNormal,
         kVersion36,
         {{"text.txt", Text(200000, 7)},
          {"picture.bmp", Bitmap(64, 64, 8)},
          {"sound.wav", Wave(10000, 9)}}},
    };
    for (const auto& c : cases) {
        Inputs(c.files);
        MakeAndInstall(c.options, c.method, c.version);
    }
}

TEST_F(LzInstallTest, ProgramWithAddressFilterInstalls) {
    std::string program = SystemProgram();
    if (program.empty()) GTEST_SKIP() << "no x86-64 program found in /usr/bin";
    // The builder recognises the program by its content and converts its calls and jumps.
    Inputs({{"tool", program}, {"notes.txt", Text(20000, 10)}});
    MakeAndInstall({"--method", "normal"}, kMethodNormal);
    MakeAndInstall({"--method", "fast", "--format-version", "36"}, kMethodFastest, kVersion36);
}

TEST_F(LzInstallTest, SolidStreamOfManySmallFiles) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 60; ++i) {
        char name[32];
        snprintf(name, sizeof name, "file%03d.txt", i);
        // Every tenth file is empty or one byte: the stream goes on across them.
        files[name] = i % 10 == 3 ? "" : i % 10 == 7 ? "z" : Text(500 + i * 37, 100 + i);
    }
    Inputs(files);
    std::string solid = Make({"--method", "normal", "--solid"}, "solid.zub");
    auto entries = ReadEntries(solid);
    ASSERT_EQ(entries.size(), files.size());
    for (const auto& [name, info] : entries) {
        EXPECT_EQ(info.method, kMethodNormal) << name;
        EXPECT_EQ(info.solid, name != "file000.txt") << name;
    }
    InstallAndCompare(solid, "solid");
    // Files that go on with the stream start in the middle of its bits: their first byte
    // says nothing, and they are listed with the stream's method.
    EXPECT_EQ(RunZubmake(work_, {"list", "-v", solid}).exitCode, 0);
    std::string listing = ReadWholeFile(work_ / "stdout.txt");
    size_t shownNormal = 0;
    for (size_t at = 0; (at = listing.find(" normal ", at)) != std::string::npos; at++)
        shownNormal++;
    EXPECT_EQ(shownNormal, files.size()) << listing;
    uintmax_t solidSize = fs::file_size(solid);
    std::string separate = Make({"--method", "normal"}, "separate.zub");
    // Later files find their words in the earlier ones' text.
    EXPECT_LT(solidSize, fs::file_size(separate));
    InstallAndCompare(separate, "separate");
}

TEST_F(LzInstallTest, EncryptedLzInstalls) {
    Inputs({{"text.txt", Text(80000, 11)},
            {"sound.wav", Wave(15000, 12)},
            {"more.txt", Text(40000, 13)}});
    struct Case {
        std::vector<std::string> options;
        uint8_t version;
    } cases[] = {
        {{"--method", "normal", "--password-env", "ZUB_TEST_PASSWORD"}, kVersion29},
        {{"--method", "normal", "--password-env", "ZUB_TEST_PASSWORD", "--solid",
          "--format-version", "36"},
         kVersion36},
    };
    for (const auto& c : cases) {
        std::string archive = Make(c.options);
        auto entries = ReadEntries(archive);
        ASSERT_EQ(entries.size(), 3u);
        for (const auto& [name, info] : entries) {
            EXPECT_TRUE(info.encrypted) << name;
            EXPECT_EQ(info.method, kMethodNormal) << name;
            EXPECT_EQ(info.version, c.version) << name;
        }
        InstallAndCompare(archive, c.options.back());
    }
}

TEST_F(LzInstallTest, LzDataSplitOverVolumes) {
    // Bytes of 64 values pack to about three quarters of their size, so the stream really
    // crosses two volume ends.
    std::string bytes = RandomBytes(150000, 14);
    for (char& c : bytes) c = static_cast<char>(c & 63);
    Inputs({{"a-noise.bin", bytes}, {"b-text.txt", Text(30000, 15)}});
    struct Case {
        std::vector<std::string> options;
    } cases[] = {
        {{"--method", "normal", "--volume-size", "48k"}},
        {{"--method", "fast", "--volume-size", "48k", "--solid", "--password-env",
          "ZUB_TEST_PASSWORD"}},
    };
    for (const auto& c : cases) {
        Make(c.options, "v.zub");
        std::string firstVolume = work_ / "v.part1.zub";
        EXPECT_TRUE(fs::exists(work_ / "v.part2.zub"));
        EXPECT_TRUE(fs::exists(work_ / "v.part3.zub"));
        auto entries = ReadEntries(firstVolume);
        ASSERT_EQ(entries.count("a-noise.bin"), 1u);
        EXPECT_NE(entries["a-noise.bin"].method, kMethodStore);
        InstallAndCompare(firstVolume, c.options[1]);
    }
}

TEST_F(LzInstallTest, AnyNumberOfThreadsGivesTheSameArchive) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 12; ++i) files["text" + std::to_string(i) + ".txt"] = Text(40000, 200 + i);
    for (int i = 0; i < 3; ++i)
        files["noise" + std::to_string(i) + ".bin"] = RandomBytes(30000, 300 + i);
    files["picture.bmp"] = Bitmap(128, 64, 400);
    files["sound.wav"] = Wave(20000, 401);
    files["sub/empty"] = "";
    files["sub/again.txt"] = files["text3.txt"];
    // Many copies, of texts and of noise, spread over the groups; they go with the files
    // they repeat wherever those are packed.
    for (int i = 0; i < 10; ++i) {
        files["copies/t" + std::to_string(i) + ".txt"] =
            files["text" + std::to_string(i % 4) + ".txt"];
        files["copies/n" + std::to_string(i)] = files["noise" + std::to_string(i % 3) + ".bin"];
    }
    Inputs(files);
    const std::vector<std::vector<std::string>> cases = {
        {"--method", "normal"},
        {"--method", "normal", "--solid", "--solid-group", "64k"},
        {"--method", "best", "--solid", "--solid-group", "100k"},
        {"--method", "best"},
        {"--method", "fast", "--solid", "--solid-group", "0", "--format-version", "36"},
    };
    for (const auto& options : cases) {
        std::string what;
        for (const auto& o : options) what += o + " ";
        std::vector<std::string> one = options, four = options;
        one.insert(one.end(), {"--reproducible", "--threads", "1"});
        four.insert(four.end(), {"--reproducible", "--threads", "4"});
        std::string single = ReadWholeFile(Make(one, "one.zub"));
        std::string archive = Make(four, "four.zub");
        EXPECT_TRUE(ReadWholeFile(archive) == single) << what;
        InstallAndCompare(archive, what);
    }
}

TEST_F(LzInstallTest, SolidGroupsStartNewStreams) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 10; ++i) files["t" + std::to_string(i) + ".txt"] = Text(40000, 500 + i);
    Inputs(files);
    // 40000-byte files: a group of 64 KiB closes after its second file.
    struct Case {
        std::vector<std::string> options;
        size_t streams;
    } cases[] = {
        {{"--solid"}, 1},
        {{"--solid", "--solid-group", "0"}, 1},
        {{"--solid", "--solid-group", "64k"}, 5},
        {{"--solid", "--solid-group", "1"}, 10},
        {{"--solid", "--solid-group", "16777215g"}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> options = {"--method", "normal", "--threads", "3"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        std::string archive = Make(options);
        size_t starts = 0;
        for (const auto& [name, info] : ReadEntries(archive)) {
            EXPECT_EQ(info.method, kMethodNormal) << name;
            if (!info.solid) starts++;
        }
        EXPECT_EQ(starts, c.streams) << c.options.back();
        InstallAndCompare(archive, c.options.back());
    }
}

TEST_F(LzInstallTest, SolidArchivesOrderFilesByNameOrByKindForPpm) {
    std::string program = Bitmap(64, 32, 600);
    Inputs({{"b.txt", Text(3000, 601)},
            {"a.bin", program},
            {"sub/e.txt", Text(3000, 602)},
            {"c.h", Text(3000, 603)},
            {"d.bin", Bitmap(32, 32, 604)}});
    auto listing = [&](const std::vector<std::string>& options) {
        std::string archive = Make(options);
        InstallAndCompare(archive, options.back());
        EXPECT_EQ(RunZubmake(work_, {"list", archive}).exitCode, 0);
        std::string text = ReadWholeFile(work_ / "stdout.txt");
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        std::replace(text.begin(), text.end(), '\\', '/');
        return text;
    };
    // Folders first. LZ alone takes the files by name; PPM, which keeps its stream only from
    // text to text, takes texts before the rest, each by extension, then by name; best packs
    // both ways and keeps the smaller, here the one that gives PPM all the texts in a run.
    const std::string byName =
        "app/\napp/sub/\napp/a.bin\napp/b.txt\napp/c.h\napp/d.bin\napp/sub/e.txt\n";
    const std::string byKind =
        "app/\napp/sub/\napp/c.h\napp/b.txt\napp/sub/e.txt\napp/a.bin\napp/d.bin\n";
    EXPECT_EQ(listing({"--method", "normal", "--solid"}), byName);
    EXPECT_EQ(listing({"--method", "fast", "--solid"}), byName);
    EXPECT_EQ(listing({"--method", "ppm", "--solid"}), byKind);
    EXPECT_EQ(listing({"--method", "best", "--solid"}), byKind);
    // Without --solid the scanned order stays.
    EXPECT_EQ(listing({"--method", "normal"}),
              "app/\napp/a.bin\napp/b.txt\napp/c.h\napp/d.bin\napp/sub/\napp/sub/e.txt\n");
}

TEST_F(LzInstallTest, CopiesFollowTheFileTheyRepeat) {
    const std::string licence = Text(3000, 610), noise = RandomBytes(40000, 611);
    std::string nearly = licence;
    nearly.back() = '!';
    std::map<std::string, std::string> files = {{"a/licence.txt", licence},
                                                {"b/licence.txt", licence},
                                                {"c/COPYING", licence},
                                                {"d/notes.txt", nearly},
                                                {"noise.bin", noise},
                                                {"p.bmp", Bitmap(64, 200, 612)},
                                                {"zz.dat", noise},
                                                {"e/empty", ""},
                                                {"f/empty", ""}};
    auto listing = [&](const std::string& archive) {
        EXPECT_EQ(RunZubmake(work_, {"list", archive}).exitCode, 0);
        std::string text = ReadWholeFile(work_ / "stdout.txt");
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        std::replace(text.begin(), text.end(), '\\', '/');
        return text;
    };
    // Groups of 64 KiB: the noise and the picture fill one, and its copy would start the
    // next, where nothing of the noise is left to match.
    const std::vector<std::string> options = {"--method", "normal", "--solid", "--solid-group",
                                              "64k"};
    Inputs(files);
    std::string archive = Make(options);
    InstallAndCompare(archive, "copies");
    EXPECT_EQ(listing(archive),
              "app/\napp/a/\napp/b/\napp/c/\napp/d/\napp/e/\napp/f/\n"
              "app/a/licence.txt\napp/b/licence.txt\napp/c/COPYING\napp/d/notes.txt\n"
              "app/e/empty\napp/f/empty\napp/noise.bin\napp/zz.dat\napp/p.bmp\n");
    auto entries = ReadEntries(archive);
    EXPECT_TRUE(entries["zz.dat"].solid);
    EXPECT_EQ(RunZubmake(work_, {"test", archive}).exitCode, 0);
    // A copy costs a small part of what its first occurrence does (the noise: 40000 bytes).
    uintmax_t withCopies = fs::file_size(archive);
    files.erase("zz.dat");
    files.erase("b/licence.txt");
    files.erase("c/COPYING");
    Inputs(files);
    uintmax_t without = fs::file_size(Make(options));
    EXPECT_LT(withCopies, without + 2000) << without;
}

TEST_F(LzInstallTest, DataThatDoesNotShrinkIsStoredAtEveryLevel) {
    std::string noise = RandomBytes(200000, 700);
    Inputs({{"noise.bin", noise}, {"text.txt", Text(20000, 701)}});
    for (const char* method : {"fast", "normal", "best"}) {
        for (bool solid : {false, true}) {
            std::vector<std::string> options = {"--method", method};
            if (solid) options.push_back("--solid");
            std::string what = std::string(method) + (solid ? " solid" : "");
            std::string archive = Make(options);
            auto entries = ReadEntries(archive);
            // Alone, the noise is kept as it is; going on with a stream, it stays in it (later
            // files may repeat it) at no more than 1/256 over its size.
            if (!solid) {
                EXPECT_EQ(entries["noise.bin"].method, kMethodStore) << what;
            }
            EXPECT_LT(fs::file_size(archive), noise.size() + noise.size() / 256 + 20000) << what;
            InstallAndCompare(archive, what);
        }
    }
}
