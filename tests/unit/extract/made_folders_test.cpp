#include "extract/made_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

#ifndef _WIN32
namespace fs = std::filesystem;

// Files come folder by folder, and a folder shares most of its path with the one before:
// only the part it does not share is looked at again, and a link there is still found.
TEST(MadeFolders, EveryFolderOfAParentIsFreeOfLinks) {
    TempDir dir;
    TempDir outside;
    std::string root = dir.path() + "/";
    fs::create_directories(root + "d/a/b");
    fs::create_directory_symlink(outside.path(), root + "d/a/c");
    fs::create_directory_symlink(outside.path(), root + "d/ab");
    fs::create_directory_symlink(outside.path(), root + "d/a/b2");
    struct Case {
        const char* path;  // under root
        bool allowed;
    } cases[] = {
        {"d/a/b/f", true},
        {"d/a/c/x/f", false},  // shares d/a with the folder checked before
        {"d/a/b/g", true},
        {"d/ab/f", false},  // d/a is checked, d/ab is another name
        {"d/a/b2/f", false},
        {"d/a/f", true},  // a folder of one checked before
        {"d/a/b/new/deeper/f", true},
        {"d/a/b/new/deeper/g", true},
        {"d/a/c/f", false},
    };
    MadeFolders folders;
    for (const Case& c : cases) {
        std::string path = root + c.path;
        EXPECT_EQ(folders.PrepareParents(path.c_str(), dir.path().size()), c.allowed) << c.path;
    }
    // The folders about to be made are known as made; the others are not.
    uint32_t mode = 0700;
    EXPECT_TRUE(folders.SetMode((root + "d/a/b/new").c_str(), &mode, 0));
    EXPECT_TRUE(folders.SetMode((root + "d/a/b/new/deeper").c_str(), &mode, 0));
    EXPECT_FALSE(folders.SetMode((root + "d/a/b").c_str(), &mode, 0));
    EXPECT_FALSE(folders.SetMode((root + "d").c_str(), &mode, 0));
}
#endif
