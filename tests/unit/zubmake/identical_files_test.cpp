#include "identical_files.h"

#include <gtest/gtest.h>

#include "test_support.h"

using namespace zubmake;

TEST(IdenticalFilesTest, EachFileNamesTheFirstOfItsContents) {
    // Contents of one size that differ only in their last byte (beyond any piece read at
    // once), or only in their first; empty files; one file longer than the read piece.
    const std::string big = RandomBytes((1u << 20) + 5000, 1);
    std::string bigLastDiffers = big, bigFirstDiffers = big;
    bigLastDiffers.back() ^= 1;
    bigFirstDiffers.front() ^= 1;
    struct Case {
        std::vector<std::string> contents;
        std::vector<size_t> first;
    } cases[] = {
        {{"same", "same", "same"}, {0, 0, 0}},
        {{"abcd", "abce", "abcd", "abce", "abcf"}, {0, 1, 0, 1, 4}},
        {{"", "", "x", ""}, {0, 1, 2, 3}},
        {{"short", "longer", "short!", "longer"}, {0, 1, 2, 1}},
        {{big, bigLastDiffers, bigFirstDiffers, big, bigLastDiffers}, {0, 1, 2, 0, 1}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::vector<InputEntry> entries;
        for (size_t i = 0; i < c.contents.size(); i++) {
            std::string path = dir / ("f" + std::to_string(i));
            WriteWholeFile(path, c.contents[i]);
            InputEntry entry;
            entry.source = path;
            std::string error;
            ASSERT_TRUE(LookUpHost(entry.source, entry.info, error)) << error;
            entries.push_back(entry);
        }
        std::vector<const InputEntry*> files;
        for (const auto& entry : entries) files.push_back(&entry);
        EXPECT_EQ(FindIdenticalFiles(files), c.first) << c.contents.size() << " files";
    }
}
