// A test that packs a folder of inputs with zubmake and installs the result the way the
// silent run does: the archive is the program file, the destination the current folder,
// the password given to the prompt by the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/strings.h"
#include "platform/system.h"
#include "shell/installation.h"
#include "test_support.h"
#include "zubmake_runner.h"

class ZubmakeInstallTest : public RunStateTest {
  protected:
    void SetUp() override {
        RunStateTest::SetUp();
        ASSERT_TRUE(GetCurrentFolder(saved_, kPathBuffer));
        std::filesystem::create_directories(std::filesystem::path(source_.path()) / "app");
    }
    void TearDown() override {
        SetCurrentFolder(saved_);
        RunStateTest::TearDown();
    }

    // Puts these files in a fresh app folder.
    void Inputs(const std::map<std::string, std::string>& files) {
        std::filesystem::remove_all(source_ / "app");
        std::filesystem::create_directories(std::filesystem::path(source_.path()) / "app");
        files_ = files;
        for (const auto& [name, data] : files) {
            std::filesystem::path path = std::filesystem::path(source_.path()) / "app" / name;
            std::filesystem::create_directories(path.parent_path());
            WriteWholeFile(path.string(), data);
        }
    }

    // Installs the archive into a fresh destination and compares every file.
    void InstallAndCompare(const std::string& archive, const std::string& what) {
        ResetRunState();
        ui.lines.clear();
        ui.passwords = {"correct horse"};
        std::filesystem::remove_all(dest_ / "app");
        CopyString(Session().modulePath, archive.c_str());
        ASSERT_TRUE(EnterDestination(dest_.path().c_str()));
        RunExtraction();
        SetCurrentFolder(saved_);
        EXPECT_EQ(Errors().RecordedCode(), ExitSuccess) << what;
        for (const auto& line : ui.lines)
            if (line.emphasised) ADD_FAILURE() << what << ": " << line.text;
        for (const auto& [name, data] : files_)
            EXPECT_TRUE(ReadWholeFile(dest_ / ("app/" + name)) == data) << what << ": " << name;
    }

    TempDir work_, source_, dest_;
    std::map<std::string, std::string> files_;
    char saved_[kPathBuffer];
};
