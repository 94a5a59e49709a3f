// Every exit code of the installer, each from one real situation, with the line that tells
// the user why: installers made by zubmake, run without a terminal as unattended installs
// are (silently through /s or through the script's Silent=1).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "check_record.h"
#include "zubmake_runner.h"

namespace fs = std::filesystem;

#ifndef ZUB_STUB_PATH
#error "the test needs the stub's path"
#endif

namespace {

constexpr uid_t kNobody = 65534;

struct RunResult {
    int exitCode;
    std::string output;  // stdout and stderr together
};

// How a run is started.
struct Start {
    std::vector<std::string> args = {"/s"};
    bool asNobody = false;
    size_t addressSpace = 0;  // a limit in bytes, 0 for none
};

class ExitCodeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Runs as another user reach everything here: the test's folder is open to all.
        chmod(dir.path().c_str(), 0755);
        home = dir / "home";
        dest = dir / "dest";
        source = dir / "source";
        for (const std::string& d : {home, dest, source}) fs::create_directories(d);
        chmod(dest.c_str(), 0777);
    }

    void AddFile(const std::string& name, const std::string& content) {
        fs::create_directories(fs::path(source + "/" + name).parent_path());
        WriteWholeFile(source + "/" + name, content);
    }

    // The installer of `source` with this script and these further options.
    void MakeInstaller(const std::string& script, std::vector<std::string> options = {}) {
        std::string scriptFile = dir / "script.txt";
        WriteWholeFile(scriptFile, script);
        setup = dir / "setup";
        fs::remove(setup);
        std::vector<std::string> args = {"--sfx",    ZUB_STUB_PATH, "--script",
                                         scriptFile, "-o",          setup};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(source + "/.");
        ZubmakeRun made = RunZubmake(dir, args);
        ASSERT_EQ(made.exitCode, 0) << made.errors;
        chmod(setup.c_str(), 0755);
    }

    // Runs the installer in `folder` without a terminal: stdin is empty, the output is kept.
    RunResult Run(const Start& how, const std::string& folder) {
        // Opened here: a run as another user could not create it.
        std::string log = dir / "output.txt";
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = fork();
        if (pid == 0) {
            if (how.asNobody &&
                (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
                _exit(126);
            }
            if (how.addressSpace > 0) {
#ifdef ZUB_TEST_EMULATOR
                // The emulator maps its own memory beside the program's: the program's
                // address space is the one it is told to give.
                setenv("QEMU_RESERVED_VA", std::to_string(how.addressSpace).c_str(), 1);
#else
                rlimit limit{how.addressSpace, how.addressSpace};
                if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
#endif
            }
            if (chdir(folder.c_str()) != 0) _exit(126);
            setenv("HOME", home.c_str(), 1);
            setenv("TMPDIR", home.c_str(), 1);
            int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            std::vector<std::string> argv = {setup};
            argv.insert(argv.end(), how.args.begin(), how.args.end());
            ExecProgram(argv);
            _exit(127);
        }
        close(out);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadWholeFile(log)};
    }

    // The files under `folder`, relative, with their bytes.
    static std::map<std::string, std::string> Files(const std::string& folder) {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                files[fs::relative(entry.path(), folder).string()] =
                    ReadWholeFile(entry.path().string());
            }
        }
        return files;
    }

    TempDir dir;
    std::string home, dest, source, setup;
};

// The unattended forms: /s on the command line, or Silent=1 in the script.
struct Unattended {
    const char* name;
    std::vector<std::string> args;
    const char* scriptLine;
};
const Unattended kUnattended[] = {
    {"/s", {"/s"}, ""},
    {"Silent=1", {}, "Silent=1\n"},
};

}  // namespace

TEST_F(ExitCodeTest, EachCodeComesFromItsSituation) {
    const std::string text = RandomBytes(3000, 5);
    struct Case {
        const char* what;
        int exitCode;
        const char* message;  // in the output; empty when none is expected
        std::function<void()> prepare;
        Start how;
    };
    Case cases[] = {
        {"a whole install",
         0,
         "",
         [&] {
             AddFile("app.txt", text);
             MakeInstaller("Overwrite=1\n");
         },
         {}},
        {"a header whose check fails: the file is reported, the run goes on",
         1,
         "header is corrupt",
         [&] {
             AddFile("app.txt", text);
             MakeInstaller("Overwrite=1\n", {"--method", "store"});
             std::string bytes = ReadWholeFile(setup);
             size_t name = bytes.rfind("app.txt");
             ASSERT_NE(name, std::string::npos);
             bytes[name] = 'b';
             ASSERT_TRUE(EmptyCheckRecord(bytes));
             WriteWholeFile(setup, bytes);
         },
         {}},
        {"a main header whose check fails: reported, the files installed all the same",
         1,
         "The archive header is corrupt",
         [&] {
             AddFile("app.txt", text);
             MakeInstaller("Overwrite=1\n");
             std::string bytes = ReadWholeFile(setup);
             size_t archive =
                 bytes.find(std::string("Zub!\x1A\x07\x00", 7), fs::file_size(ZUB_STUB_PATH));
             ASSERT_NE(archive, std::string::npos);
             // A reserved byte of the main header: only its check changes. The installer's
             // own check would refuse it before the archive is read.
             bytes[archive + 7 + 8] ^= 0x01;
             ASSERT_TRUE(EmptyCheckRecord(bytes));
             WriteWholeFile(setup, bytes);
         },
         {}},
        {"no archive after the stub: nothing to extract is a warning",
         1,
         "unknown format or damaged",
         [&] {
             fs::copy_file(ZUB_STUB_PATH, setup, fs::copy_options::overwrite_existing);
             std::ofstream(setup, std::ios::app) << "not an archive";
         },
         {}},
        {"a next volume that is no archive",
         2,
         "unknown format or damaged",
         [&] {
             AddFile("app.txt", text);
             MakeInstaller("Overwrite=1\n", {"--method", "store", "--volume-size",
                                             std::to_string(fs::file_size(ZUB_STUB_PATH) + 2000)});
             WriteWholeFile(dir / "setup.part2", RandomBytes(2000, 3));
             setup = dir / "setup.part1";
         },
         {}},
        {"damaged file data",
         3,
         "CRC failed in app.txt",
         [&] {
             AddFile("app.txt", text);
             MakeInstaller("Overwrite=1\n", {"--method", "store"});
             std::string bytes = ReadWholeFile(setup);
             bytes[bytes.size() - 100] ^= 0x40;
             ASSERT_TRUE(EmptyCheckRecord(bytes));
             WriteWholeFile(setup, bytes);
         },
         {}},
        {"a damaged copy of an installer: it checks itself and installs nothing",
         3,
         "is damaged.\nPlease download it again",
         [&] {
             AddFile("app.txt", text);
             MakeInstaller("Overwrite=1\n", {"--method", "store"});
             std::string bytes = ReadWholeFile(setup);
             bytes[bytes.size() - 100] ^= 0x40;
             WriteWholeFile(setup, bytes);
         },
         {}},
        {"an installer the user may run but not read",
         6,
         "Cannot open",
         [&] {
             AddFile("app.txt", text);
             MakeInstaller("Overwrite=1\n");
             chmod(setup.c_str(), 0711);
         },
         {{"/s"}, true}},
        {"a model larger than the memory the system gives",
         8,
         "Not enough memory",
         [&] {
             std::string lines;
             for (int i = 0; i < 200; i++)
                 lines += "text to model, line " + std::to_string(i) + "\n";
             AddFile("readme.txt", lines);
             MakeInstaller("Overwrite=1\n", {"--method", "ppm", "--ppm-mem", "256"});
         },
         {{"/s"}, false, size_t(96) << 20}},
        {"a destination where the user may not write",
         9,
         "Permission denied",
         [&] {
             AddFile("app.txt", text);
             MakeInstaller("Overwrite=1\n");
             chmod(dest.c_str(), 0755);
         },
         {{"/s"}, true}},
        {"an existing file and nobody to ask about it",
         255,
         "",
         [&] {
             AddFile("app.txt", text);
             MakeInstaller("Overwrite=0\n");
             WriteWholeFile(dest + "/app.txt", "old");
         },
         {}},
    };
    for (Case& c : cases) {
#ifdef ZUB_TEST_EMULATOR
        // The emulator reads the program it runs: a file its user may not read cannot start.
        if (c.how.asNobody && c.exitCode == 6) continue;
#endif
        fs::remove_all(source);
        fs::remove_all(dest);
        fs::create_directories(source);
        fs::create_directories(dest);
        chmod(dest.c_str(), 0777);
        c.prepare();
        RunResult run = Run(c.how, dest);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << "\n" << run.output;
        // Whatever is left in the destination is whole.
        for (const auto& [name, bytes] : Files(dest)) {
            if (name == "app.txt" && c.exitCode != 255 && c.exitCode != 1) {
                EXPECT_EQ(bytes, text) << c.what;
            }
        }
        if (c.exitCode == 3) {
            EXPECT_FALSE(fs::exists(dest + "/app.txt")) << c.what;
        }
        if (c.exitCode == 9) {
            EXPECT_TRUE(Files(dest).empty()) << c.what;
        }
    }
}

// A disk that fills up mid-file: exit code 5, the message, and no part of the file left.
TEST_F(ExitCodeTest, AFullDiskEndsWithCode5AndLeavesNoPartialFile) {
    std::string disk = dir / "disk";
    fs::create_directories(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=300k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << strerror(errno)
                     << "); the full-disk test needs root or CAP_SYS_ADMIN";
    }
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};
    chmod(disk.c_str(), 0777);

    AddFile("a-small.txt", "small and whole\n");
    AddFile("b-large.bin", RandomBytes(600 * 1024, 9));
    for (const Unattended& u : kUnattended) {
        MakeInstaller(std::string(u.scriptLine) + "Overwrite=1\n", {"--method", "store"});
        for (const auto& entry : fs::directory_iterator(disk)) fs::remove_all(entry.path());
        RunResult run = Run({u.args}, disk);
        EXPECT_EQ(run.exitCode, 5) << u.name << "\n" << run.output;
        EXPECT_NE(run.output.find("Write error in the file b-large.bin"), std::string::npos)
            << u.name << "\n"
            << run.output;
        std::map<std::string, std::string> left = Files(disk);
        EXPECT_EQ(left.count("b-large.bin"), 0u) << u.name;
        for (const auto& [name, bytes] : left) {
            EXPECT_EQ(name, "a-small.txt") << u.name << ": a file that is no entry";
            EXPECT_EQ(bytes, "small and whole\n") << u.name;
        }
    }
}

// A destination that cannot be used, in both unattended forms: named once with the system's
// reason, never once per file, with the exit code it always had (9 for a folder the user
// may not write in, 1 for one that cannot be made); nothing is left.
TEST_F(ExitCodeTest, AnUnusableDestinationIsNamedOnceWithItsReason) {
    for (const char* name : {"app.txt", "sub/b.txt", "c.txt"}) AddFile(name, name);
    WriteWholeFile(dest + "/afile", "x");
    struct Case {
        std::string folder;
        int exitCode;
        std::string says;
    } cases[] = {
        {dest, 9, "Cannot install into " + dest + ": Permission denied"},
        {dest + "/new/deeper", 1,
         "Cannot create folder " + dest + "/new/deeper: Permission denied"},
        {dest + "/afile/sub", 1, "Cannot create folder " + dest + "/afile/sub: Not a directory"},
    };
    for (const Case& c : cases) {
        for (const Unattended& u : kUnattended) {
            MakeInstaller(std::string(u.scriptLine) + "Overwrite=1\nPath=" + c.folder + "\n");
            chmod(dest.c_str(), 0755);
            RunResult run = Run({u.args, true}, dest);
            EXPECT_EQ(run.exitCode, c.exitCode) << u.name << "\n" << run.output;
            EXPECT_NE(run.output.find(c.says + "\n"), std::string::npos) << u.name << "\n"
                                                                         << run.output;
            size_t lines = 0;
            for (size_t at = run.output.find("Cannot"); at != std::string::npos;
                 at = run.output.find("Cannot", at + 1))
                ++lines;
            EXPECT_EQ(lines, 1u) << u.name << "\n" << run.output;
            EXPECT_EQ(Files(dest).size(), 1u) << u.name;  // afile alone
        }
    }
}

// A crafted comment subblock that claims 4 GiB of text (found by fuzzing): the installer asks
// for the block and ends with a documented code either way: given the memory (64-bit, with
// the pages never touched) it reads on and reports the damage; refused, as a 32-bit system
// would, it ends with "Not enough memory".
TEST_F(ExitCodeTest, ACommentClaimingGigabytesEndsWithADocumentedCode) {
    const std::string archive(
        "\x5A\x75\x62\x21\x1A\x07\x00\xCF\x90\x73\x00\x00\x0D\x00\x00\x00\x00\x00\x00\x00\x9F\xFF"
        "\x7A\x00\x00\x23\x00\x1B\x00\x00\x00\x00\x00\x00\xFC\x02\x86\xBB\xD3\xF4\x45\x61\xCF\x58"
        "\x1D\x30\x03\x00\x00\x00\x00\x00\x43\x4D\x54\x54\x69\x74\x6C\x65\x3D\x53\x65\x75\x62\x21"
        "\x1A\x00\xCF\x07\x90\x73\x00\x00\x0D\x00\x00\x00\x00\x00\x00\x00\x9F\xFF\x7A\x00\x00\x23"
        "\x00\x00\x02\xC6\xDC\x8C\x45\x61\xF4\x45\x61\xCF\x58\x2F\x1D\x1D\x30\x03\x00\x00\x00\x2E"
        "\x00\x00\x65\x6C\x6C\x00\x07\x00",
        118);
    setup = dir / "setup";
    fs::copy_file(ZUB_STUB_PATH, setup, fs::copy_options::overwrite_existing);
    std::ofstream(setup, std::ios::app | std::ios::binary) << archive;
    chmod(setup.c_str(), 0755);
    struct Case {
        size_t addressSpace;
        int exitCode;
        const char* message;
    } cases[] = {
        // A 32-bit process never has the 4 GiB.
        sizeof(void*) == 4 ? Case{0, 8, "Not enough memory"} : Case{0, 3, "header is corrupt"},
        {size_t(1) << 30, 8, "Not enough memory"},
    };
    for (const Case& c : cases) {
        RunResult run = Run({{"/s"}, false, c.addressSpace}, dest);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.addressSpace << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_TRUE(Files(dest).empty());
    }
}
