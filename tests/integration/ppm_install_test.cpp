// Archives packed with PPM by zubmake (alone, or chosen per file by --method best), installed
// through the extraction run: the stub's decoder must give back every byte the builder's
// model coded.
#include <gtest/gtest.h>

#include <algorithm>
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

// Binary bytes of a few values, zeros among them: not text, but they shrink.
std::string FewByteValues(size_t size, unsigned seed) {
    std::string bytes = RandomBytes(size, seed);
    for (char& c : bytes) c = static_cast<char>((c & 0x0F) * 17);
    return bytes;
}

// Sentences of common words: text with the statistics PPM is made for.
std::string EnglishText(size_t size, unsigned seed) {
    static const char* const kWords[] = {
        "the",     "of",     "and",    "to",      "in",       "a",       "is",    "that",
        "for",     "it",     "as",     "was",     "with",     "be",      "by",    "on",
        "not",     "he",     "this",   "are",     "or",       "his",     "from",  "at",
        "which",   "but",    "have",   "an",      "had",      "they",    "you",   "were",
        "there",   "one",    "all",    "we",      "can",      "her",     "has",   "been",
        "if",      "more",   "when",   "will",    "would",    "who",     "so",    "no",
        "garden",  "river",  "letter", "morning", "question", "village", "light", "window",
        "history", "number", "people", "because", "through",  "between", "never", "another"};
    std::mt19937 random(seed);
    std::string text;
    bool startSentence = true;
    while (text.size() < size) {
        std::string word = kWords[random() % std::size(kWords)];
        if (startSentence) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        text += word;
        unsigned r = random() % 16;
        startSentence = r == 0;
        text += r == 0 ? ".\n" : r == 1 ? ", " : " ";
    }
    text.resize(size);
    return text;
}

// Functions in a C-like language, their names and numbers varying.
std::string SourceCode(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::ostringstream code;
    while (static_cast<size_t>(code.tellp()) < size) {
        unsigned n = random() % 1000;
        code << "// Returns the sum of the first " << n << " entries of the table.\n"
             << "static int SumOfTable" << n << "(const int* table, size_t count) {\n"
             << "    int total = 0;\n"
             << "    for (size_t i = 0; i < count && i < " << n << "; ++i) {\n"
             << "        if (table[i] < " << random() % 97 << ") continue;\n"
             << "        total += table[i] * " << random() % 13 << ";\n"
             << "    }\n"
             << "    return total;\n"
             << "}\n\n";
    }
    std::string text = code.str();
    text.resize(size);
    return text;
}

// Text with every byte value in it, the rarest of which becomes the escape byte.
std::string TextWithEveryByte() {
    std::string text = EnglishText(60000, 7);
    for (size_t i = 0; i < 256; ++i) text[i * 200 + 50] = static_cast<char>(i);
    // And runs of the default escape byte, in case the model keeps it.
    for (size_t i = 0; i < 20; ++i) text.replace(i * 2000 + 900, 3, "\x02\x02\x02");
    return text;
}

struct EntryInfo {
    uint8_t method;
    bool solid;
    bool encrypted;
    int firstByte;  // of the packed data; -1 when there is none
};

// The file entries of a (single volume) archive, read with the stub's reader.
std::map<std::string, EntryInfo> ReadEntries(const std::string& archive) {
    std::map<std::string, EntryInfo> entries;
    ArchiveReader reader;
    EXPECT_TRUE(reader.OpenArchive(archive.c_str(), nullptr));
    while (reader.ReadNextHeader() != 0) {
        if (reader.currentType == EndBlock) break;
        if (reader.currentType == FileBlock && !reader.IsDirectoryEntry()) {
            const FileHeader& h = reader.fileHeader;
            EntryInfo info{h.method, h.HasFlag(SolidFile), h.HasFlag(EncryptedFile), -1};
            uint8_t first = 0;
            if (h.packedSize > 0 &&
                reader.SeekOnce(reader.nextBlockOffset - h.packedSize, SeekBegin) &&
                reader.ReadOnce(&first, 1) == 1)
                info.firstByte = first;
            std::string name = h.name;
            entries[name.substr(name.find_last_of("/\\") + 1)] = info;
        }
        reader.SkipToNextBlock();
    }
    return entries;
}

constexpr int kPpmMark = 0x80, kRestartFlag = 0x20;

class PpmInstallTest : public ZubmakeInstallTest {
  protected:
    std::string Make(std::vector<std::string> options, const std::string& name = "setup.zub") {
        std::string out = work_ / name;
        fs::remove(out);
        options.insert(options.end(), {"--quiet", "-o", out, source_ / "app"});
        ZubmakeRun run = RunZubmake(work_, options, "ZUB_TEST_PASSWORD");
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        return out;
    }
    std::string ListVerbose(const std::string& archive, bool withPassword) {
        std::vector<std::string> args = {"list", "-v", archive};
        if (withPassword) args.insert(args.begin() + 1, {"--password-env", "ZUB_TEST_PASSWORD"});
        ZubmakeRun run = RunZubmake(work_, args, withPassword ? "ZUB_TEST_PASSWORD" : "");
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        std::string text = ReadWholeFile(work_ / "stdout.txt");
        // Windows writes its lines with carriage returns.
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    }
};

}  // namespace

TEST_F(PpmInstallTest, PpmArchivesInstall) {
    struct Case {
        std::vector<std::string> options;
        std::map<std::string, std::string> files;
    } cases[] = {
        {{}, {{"english.txt", EnglishText(150000, 1)}, {"code.c", SourceCode(120000, 2)}}},
        {{"--ppm-order", "2"}, {{"english.txt", EnglishText(80000, 3)}}},
        {{"--ppm-order", "16"}, {{"code.c", SourceCode(80000, 4)}}},
        {{"--ppm-order", "64"}, {{"english.txt", EnglishText(80000, 5)}}},
        // Far more than a model of 1 MiB holds: it fills and starts again, on both sides alike.
        {{"--ppm-mem", "1", "--ppm-order", "16"},
         {{"long.txt", EnglishText(1500000, 6) + SourceCode(600000, 6)}}},
        {{}, {{"escapes.txt", TextWithEveryByte()}, {"empty.txt", ""}}},
        // Binary data that PPM still has to take.
        {{"--format-version", "36"}, {{"bytes.bin", FewByteValues(40000, 8)}}},
    };
    for (const auto& c : cases) {
        Inputs(c.files);
        std::vector<std::string> options = {"--method", "ppm"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        std::string what = "--method ppm";
        for (const auto& o : c.options) what += " " + o;
        std::string archive = Make(options);
        for (const auto& [name, info] : ReadEntries(archive)) {
            if (files_[name].empty()) continue;
            EXPECT_EQ(info.firstByte & (kPpmMark | kRestartFlag), kPpmMark | kRestartFlag)
                << what << ": " << name;
        }
        InstallAndCompare(archive, what);
    }
}

TEST_F(PpmInstallTest, DataThatDoesNotShrinkIsStored) {
    Inputs({{"noise.bin", RandomBytes(40000, 9)}, {"story.txt", EnglishText(30000, 10)}});
    for (const char* method : {"ppm", "best"}) {
        std::string archive = Make({"--method", method});
        auto entries = ReadEntries(archive);
        EXPECT_EQ(entries["noise.bin"].method, kMethodStore) << method;
        EXPECT_NE(entries["story.txt"].firstByte & kPpmMark, 0) << method;
        InstallAndCompare(archive, method);
    }
}

TEST_F(PpmInstallTest, SolidPpmContinuesTheModel) {
    std::string first = EnglishText(100000, 11), second = EnglishText(100000, 12);
    Inputs({{"a.txt", first}, {"b.txt", second}});
    std::string solid = Make({"--method", "ppm", "--solid"}, "solid.zub");
    std::string separate = Make({"--method", "ppm"}, "separate.zub");
    auto entries = ReadEntries(solid);
    EXPECT_EQ(entries["a.txt"].firstByte & (kPpmMark | kRestartFlag), kPpmMark | kRestartFlag);
    EXPECT_FALSE(entries["a.txt"].solid);
    // The second file's block goes on with the first one's model: no restart.
    EXPECT_EQ(entries["b.txt"].firstByte & (kPpmMark | kRestartFlag), kPpmMark);
    EXPECT_TRUE(entries["b.txt"].solid);
    // A model that has learnt the words already codes them in fewer bytes.
    EXPECT_LT(fs::file_size(solid), fs::file_size(separate));
    InstallAndCompare(solid, "solid");
    InstallAndCompare(separate, "separate");
}

TEST_F(PpmInstallTest, BestPicksPerFileAndKeepsSolidStreamsToOneMethod) {
    struct Case {
        std::vector<std::string> options;
        bool encrypted;
    } cases[] = {
        {{}, false},
        {{"--solid"}, false},
        {{"--password-env", "ZUB_TEST_PASSWORD"}, true},
        {{"--password-env", "ZUB_TEST_PASSWORD", "--solid", "--format-version", "36"}, true},
        {{"--password-env", "ZUB_TEST_PASSWORD", "--encrypt-headers"}, true},
    };
    // Scanned as text, noise, text, text; a solid archive packs the texts first, then the
    // rest. The noise does not shrink and is stored.
    Inputs({{"1-story.txt", EnglishText(120000, 21)},
            {"2-noise.bin", RandomBytes(60000, 22)},
            {"3-words.txt", EnglishText(90000, 23)},
            {"4-more.txt", EnglishText(50000, 24)}});
    for (const auto& c : cases) {
        std::string what = "--method best";
        for (const auto& o : c.options) what += " " + o;
        std::vector<std::string> options = {"--method", "best"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        std::string archive = Make(options);
        const bool solid =
            std::find(c.options.begin(), c.options.end(), "--solid") != c.options.end();
        const bool headersHidden =
            std::find(c.options.begin(), c.options.end(), "--encrypt-headers") != c.options.end();
        if (!c.encrypted) {
            auto entries = ReadEntries(archive);
            EXPECT_NE(entries["1-story.txt"].firstByte & kPpmMark, 0) << what;
            EXPECT_EQ(entries["2-noise.bin"].method, kMethodStore) << what;
            EXPECT_NE(entries["3-words.txt"].firstByte & kPpmMark, 0) << what;
            EXPECT_NE(entries["4-more.txt"].firstByte & kPpmMark, 0) << what;
            // The texts of a solid archive make one stream that goes on with its model.
            EXPECT_FALSE(entries["1-story.txt"].solid) << what;
            EXPECT_EQ(entries["3-words.txt"].solid, solid) << what;
            EXPECT_EQ(entries["4-more.txt"].solid, solid) << what;
            if (solid) {
                EXPECT_EQ(entries["3-words.txt"].firstByte & kRestartFlag, 0) << what;
                EXPECT_EQ(entries["4-more.txt"].firstByte & kRestartFlag, 0) << what;
            }
        }
        // Encrypted data shows its method only to a password; hidden headers need one anyway.
        for (bool withPassword : {false, true}) {
            if (headersHidden && !withPassword) continue;
            std::string listing = ListVerbose(archive, withPassword);
            for (const auto& [name, method] : std::map<std::string, std::string>{
                     {"1-story.txt", "ppm"}, {"2-noise.bin", "store"}, {"3-words.txt", "ppm"}}) {
                std::string shown =
                    c.encrypted && !withPassword && method != "store" ? "?" : method;
                size_t end = listing.find(name + "\n");
                ASSERT_NE(end, std::string::npos) << what << ": " << name << " in\n" << listing;
                size_t start = listing.rfind('\n', end) + 1;
                std::string line = listing.substr(start, end - start);
                EXPECT_NE(line.find(" " + shown + " "), std::string::npos)
                    << what << (withPassword ? " listed with the password: " : ": ") << line;
            }
        }
        InstallAndCompare(archive, what);
    }
}
