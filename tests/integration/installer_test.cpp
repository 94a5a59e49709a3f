// The stub as users run it: an installer made of the stub with an archive appended,
// started with the silent switch in an empty folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive/archive_builder.h"
#include "program_start.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace testarchive;

#ifndef ZUB_STUB_PATH
#error "the test needs the stub's path"
#endif

namespace {

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Entry File(const std::string& name, const std::string& content) {
    Entry e;
    e.name = name;
    e.data = FromString(content);
    return e;
}

class InstallerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("zubsfx-installer-" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "dest");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Writes stub + archive as the installer.
    fs::path WriteSetup(const Bytes& archive) {
        fs::path setup = root_ / "setup.exe";
        {
            std::ofstream out(setup, std::ios::binary);
            out << ReadFile(ZUB_STUB_PATH);
            out.write(reinterpret_cast<const char*>(archive.data()),
                      static_cast<std::streamsize>(archive.size()));
        }
        fs::permissions(setup, fs::perms::owner_all, fs::perm_options::add);
        return setup;
    }

    // Writes the installer and runs it with /s in dest; its exit code.
    // With `lines` (Linux), the run is not silent (--target instead of /s) and prints a line
    // per file.
    int RunInstaller(const Bytes& archive, const std::string& output = "", bool lines = false) {
        fs::path setup = WriteSetup(archive);
        fs::path saved = fs::current_path();
        fs::current_path(root_ / "dest");
#ifdef _WIN32
        (void)lines;
        std::string sink = output.empty() ? "NUL" : "\"" + output + "\"";
        std::string command = "\"\"" + setup.string() + "\" /s <NUL >" + sink + " 2>NUL\"";
        int status = std::system(command.c_str());
        fs::current_path(saved);
        return status;
#else
        std::string sink = output.empty() ? "/dev/null" : "'" + output + "'";
        std::string command = ShellStart("'" + setup.string() + "'") +
                              (lines ? " --target . " : " /s ") + "</dev/null >" + sink + " 2>&1";
        int status = std::system(command.c_str());
        fs::current_path(saved);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    }
#ifndef _WIN32
    // Runs the installer with /s in dest on a terminal of its own that receives `typed`
    // as the user's keys; its exit code.
    int RunOnTerminal(const Bytes& archive, const std::string& typed) {
        fs::path setup = WriteSetup(archive);
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
        std::string slave = ptsname(master);
        pid_t child = fork();
        if (child == 0) {
            setsid();
            int terminal = open(slave.c_str(), O_RDWR);
            dup2(terminal, 0);
            dup2(terminal, 1);
            dup2(terminal, 2);
            if (chdir((root_ / "dest").c_str()) != 0) _exit(127);
            ExecProgram({setup, "/s"});
            _exit(127);
        }
        if (write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
            return -1;
        // Read what the installer shows until it closes its terminal.
        char buffer[4096];
        while (read(master, buffer, sizeof(buffer)) > 0) {
        }
        int status = 0;
        waitpid(child, &status, 0);
        close(master);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
#endif
    fs::path Dest(const std::string& name) const {
        return root_ / "dest" / name;
    }

    fs::path root_;
};

}  // namespace

TEST_F(InstallerTest, SilentInstallOfFoldersAndFiles) {
    Entry folder;
    folder.name = "app\\data";
    folder.flags = DirectoryEntry;
    folder.attributes = 0x10;
    Bytes archive = Archive({EntryBytes(folder), EntryBytes(File("app\\data\\one.txt", "one")),
                             EntryBytes(File("app\\two.bin", std::string(100000, 'z'))),
                             EntryBytes(File("empty", "")), EndBlockBytes()});
    EXPECT_EQ(RunInstaller(archive), 0);
    EXPECT_EQ(ReadFile(Dest("app/data/one.txt")), "one");
    EXPECT_TRUE(ReadFile(Dest("app/two.bin")) == std::string(100000, 'z'));
    EXPECT_TRUE(fs::exists(Dest("empty")));
}

TEST_F(InstallerTest, DamagedFileGivesExitCode3AndIsNotLeft) {
    Entry bad = File("bad.txt", "bad");
    bad.dataCrc = 1;
    EXPECT_EQ(
        RunInstaller(Archive({EntryBytes(bad), EntryBytes(File("ok.txt", "ok")), EndBlockBytes()})),
        3);
    EXPECT_FALSE(fs::exists(Dest("bad.txt")));
    EXPECT_EQ(ReadFile(Dest("ok.txt")), "ok");
}

TEST_F(InstallerTest, QuestionsWithoutAUserAreCancelled) {
    // An existing file needs the replace question; nobody can answer it.
    std::ofstream(Dest("exists.txt")) << "old";
    EXPECT_EQ(RunInstaller(Archive({EntryBytes(File("exists.txt", "new")), EndBlockBytes()})), 255);
    EXPECT_EQ(ReadFile(Dest("exists.txt")), "old");

    Entry secret = File("secret.txt", "s");
    secret.flags = EncryptedFile;
    EXPECT_EQ(RunInstaller(Archive({EntryBytes(secret), EndBlockBytes()})), 255);
    EXPECT_FALSE(fs::exists(Dest("secret.txt")));
}

TEST_F(InstallerTest, AStubWithoutAnArchiveWarns) {
    EXPECT_EQ(RunInstaller(Bytes{}), 1);
}

#ifndef _WIN32
TEST_F(InstallerTest, ControlCharactersInNamesAreNeitherCreatedNorShown) {
    // An escape sequence would drive the terminal, a line feed fake a line.
    std::string output = (root_ / "output.txt").string();
    // U+009B starts an escape sequence in one character; it and DEL are valid in names.
    EXPECT_EQ(RunInstaller(Archive({EntryBytes(File("esc\x1b[31mred.txt", "esc")),
                                    EntryBytes(File("two\nlines.txt", "two")),
                                    EntryBytes(File("csi\xc2\x9b" "31mred.txt", "csi")),
                                    EntryBytes(File("del\x7f.txt", "del")), EndBlockBytes()}),
                           output, true),
              9);
    // As on Windows the first two make no valid name: the fixed name is used instead.
    EXPECT_EQ(ReadFile(Dest("esc_[31mred.txt")), "esc");
    EXPECT_EQ(ReadFile(Dest("two_lines.txt")), "two");
    EXPECT_EQ(ReadFile(Dest("csi\xc2\x9b" "31mred.txt")), "csi");
    EXPECT_EQ(ReadFile(Dest("del\x7f.txt")), "del");
    std::string shown = ReadFile(output);
    EXPECT_NE(shown.find("Extracting esc\\x1B[31mred.txt\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Extracting two\\x0Alines.txt\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Extracting csi\\xC2\\x9B31mred.txt\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Extracting del\\x7F.txt\n"), std::string::npos) << shown;
    for (size_t i = 0; i < shown.size(); i++) {
        auto c = static_cast<unsigned char>(shown[i]);
        EXPECT_TRUE((c >= 32 && c != 0x7F) || c == '\n') << static_cast<int>(c);
        bool secondSet = c == 0xC2 && i + 1 < shown.size() &&
                         (static_cast<unsigned char>(shown[i + 1]) & 0xE0) == 0x80;
        EXPECT_FALSE(secondSet) << i;
    }
}
#endif

#ifndef _WIN32
TEST_F(InstallerTest, TheRenameAnswerIsCutTo79Characters) {
    std::ofstream(Dest("f.txt")) << "old";
    std::string longName(100, 'n');
    // Rename, the new name, then Enter at the end of the run.
    EXPECT_EQ(RunOnTerminal(Archive({EntryBytes(File("f.txt", "new")), EndBlockBytes()}),
                            "r\n" + longName + "\n\n"),
              0);
    EXPECT_EQ(ReadFile(Dest("f.txt")), "old");
    EXPECT_EQ(ReadFile(Dest(longName.substr(0, 79))), "new");
}
#endif
