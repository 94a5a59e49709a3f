#include "extract/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_handle.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

class OutputFileTest : public RunStateTest {
  protected:
    // Creates the output for `path` and writes "new" into it when it was created.
    bool Extract(std::string& path, bool* rejected = nullptr) {
        char name[kPathBuffer];
        CopyString(name, path.c_str());
        FileHandle file;
        FolderChain byName;
        bool created = CreateOutputFile(&file, name, nullptr, rejected, 3, 0, byName);
        if (created) {
            file.Write("new", 3);
            file.Close();
        }
        path = name;
        return created;
    }

    TempDir dir;
};

}  // namespace

TEST_F(OutputFileTest, ReplaceAnswers) {
    struct Case {
        std::vector<ReplaceChoice> choices;
        std::vector<std::string> newNames;
        bool created;
        bool rejected;
        std::string finalName;  // relative to the folder
        std::string oldContent;
    } cases[] = {
        {{ReplaceYes}, {}, true, false, "a.txt", "new"},
        {{ReplaceNo}, {}, false, true, "a.txt", "old"},
        // A bare new name stays in the file's folder.
        {{ReplaceRename}, {"b.txt"}, true, false, "b.txt", "old"},
        // A new name that exists too is asked about again.
        {{ReplaceRename, ReplaceRename}, {"taken.txt", "c.txt"}, true, false, "c.txt", "old"},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case keeps "b.txt" or "c.txt" from an earlier case from counting
        // as existing files.
        TempDir folder;
        WriteWholeFile(folder / "a.txt", "old");
        WriteWholeFile(folder / "taken.txt", "taken");
        ui.questions.clear();
        ui.replaceAnswers.assign(c.choices.begin(), c.choices.end());
        ui.newNames.assign(c.newNames.begin(), c.newNames.end());
        std::string path = folder / "a.txt";
        bool rejected = false;
        EXPECT_EQ(Extract(path, &rejected), c.created);
        EXPECT_EQ(rejected, c.rejected);
        EXPECT_EQ(path, folder / c.finalName);
        // After a rename the file first asked about must still hold its old contents; only a yes
        // changes it.
        EXPECT_EQ(ReadWholeFile(folder / "a.txt"), c.oldContent);
        if (c.created) {
            EXPECT_EQ(ReadWholeFile(path), "new");
        }
        EXPECT_EQ(ReadWholeFile(folder / "taken.txt"), "taken");
    }
}

// The new name has a folder part, so it is used as given and not joined to the folder of "a.txt".
TEST_F(OutputFileTest, RenameWithAFolderReplacesTheWholePath) {
    WriteWholeFile(dir / "a.txt", "old");
    std::string elsewhere = dir / "other.txt";
    ui.replaceAnswers = {ReplaceRename};
    ui.newNames = {elsewhere};
    std::string path = dir / "a.txt";
    EXPECT_TRUE(Extract(path));
    EXPECT_EQ(path, elsewhere);
    EXPECT_EQ(ReadWholeFile(elsewhere), "new");
}

TEST_F(OutputFileTest, OverwriteAllReplacesReadOnlyFilesWithoutAsking) {
    std::string path = dir / "ro.txt";
    WriteWholeFile(path, "old");
    WriteAttributes(path.c_str(), nullptr, kAttrReadOnly);
    // Stands in for an answer: none is queued, and the check below requires that no question was
    // asked. The read-only attribute must not stop the replacement either.
    Session().overwriteAll = true;
    EXPECT_TRUE(Extract(path));
    EXPECT_EQ(ReadWholeFile(path), "new");
    EXPECT_TRUE(ui.questions.empty());
}

TEST_F(OutputFileTest, MissingFoldersAreMadeOnTheSecondTry) {
    std::string sep(1, kPathSeparator);
    // Neither "x" nor "x/y" exists, so both levels have to be made before the file can be created.
    std::string path = dir / ("x" + sep + "y" + sep + "f.txt");
    EXPECT_TRUE(Extract(path));
    EXPECT_EQ(ReadWholeFile(path), "new");
}

TEST_F(OutputFileTest, FolderEntryRemovesAFileHoldingItsName) {
    std::string path = dir / "folder";
    WriteWholeFile(path, "file");
    ui.replaceAnswers = {ReplaceYes};
    char name[kPathBuffer];
    CopyString(name, path.c_str());
    FolderChain byName;
    EXPECT_TRUE(CreateOutputFile(nullptr, name, nullptr, nullptr, 0, 0, byName));
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(OutputFileTest, CancelEndsTheRunWith255) {
    std::string path = dir / "a.txt";
    WriteWholeFile(path, "old");
    // The cancel ends the process, so it runs in a child; the parent then checks that the old file
    // was not touched.
    EXPECT_EXIT(
        {
            ui.replaceAnswers = {ReplaceCancel};
            Extract(path);
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(ReadWholeFile(path), "old");
}

TEST_F(OutputFileTest, NoShortNameClashForOrdinaryNames) {
    std::string path = dir / "plain.txt";
    WriteWholeFile(path, "p");
    // False means that no alias had to be moved out of the way. A missing file gives the same
    // answer, and the existing one keeps its name and contents.
    EXPECT_FALSE(FreeShortNameAlias(path.c_str(), nullptr));
    EXPECT_FALSE(FreeShortNameAlias((dir / "missing.txt").c_str(), nullptr));
    EXPECT_EQ(ReadWholeFile(path), "p");
}
