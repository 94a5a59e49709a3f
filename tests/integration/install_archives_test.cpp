// Archives made by zubmake, installed the way the silent run installs them: the archive is
// the program file, the destination the current folder, prompts answered by the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "run/messages.h"
#include "shell/installation.h"
#include "test_support.h"
#include "zubmake_runner.h"

namespace fs = std::filesystem;

namespace {

class InstallArchivesTest : public RunStateTest {
  protected:
    void SetUp() override {
        RunStateTest::SetUp();
        ASSERT_TRUE(GetCurrentFolder(saved_, kPathBuffer));
        fs::create_directories(fs::path(source_.path()) / "app" / "sub");
        WriteWholeFile(source_ / "app/readme.txt", "read me");
        WriteWholeFile(source_ / "app/sub/empty.dat", "");
        WriteWholeFile(source_ / "app/sub/big.bin", big_);
    }
    void TearDown() override {
        SetCurrentFolder(saved_);
        RunStateTest::TearDown();
    }

    // Makes the archive with these extra options; its (first) file's path.
    std::string Make(std::vector<std::string> options, const std::string& name = "setup.zub",
                     const std::string& env = "") {
        std::string out = work_ / name;
        options.insert(options.end(), {"--quiet", "-o", out, source_ / "app"});
        ZubmakeRun run = RunZubmake(work_, options, env);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        return out;
    }
    void Install(const std::string& archive) {
        CopyString(Session().modulePath, archive.c_str());
        ASSERT_TRUE(EnterDestination(dest_.path().c_str()));
        RunExtraction();
        SetCurrentFolder(saved_);
    }
    void ExpectInstalled() {
        EXPECT_EQ(ReadWholeFile(dest_ / "app/readme.txt"), "read me");
        EXPECT_TRUE(fs::exists(dest_ / "app/sub/empty.dat"));
        EXPECT_TRUE(ReadWholeFile(dest_ / "app/sub/big.bin") == big_);
    }
    int LinesStartingWith(const std::string& start) const {
        int n = 0;
        for (const auto& line : ui.lines) n += line.text.rfind(start, 0) == 0;
        return n;
    }

    TempDir work_, source_, dest_;
    std::string big_ = RandomBytes(250000, 1);
    char saved_[kPathBuffer];
};

}  // namespace

TEST_F(InstallArchivesTest, StoredArchive) {
    Install(Make({}));
    EXPECT_EQ(Errors().RecordedCode(), ExitSuccess);
    ExpectInstalled();
}

TEST_F(InstallArchivesTest, VolumesInBothNumberings) {
    struct Case {
        std::vector<std::string> options;
        std::string first;
    } cases[] = {{{"--volume-size", "100k"}, "setup.part1.zub"},
                 {{"--volume-size", "100k", "--old-numbering"}, "setup.zub"}};
    for (const auto& c : cases) {
        ResetRunState();
        ui.lines.clear();
        fs::remove_all(dest_ / "app");
        Make(c.options);
        Install(work_ / c.first);
        EXPECT_EQ(Errors().RecordedCode(), ExitSuccess) << c.first;
        ExpectInstalled();
        // The big file is split over three volumes at least: each further one is announced.
        EXPECT_GE(LinesStartingWith("Extracting from "), 2) << c.first;
        for (const auto& p : fs::directory_iterator(work_.path()))
            if (p.path().extension() != ".txt") fs::remove(p.path());
    }
}

TEST_F(InstallArchivesTest, EncryptedFilesAndHeaders) {
    struct Case {
        std::vector<std::string> options;
        std::string answer;
        int code;
    } cases[] = {
        {{"--password-env", "ZUB_TEST_PASSWORD"}, "correct horse", ExitSuccess},
        {{"--password-env", "ZUB_TEST_PASSWORD", "--format-version", "36"},
         "correct horse",
         ExitSuccess},
        {{"--password-env", "ZUB_TEST_PASSWORD", "--encrypt-headers"},
         "correct horse",
         ExitSuccess},
        {{"--password-env", "ZUB_TEST_PASSWORD"}, "wrong", ExitCorrupt},
    };
    for (const auto& c : cases) {
        ResetRunState();
        ui.lines.clear();
        ui.questions.clear();
        ui.passwords = {c.answer};
        fs::remove_all(dest_ / "app");
        std::string archive = Make(c.options, "setup.zub", "ZUB_TEST_PASSWORD");
        // As in a run: the script is read first (with encrypted headers that needs the
        // password), then the extraction opens the archive again.
        CopyString(Session().modulePath, archive.c_str());
        ReadScript();
        Release(Session().scriptText);
        Session().scriptText = nullptr;
        Install(archive);
        EXPECT_EQ(Errors().RecordedCode(), c.code);
        if (c.code == ExitSuccess) ExpectInstalled();
        EXPECT_EQ(ui.questions.size(), 1u);  // asked once for the whole run
    }
}

// Reading the script and installing each open the archive; with encrypted headers both
// readers and the encrypted files need the password, and the user gives it once.
TEST_F(InstallArchivesTest, EncryptedHeadersAskThePasswordOncePerRun) {
    std::string archive = Make({"--password-env", "ZUB_TEST_PASSWORD", "--encrypt-headers"},
                               "setup.zub", "ZUB_TEST_PASSWORD");
    ui.passwords = {"correct horse", "correct horse"};
    CopyString(Session().modulePath, archive.c_str());
    ReadScript();
    Install(archive);
    EXPECT_EQ(Errors().RecordedCode(), ExitSuccess);
    ExpectInstalled();
    EXPECT_EQ(ui.questions, std::vector<std::string>{"password:" + archive});
}

TEST_F(InstallArchivesTest, DamagedDataGivesExitCode3) {
    std::string archive = Make({});
    std::string bytes = ReadWholeFile(archive);
    // Inside the big file's data, well past every header before it.
    bytes[bytes.size() - 100000] ^= 0x5A;
    WriteWholeFile(archive, bytes);
    Install(archive);
    EXPECT_EQ(Errors().RecordedCode(), ExitCorrupt);
    EXPECT_FALSE(fs::exists(dest_ / "app/sub/big.bin"));
    EXPECT_EQ(ReadWholeFile(dest_ / "app/readme.txt"), "read me");
}

TEST_F(InstallArchivesTest, OverwriteReplacesReadOnlyFiles) {
    fs::create_directories(fs::path(dest_.path()) / "app");
    WriteWholeFile(dest_ / "app/readme.txt", "old");
    fs::permissions(dest_ / "app/readme.txt", fs::perms::owner_write, fs::perm_options::remove);
    Session().overwriteAll = true;
    Install(Make({}));
    EXPECT_EQ(Errors().RecordedCode(), ExitSuccess);
    ExpectInstalled();
    EXPECT_TRUE(ui.questions.empty());
}
