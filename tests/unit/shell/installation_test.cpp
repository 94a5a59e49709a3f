/*
 * Makes a nested destination in one call and checks that it becomes the current folder, then that
 * a path leading through a plain file is refused.
 */
#include "shell/installation.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"
#include "platform/system.h"
#include "test_support.h"

namespace fs = std::filesystem;

TEST(EnterDestination, MakesTheWholePathAndEntersIt) {
    TempDir dir;
    char saved[kPathBuffer];
    ASSERT_TRUE(GetCurrentFolder(saved, kPathBuffer));
    std::string sep(1, kPathSeparator);
    std::string target = dir / ("a" + sep + "b" + sep + "c");
    EXPECT_TRUE(EnterDestination(target.c_str()));
    char now[kPathBuffer];
    ASSERT_TRUE(GetCurrentFolder(now, kPathBuffer));
    // Compares the folders themselves, as one folder can be spelled in several ways.
    EXPECT_TRUE(fs::equivalent(now, target));

    // A file holds the name: the folder cannot be entered.
    std::string blocked = dir / "file";
    WriteWholeFile(blocked, "x");
    EXPECT_FALSE(EnterDestination((blocked + sep + "sub").c_str()));
    // Leaves the temp folder before dir is destroyed.
    ASSERT_TRUE(SetCurrentFolder(saved));
}
