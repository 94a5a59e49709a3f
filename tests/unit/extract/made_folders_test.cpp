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

// A large installer notes a hundred thousand folders and more: every one is found again by
// its exact name, and a name that differs in case or by a character is another folder.
TEST(MadeFolders, FindsEveryFolderOfManyByItsExactName) {
    MadeFolders folders;
    constexpr int kFolders = 40000;
    auto name = [](int i) {
        return "dest/g" + std::to_string(i % 97) + "/Folder" + std::to_string(i);
    };
    for (int i = 0; i < kFolders; ++i) folders.NoteMade(name(i).c_str());
    for (int i = 0; i < kFolders; i += 7) folders.NoteMade(name(i).c_str());
    uint32_t mode = 0755;
    for (int i = 0; i < kFolders; ++i) {
        std::string n = name(i);
        ASSERT_TRUE(folders.SetMode(n.c_str(), &mode, 0)) << n;
        std::string other = n;
        other[other.find('F')] = 'f';
        ASSERT_FALSE(folders.SetMode(other.c_str(), &mode, 0)) << other;
        ASSERT_FALSE(folders.SetMode((n + "x").c_str(), &mode, 0)) << n;
    }
    EXPECT_FALSE(folders.SetMode("dest/g0", &mode, 0));
}
