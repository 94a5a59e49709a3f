// A file of more than 4 GiB (sparse on disk: a few stretches of data in zeros) packed by
// zubmake, stored and with LZ, and installed through the extraction run: its sizes need the
// headers' high fields, and the installed file must equal it byte for byte. Slow: run with
// ctest -L slow.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "install_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kSize = (4ull << 30) + (1u << 20) + 123;

// Where the file holds data, and how much: the start, across the 4 GiB line, the end.
struct Stretch {
    uint64_t at;
    size_t length;
};
constexpr Stretch kStretches[] = {{0, 100000}, {(4ull << 30) - 5000, 20000}, {kSize - 3000, 3000}};

void WriteSparse(const std::string& path) {
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kSize)), 0);
    std::mt19937 random(7);
    for (const Stretch& s : kStretches) {
        std::vector<char> data(s.length);
        // Text-like bytes: they shrink, so the LZ file is really packed.
        for (char& c : data) c = static_cast<char>('a' + random() % 8);
        ASSERT_EQ(pwrite(fd, data.data(), data.size(), static_cast<off_t>(s.at)),
                  static_cast<ssize_t>(data.size()));
    }
    close(fd);
}

bool SameContents(const std::string& a, const std::string& b) {
    FILE* fa = fopen(a.c_str(), "rb");
    FILE* fb = fopen(b.c_str(), "rb");
    bool same = fa != nullptr && fb != nullptr;
    std::vector<char> x(1 << 20), y(1 << 20);
    while (same) {
        size_t n = fread(x.data(), 1, x.size(), fa);
        size_t m = fread(y.data(), 1, y.size(), fb);
        same = n == m && std::equal(x.begin(), x.begin() + n, y.begin());
        if (n == 0) break;
    }
    if (fa) fclose(fa);
    if (fb) fclose(fb);
    return same;
}

class LargeFileTest : public ZubmakeInstallTest {};

}  // namespace

TEST_F(LargeFileTest, FileOverFourGibibytesPacksAndInstalls) {
    std::string big = source_ / "app/big.bin";
    WriteSparse(big);
    for (const char* method : {"store", "fast"}) {
        std::string archive = work_ / "big.zub";
        ZubmakeRun run =
            RunZubmake(work_, {"--quiet", "--method", method, "-o", archive, source_ / "app"});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        bool found = false;
        {
            ArchiveReader reader;
            ASSERT_TRUE(reader.OpenArchive(archive.c_str(), nullptr));
            while (reader.ReadNextHeader() != 0 && reader.currentType != EndBlock) {
                if (reader.currentType == FileBlock && !reader.IsDirectoryEntry()) {
                    found = true;
                    EXPECT_EQ(static_cast<uint64_t>(reader.fileHeader.fullUnpackedSize), kSize)
                        << method;
                    EXPECT_EQ(reader.fileHeader.method,
                              std::string(method) == "store" ? kMethodStore : kMethodFastest);
                }
                reader.SkipToNextBlock();
            }
        }
        EXPECT_TRUE(found) << method;

        ResetRunState();
        ui.lines.clear();
        fs::remove_all(dest_ / "app");
        CopyString(Session().modulePath, archive.c_str());
        ASSERT_TRUE(EnterDestination(dest_.path().c_str()));
        RunExtraction();
        SetCurrentFolder(saved_);
        EXPECT_EQ(Errors().RecordedCode(), ExitSuccess) << method;
        for (const auto& line : ui.lines)
            if (line.emphasised) ADD_FAILURE() << method << ": " << line.text;
        std::string installed = dest_ / "app/big.bin";
        EXPECT_EQ(fs::file_size(installed), kSize) << method;
        EXPECT_TRUE(SameContents(big, installed)) << method;
        fs::remove_all(dest_ / "app");
        fs::remove(archive);
    }
}
