// Installers made by zubmake with a setup script, run as users run them: silently, without
// a terminal, or answering the terminal's questions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "run/message_table.h"
#include "zubmake_runner.h"

namespace fs = std::filesystem;

#ifndef ZUB_STUB_PATH
#error "the test needs the stub's path"
#endif

namespace {

struct RunResult {
    int exitCode;
    std::string output;
};

class ScriptInstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home = dir / "home";
        dest = dir / "dest";
        tmp = dir / "tmp";
        source = dir / "source";
        for (const std::string& d : {home, dest, tmp, source}) fs::create_directories(d);
        env = {{"HOME", home},
               {"XDG_CONFIG_HOME", home + "/config"},
               {"XDG_DATA_HOME", home + "/data"},
               {"TMPDIR", tmp}};
    }

    void AddFile(const std::string& name, const std::string& content, bool executable = false) {
        fs::create_directories(fs::path(source + "/" + name).parent_path());
        WriteWholeFile(source + "/" + name, content);
        if (executable) chmod((source + "/" + name).c_str(), 0755);
    }

    // A shell script writing its arguments, then its working folder, one a line, to `out`.
    static std::string Recorder(const std::string& out) {
        return "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + out + ".part'\npwd >> '" +
               out + ".part'\nls >> '" + out + ".part'\nmv '" + out + ".part' '" + out + "'\n";
    }

    // The installer: the stub, then the files of `source` with `script` as the comment
    // (none when empty).
    // With `messages`, a translation table goes in too.
    // With `options`, zubmake gets those too.
    void MakeInstaller(const std::string& script, const std::string& messages = "",
                       const std::vector<std::string>& options = {}) {
        std::string scriptFile = dir / "script.txt";
        WriteWholeFile(scriptFile, script);
        setup = dir / "setup";
        fs::remove(setup);
        std::vector<std::string> args = {"--sfx", ZUB_STUB_PATH, "-o", setup, source + "/."};
        if (!script.empty()) args.insert(args.begin(), {"--script", scriptFile});
        args.insert(args.begin(), options.begin(), options.end());
        if (!messages.empty()) {
            WriteWholeFile(dir / "messages.txt", messages);
            args.insert(args.begin(), {"--messages", dir / "messages.txt"});
        }
        ZubmakeRun made = RunZubmake(dir, args);
        ASSERT_EQ(made.exitCode, 0) << made.errors;
    }

    // The size of the terminals the installer starts on; zero: the system's default.
    winsize* TerminalSize() { return terminal.ws_col != 0 ? &terminal : nullptr; }

    // Runs the installer in dest (or startIn) with `args`; with `answers` on a terminal
    // that receives them, else with no terminal at all (stdin empty, the output kept).
    RunResult Start(const std::vector<std::string>& args, const std::string* answers = nullptr) {
        std::vector<std::string> argv = {setup};
        argv.insert(argv.end(), args.begin(), args.end());
        int master = -1;
        std::string log = dir / "output.txt";
        int out = answers ? -1 : open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = answers ? forkpty(&master, nullptr, nullptr, TerminalSize()) : fork();
        if (pid == 0) {
            if (chdir((startIn.empty() ? dest : startIn).c_str()) != 0) _exit(126);
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            if (!answers) {
                int null = open("/dev/null", O_RDWR);
                dup2(null, 0);
                dup2(out, 1);
                dup2(out, 2);
            }
            ExecProgram(argv);
            _exit(127);
        }
        if (out >= 0) close(out);
        RunResult run{-1, ""};
        if (answers) {
            // The terminal keeps typed lines until the installer reads them.
            if (write(master, answers->data(), answers->size()) < 0) ADD_FAILURE();
            char buf[4096];
            ssize_t n;
            while ((n = read(master, buf, sizeof(buf))) > 0) run.output.append(buf, size_t(n));
            close(master);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (!answers) run.output = ReadWholeFile(log);
        return run;
    }

    // Starts the installer in `folder` with `args` on a new terminal, whose other end is
    // *master.
    pid_t StartOnTerminal(const std::string& folder, int* master,
                          const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv = {setup};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_t pid = forkpty(master, nullptr, nullptr, TerminalSize());
        if (pid == 0) {
            if (chdir(folder.c_str()) != 0) _exit(126);
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            ExecProgram(argv);
            _exit(127);
        }
        return pid;
    }

    static int ExitCodeOf(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Runs the installer in dest on a terminal, giving each answer once its question has
    // been shown: questions that hide what is typed drop whatever was typed before them.
    RunResult StartAnswering(const std::vector<std::pair<std::string, std::string>>& dialogue,
                             const std::vector<std::string>& args = {}) {
        int master = -1;
        pid_t pid = StartOnTerminal(dest, &master, args);
        RunResult run{-1, ""};
        size_t seen = 0;
        char buf[4096];
        ssize_t n = 1;
        for (const auto& [question, answer] : dialogue) {
            size_t at;
            while ((at = run.output.find(question, seen)) == std::string::npos &&
                   (n = read(master, buf, sizeof(buf))) > 0)
                run.output.append(buf, size_t(n));
            if (at == std::string::npos) break;
            seen = at + question.size();
            if (write(master, answer.data(), answer.size()) < 0) ADD_FAILURE();
        }
        while ((n = read(master, buf, sizeof(buf))) > 0) run.output.append(buf, size_t(n));
        close(master);
        run.exitCode = ExitCodeOf(pid);
        return run;
    }

    static std::string WaitForFile(const std::string& path) {
        for (int i = 0; i < 500 && !fs::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fs::exists(path) ? ReadWholeFile(path) : "<missing>";
    }

    // Runs the installer on a terminal in startIn; once it has shown `cue`, calls
    // `meanwhile` and then types `answers`.
    RunResult StartAndAnswerAt(const std::string& cue, const std::function<void()>& meanwhile,
                               const std::string& answers) {
        int master = -1;
        pid_t pid = StartOnTerminal(startIn, &master);
        RunResult run{-1, ""};
        bool answered = false;
        char buf[4096];
        ssize_t n;
        while ((n = read(master, buf, sizeof(buf))) > 0) {
            run.output.append(buf, size_t(n));
            if (!answered && run.output.find(cue) != std::string::npos) {
                answered = true;
                meanwhile();
                if (write(master, answers.data(), answers.size()) < 0) ADD_FAILURE();
            }
        }
        close(master);
        run.exitCode = ExitCodeOf(pid);
        EXPECT_TRUE(answered) << run.output;
        return run;
    }

    TempDir dir;
    std::string home, dest, tmp, source, setup;
    std::string startIn;  // where the installer starts, when not dest
    winsize terminal = {};
    std::map<std::string, std::string> env;
};

}  // namespace

TEST_F(ScriptInstallTest, PathNamesTheDestinationInItsForms) {
    AddFile("app.txt", "app");
    struct Case {
        std::string path;
        std::string installed;
    } cases[] = {
        {"\"" + dir / "abs dir" + "\"", dir / "abs dir/app.txt"},
        {dir / "plain", dir / "plain/app.txt"},
        {".\\rel\\sub", dest + "/rel/sub/app.txt"},
        {"./rel2", dest + "/rel2/app.txt"},
    };
    for (const Case& c : cases) {
        MakeInstaller("Silent=1\nPath=" + c.path + "\n");
        EXPECT_EQ(Start({}).exitCode, 0) << c.path;
        EXPECT_EQ(ReadWholeFile(c.installed), "app") << c.path;
    }
}

TEST_F(ScriptInstallTest, OverwriteDecidesAboutExistingFiles) {
    AddFile("file.txt", "new");
    AddFile("post.sh", Recorder(dir / "setup-ran"), true);
    struct Case {
        const char* line;
        int exitCode;
        const char* content;
    } cases[] = {
        {"Overwrite=1", 0, "new"},
        {"Overwrite", 0, "new"},
        {"Overwrite=2", 0, "old"},
        {"Overwrite=0", 255, "old"},  // the question, with nobody to answer: Cancel
    };
    for (const Case& c : cases) {
        WriteWholeFile(dest + "/file.txt", "old");
        fs::remove(dest + "/post.sh");
        fs::remove(dir / "setup-ran");
        MakeInstaller(std::string("Silent=1\n") + c.line + "\nSetup=post.sh\n");
        EXPECT_EQ(Start({}).exitCode, c.exitCode) << c.line;
        EXPECT_EQ(ReadWholeFile(dest + "/file.txt"), c.content) << c.line;
        // A cancelled run never starts its Setup program.
        if (c.exitCode != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_FALSE(fs::exists(dir / "setup-ran")) << c.line;
        } else {
            EXPECT_NE(WaitForFile(dir / "setup-ran"), "<missing>") << c.line;
        }
    }
}

TEST_F(ScriptInstallTest, DeleteRemovesOnlyInsideTheDestination) {
    AddFile("new.txt", "new");
    std::string outside = dir / "outside";
    fs::create_directories(outside);
    WriteWholeFile(outside + "/precious.old", "keep");
    WriteWholeFile(dir / "sibling.old", "keep");
    fs::create_directories(dest + "/cache/deep");
    fs::create_directories(dest + "/logs");
    for (const char* f :
         {"a.old", "b.old", "keep.txt", "cache/x", "cache/deep/y", "logs/1.log", "logs/keep.txt"})
        WriteWholeFile(dest + "/" + f, "x");
    fs::create_directory_symlink(outside, dest + "/link");
    MakeInstaller(
        "Silent=1\nDelete=*.old\nDelete=cache\nDelete=logs\\*.log\nDelete=link\\*\n"
        "Delete=..\\*.old\nDelete=../*\nDelete=/*.old\n");
    EXPECT_EQ(Start({}).exitCode, 0);
    for (const char* gone : {"a.old", "b.old", "cache", "logs/1.log"})
        EXPECT_FALSE(fs::exists(dest + "/" + gone)) << gone;
    for (const char* kept : {"keep.txt", "logs/keep.txt", "link", "new.txt"})
        EXPECT_TRUE(fs::exists(dest + "/" + kept)) << kept;
    EXPECT_EQ(ReadWholeFile(outside + "/precious.old"), "keep");
    EXPECT_EQ(ReadWholeFile(dir / "sibling.old"), "keep");
}

TEST_F(ScriptInstallTest, PresetupAndSetupGetTheirArgumentsAndTheSwitches) {
    AddFile("post.sh", Recorder(dir / "post-args"), true);
    // Presetup runs before the extraction: its program must be there already.
    WriteWholeFile(dest + "/pre.sh", Recorder(dir / "pre-args"));
    chmod((dest + "/pre.sh").c_str(), 0755);
    MakeInstaller("Presetup=pre.sh first \"two words\"\nSetup=post.sh %ZUB_TEST_ARG%\n");
    env["ZUB_TEST_ARG"] = "from-env";
    EXPECT_EQ(Start({"/s", "-x"}).exitCode, 0);
    // The Presetup program ran before post.sh was extracted.
    EXPECT_EQ(ReadWholeFile(dir / "pre-args"), "first\ntwo words\n/s\n-x\n" + dest + "\npre.sh\n");
    EXPECT_EQ(WaitForFile(dir / "post-args"), "from-env\n/s\n-x\n" + dest + "\npost.sh\npre.sh\n");
}

TEST_F(ScriptInstallTest, TheInstallersArgumentsReachSetupAsTheyCame) {
    AddFile("post.sh", Recorder(dir / "post-args"), true);
    MakeInstaller("Setup=post.sh \"own words\"\n");
    // Quotes inside arguments once made other words of them, and hid a switch after them.
    EXPECT_EQ(Start({"/s", "x\"y z", "a\"b", "/q", "$HOME;`id`"}).exitCode, 0);
    EXPECT_EQ(WaitForFile(dir / "post-args"),
              "own words\n/s\nx\"y z\na\"b\n/q\n$HOME;`id`\n" + dest + "\npost.sh\n");
}

TEST_F(ScriptInstallTest, BareProgramNamesComeFromTheDestinationOrPathNotTheInstallersFolder) {
    // The installer lies in a download folder with a program of the name Setup gives beside
    // it; the real one is on the PATH.
    std::string bin = dir / "bin";
    fs::create_directories(bin);
    WriteWholeFile(bin + "/zubtool", Recorder(dir / "path-tool"));
    chmod((bin + "/zubtool").c_str(), 0755);
    env["PATH"] = bin + ":/usr/bin:/bin";
    for (const char* name : {"zubtool", "zubmissing"}) {
        WriteWholeFile(dir / name, Recorder(dir / "planted"));
        chmod((dir / name).c_str(), 0755);
    }
    AddFile("payload.txt", "p");
    MakeInstaller("Setup=zubmissing\nSetup=zubtool run\n");
    EXPECT_EQ(Start({"/s"}).exitCode, 0);
    EXPECT_EQ(WaitForFile(dir / "path-tool"), "run\n/s\n" + dest + "\npayload.txt\n");
    // One carried in the archive, in the destination, comes before the PATH.
    AddFile("zubtool", Recorder(dir / "own-tool"), true);
    MakeInstaller("Setup=zubtool own\n");
    dest = dir / "dest2";
    fs::create_directories(dest);
    EXPECT_EQ(Start({"/s"}).exitCode, 0);
    EXPECT_EQ(WaitForFile(dir / "own-tool"), "own\n/s\n" + dest + "\npayload.txt\nzubtool\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(dir / "planted"));
}

TEST_F(ScriptInstallTest, TheLinuxOptionsComeFirstAndAreNotHandedOn) {
    AddFile("post.sh", Recorder(dir / "post-args"), true);
    MakeInstaller("Path=" + dir / "scripted" + "\nSetup=post.sh\n");
    std::string none;
    RunResult help = Start({"--help"}, &none);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* listed : {"--target DIR", "--list", "--info", "--accept", "--noexec",
                               "--quiet", "--password-file FILE", "/s", "--version", "0 installed",
                               "3 damaged data or a wrong password", "255 cancelled"})
        EXPECT_NE(help.output.find(listed), std::string::npos) << listed << "\n" << help.output;
    RunResult version = Start({"--version"}, &none);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_NE(version.output.find("zubsfx "), std::string::npos) << version.output;
    EXPECT_FALSE(fs::exists(dest + "/post.sh"));

    // --target wins over the script's Path, is made, and the script's program never sees it.
    EXPECT_EQ(Start({"--target", dir / "chosen/deep", "/s", "-x"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(dir / "scripted"));
    EXPECT_EQ(WaitForFile(dir / "post-args"), "/s\n-x\n" + dir / "chosen/deep" + "\npost.sh\n");
    // On a terminal it asks no folder either.
    fs::remove(dir / "post-args");
    RunResult asked = Start({"--target=" + dir / "other"}, &none);
    EXPECT_EQ(asked.exitCode, 0) << asked.output;
    EXPECT_TRUE(fs::exists(dir / "other/post.sh"));
    // Only as the first arguments: later, --help is a switch for the program.
    fs::remove(dir / "post-args");
    EXPECT_EQ(Start({"/s", "--help", "--noexec", "--list"}).exitCode, 0);
    EXPECT_EQ(WaitForFile(dir / "post-args"),
              "/s\n--help\n--noexec\n--list\n" + dir / "scripted" + "\npost.sh\n");
    EXPECT_EQ(Start({"--target"}).exitCode, 2);
}

// An installer made by zubmake checks its own file before it reads its script: a damaged or
// cut copy installs nothing and starts nothing, however it is started, and says so in the
// language of its table. --check only checks. Bytes after the end (a signature) and an
// installer put together by cat change nothing.
TEST_F(ScriptInstallTest, ADamagedInstallerInstallsNothingAndCheckSaysSo) {
    AddFile("app.txt", "app");
    AddFile("post.sh", Recorder(dir / "post-args"), true);
    auto entry = [](const char* text, const char* german) {
        char key[9];
        FormatTranslationKey(TranslationKey(text, nullptr, 's'), key);
        return std::string(key) + "=\"" + german + "\"\r\n";
    };
    std::string table =
        "***messages***\r\n" + entry("The installer %s is damaged.\nPlease download it again",
                                     "Das Installationsprogramm %s ist beschädigt");
    const std::string script = "Path=" + dir / "scripted" + "\nSetup=post.sh\n";
    MakeInstaller(script, table);
    const std::string made = ReadWholeFile(setup);
    std::string none;
    RunResult help = Start({"--help"}, &none);
    EXPECT_NE(help.output.find("--check"), std::string::npos) << help.output;
    RunResult intact = Start({"--check"}, &none);
    EXPECT_EQ(intact.exitCode, 0) << intact.output;
    EXPECT_NE(intact.output.find("OK"), std::string::npos) << intact.output;
    EXPECT_FALSE(fs::exists(dir / "scripted"));

    std::string changed = made;
    changed[changed.size() - 50] ^= 0x10;
    std::string cut = made.substr(0, made.size() - 1);
    std::string header = made;
    header[made.find("Zub!") + 9] ^= 0x01;
    for (const std::string* damaged : {&changed, &cut, &header}) {
        WriteWholeFile(setup, *damaged);
        RunResult check = Start({"--check"}, &none);
        EXPECT_EQ(check.exitCode, 3) << check.output;
        EXPECT_NE(check.output.find("Das Installationsprogramm " + setup + " ist beschädigt"),
                  std::string::npos)
            << check.output;
        EXPECT_EQ(Start({"/s"}).exitCode, 3);
        RunResult asked = Start({}, &none);
        EXPECT_EQ(asked.exitCode, 3) << asked.output;
        EXPECT_EQ(asked.output.find("Path"), std::string::npos) << asked.output;
        EXPECT_FALSE(fs::exists(dir / "scripted"));
        EXPECT_TRUE(fs::is_empty(dest));
        EXPECT_TRUE(fs::is_empty(home));
    }
    EXPECT_FALSE(fs::exists(dir / "post-args"));

    WriteWholeFile(setup, made + std::string(8, '\0') + "a signature after the end");
    EXPECT_EQ(Start({"--check"}, &none).exitCode, 0);
    EXPECT_EQ(Start({"/s"}).exitCode, 0);
    EXPECT_EQ(ReadWholeFile(dir / "scripted/app.txt"), "app");
    EXPECT_EQ(WaitForFile(dir / "post-args"), "/s\n" + dir / "scripted" + "\napp.txt\npost.sh\n");

    // Stub and archive put together by cat: no record, nothing checked, installed as ever.
    fs::remove_all(dir / "scripted");
    fs::remove(dir / "post-args");
    WriteWholeFile(dir / "script.txt", script);
    ZubmakeRun archive =
        RunZubmake(dir, {"--script", dir / "script.txt", "-o", dir / "plain.zub", source + "/."});
    ASSERT_EQ(archive.exitCode, 0) << archive.errors;
    std::string catted = ReadWholeFile(ZUB_STUB_PATH) + ReadWholeFile(dir / "plain.zub");
    WriteWholeFile(setup, catted);
    RunResult unchecked = Start({"--check"}, &none);
    EXPECT_EQ(unchecked.exitCode, 0) << unchecked.output;
    EXPECT_NE(unchecked.output.find("no record"), std::string::npos) << unchecked.output;
    EXPECT_EQ(Start({"/s"}).exitCode, 0);
    EXPECT_EQ(ReadWholeFile(dir / "scripted/app.txt"), "app");
    EXPECT_EQ(WaitForFile(dir / "post-args"), "/s\n" + dir / "scripted" + "\napp.txt\npost.sh\n");
}

TEST_F(ScriptInstallTest, TempModeRunsSetupInAPrivateFolderThatIsRemovedAfterwards) {
    AddFile("payload.txt", "p");
    AddFile("probe.sh", Recorder(dir / "probe"), true);
    MakeInstaller("TempMode=Install now?@Demo\nSetup=probe.sh\n");

    // Without a terminal the question is answered No: nothing is extracted.
    EXPECT_EQ(Start({}).exitCode, 255);
    EXPECT_TRUE(fs::is_empty(tmp));

    // The silent switch asks nothing; the installer waits for Setup, then removes the folder.
    EXPECT_EQ(Start({"/s"}).exitCode, 0);
    EXPECT_EQ(ReadWholeFile(dir / "probe"), "/s\n" + tmp + "/ZubSFX0\npayload.txt\nprobe.sh\n");
    EXPECT_TRUE(fs::is_empty(tmp));

    // A name taken by something else is never reused, a link least of all.
    fs::create_directory_symlink(dir / "outside", tmp + "/ZubSFX0");
    EXPECT_EQ(Start({"/s"}).exitCode, 0);
    EXPECT_EQ(ReadWholeFile(dir / "probe"), "/s\n" + tmp + "/ZubSFX1\npayload.txt\nprobe.sh\n");
    EXPECT_FALSE(fs::exists(tmp + "/ZubSFX1"));
    EXPECT_TRUE(fs::is_symlink(tmp + "/ZubSFX0"));
}

// The end of a TempMode run removes the folder it made and nothing else: never the folder it
// was started from, whatever its name, nor one it could not make, whoever took the name.
TEST_F(ScriptInstallTest, TempModeRemovesNothingButTheFolderItMade) {
    AddFile("payload.txt", "p");
    // Named as a program, so that the run does not pause as it does for a document.
    AddFile("probe.exe", Recorder(dir / "probe"), true);
    std::string project = dir / "zubsfx-project";
    fs::create_directories(project);
    WriteWholeFile(project + "/work.txt", "mine");
    startIn = project;
    auto untouched = [&](const std::string& what) {
        EXPECT_EQ(ReadWholeFile(project + "/work.txt"), "mine") << what;
        if (fs::exists(project)) {
            for (const auto& e : fs::directory_iterator(project))
                EXPECT_EQ(e.path().filename(), "work.txt") << what;
        }
        EXPECT_FALSE(fs::exists(dir / "probe")) << what << ": Setup ran";
    };

    // The license declined, on a terminal and with no terminal to accept it: the temporary
    // folder was never made.
    MakeInstaller("TempMode=Install now?@Demo\nLicense=Terms\n{\nYou agree.\n}\nSetup=probe.exe\n");
    std::string decline = "n\n";
    EXPECT_EQ(Start({}, &decline).exitCode, 255);
    untouched("declined");
    EXPECT_EQ(Start({}).exitCode, 255);
    untouched("no terminal");
    EXPECT_TRUE(fs::is_empty(tmp));

    // No temporary folder can be made there: the run stops without installing anything.
    for (const std::string& unusable : {dir / "missing", project + "/work.txt"}) {
        env["TMPDIR"] = unusable;
        EXPECT_EQ(Start({"/s"}).exitCode, 1) << unusable;
        untouched(unusable);
    }
    env["TMPDIR"] = tmp;

    // The chosen name taken by someone else while the question waits: neither used nor
    // removed.
    MakeInstaller("TempMode=Install now?@Demo\nSetup=probe.exe\n");
    std::string outside = dir / "outside";
    fs::create_directories(outside);
    struct Taken {
        const char* as;
        std::function<void(const std::string&)> take;
        std::function<bool(const std::string&)> stillThere;
    } taken[] = {
        {"a file", [](const std::string& p) { WriteWholeFile(p, "theirs"); },
         [](const std::string& p) { return ReadWholeFile(p) == "theirs"; }},
        {"a link", [&](const std::string& p) { fs::create_directory_symlink(outside, p); },
         [](const std::string& p) { return fs::is_symlink(p); }},
        {"a folder", [](const std::string& p) { fs::create_directory(p); },
         [](const std::string& p) { return fs::is_directory(p) && fs::is_empty(p); }},
    };
    for (const Taken& t : taken) {
        std::string name = tmp + "/ZubSFX0";
        RunResult run = StartAndAnswerAt(
            "Install now?", [&] { t.take(name); }, "y\n\n");
        EXPECT_EQ(run.exitCode, 1) << t.as << "\n" << run.output;
        EXPECT_NE(run.output.find("folder is not accessible"), std::string::npos) << run.output;
        EXPECT_TRUE(t.stillThere(name)) << t.as;
        EXPECT_TRUE(fs::is_empty(outside)) << t.as;
        untouched(t.as);
        fs::remove(name);
        // Taken before the run: the next free name is used and removed, the taken one kept.
        t.take(name);
        EXPECT_EQ(Start({"/s"}).exitCode, 0) << t.as;
        EXPECT_EQ(WaitForFile(dir / "probe"), "/s\n" + tmp + "/ZubSFX1\npayload.txt\nprobe.exe\n");
        fs::remove(dir / "probe");
        EXPECT_TRUE(t.stillThere(name)) << t.as;
        EXPECT_FALSE(fs::exists(tmp + "/ZubSFX1")) << t.as;
        untouched(t.as);
        fs::remove(name);
    }
}

// A path that does not fit its buffer is refused, never cut: started from a folder too long
// for a path, the silent run installs nowhere instead of into a cut name beside it.
TEST_F(ScriptInstallTest, AStartFolderTooLongForAPathIsRefused) {
    AddFile("app.txt", "app");
    MakeInstaller("Overwrite=1\n");
    std::string parent = dir / "long";
    startIn = parent;
    while (startIn.size() <= 1100) startIn += "/" + std::string(200, 'd');
    fs::create_directories(startIn);
    EXPECT_EQ(Start({"/s"}).exitCode, 1);
    std::vector<std::string> made;
    for (const auto& e : fs::recursive_directory_iterator(parent))
        if (!e.is_directory() || startIn.rfind(e.path().string(), 0) != 0)
            made.push_back(e.path().string());
    EXPECT_TRUE(made.empty()) << made.front();
}

TEST_F(ScriptInstallTest, SavePathSendsTheNextRunToTheChosenFolder) {
    AddFile("app.txt", "app");
    MakeInstaller("SavePath\nPath=" + dir / "default" + "\n");
    std::string answers = dir / "chosen" + "\n";
    RunResult first = Start({}, &answers);
    EXPECT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(first.output.find("Destination folder [" + dir / "default" + "]"), std::string::npos)
        << first.output;
    EXPECT_EQ(ReadWholeFile(dir / "chosen/app.txt"), "app");
    EXPECT_FALSE(fs::exists(dir / "default"));

    // The second run offers the remembered folder; Enter takes it.
    fs::remove(dir / "chosen/app.txt");
    std::string enter = "\n";
    RunResult second = Start({}, &enter);
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_NE(second.output.find("Destination folder [" + dir / "chosen" + "]"), std::string::npos)
        << second.output;
    EXPECT_EQ(ReadWholeFile(dir / "chosen/app.txt"), "app");
    EXPECT_FALSE(fs::exists(dir / "default"));
}

TEST_F(ScriptInstallTest, TheTerminalShowsTextAndLicenseAndAsks) {
    AddFile("app.txt", "app");
    MakeInstaller(
        "Title=Demo &amp; more\nText=<b>Hello</b> &lt;world&gt;<br>second line\n"
        "License=Terms\n{\nYou agree.\n}\nPath=" +
        dir / "target" + "\n");
    std::string decline = "n\n";
    RunResult declined = Start({}, &decline);
    EXPECT_EQ(declined.exitCode, 255);
    EXPECT_FALSE(fs::exists(dir / "target"));
    const std::string& out = declined.output;
    EXPECT_NE(out.find("Demo &amp; more"), std::string::npos) << out;  // captions are plain
    // Entities are dropped, as where the dialogs cannot show a page.
    EXPECT_NE(out.find("Hello world\r\nsecond line"), std::string::npos) << out;
    EXPECT_NE(out.find("Terms"), std::string::npos) << out;
    EXPECT_NE(out.find("You agree."), std::string::npos) << out;
    EXPECT_NE(out.find("Accept? [y/N]"), std::string::npos) << out;

    std::string accept = "y\n\n";
    EXPECT_EQ(Start({}, &accept).exitCode, 0);
    EXPECT_EQ(ReadWholeFile(dir / "target/app.txt"), "app");

    // Without a terminal the license cannot be accepted.
    fs::remove_all(dir / "target");
    EXPECT_EQ(Start({}).exitCode, 255);
    EXPECT_FALSE(fs::exists(dir / "target"));
}

// The terminal shows what the dialog's text area would show once the script is read: the
// built-in instructions, or the script's Text in their place, once.
TEST_F(ScriptInstallTest, TheTerminalShowsTheInstructionsUnlessTheScriptHasAText) {
    AddFile("app.txt", "app");
    const std::string instructions = "Press Install button to start extraction.";
    struct Case {
        const char* what;
        std::string script;
        std::string shows;
        bool withInstructions;
    } cases[] = {
        {"no script", "", instructions, true},
        {"a script without Text", "Title=Demo\n", "Demo", true},
        {"Text", "Text=Welcome aboard\n", "Welcome aboard", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeInstaller(c.script);
        fs::remove_all(dest);
        fs::create_directories(dest);
        std::string answers = "\n";
        RunResult run = Start({}, &answers);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        size_t at = run.output.find(instructions);
        EXPECT_EQ(at != std::string::npos, c.withInstructions) << run.output;
        if (at != std::string::npos) {
            EXPECT_EQ(run.output.find(instructions, at + 1), std::string::npos) << run.output;
        }
        EXPECT_NE(run.output.find(c.shows), std::string::npos) << run.output;
        EXPECT_EQ(ReadWholeFile(dest + "/app.txt"), "app");
    }
    // With the folder on the command line nothing is asked: the text still comes before
    // what the installation starts.
    std::string target = dir / "target";
    fs::create_directories(target);
    WriteWholeFile(target + "/pre.sh", "#!/bin/sh\necho presetup ran\n");
    chmod((target + "/pre.sh").c_str(), 0755);
    MakeInstaller("Text=Welcome aboard\nPresetup=pre.sh\n");
    std::string nothing;
    RunResult run = Start({"--target", target}, &nothing);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    size_t text = run.output.find("Welcome aboard");
    EXPECT_NE(text, std::string::npos) << run.output;
    EXPECT_LT(text, run.output.find("presetup ran")) << run.output;
}

TEST_F(ScriptInstallTest, ATranslatedInstallerSpeaksItsLanguageOnTheTerminal) {
    AddFile("app.txt", "app");
    AddFile("broken.txt", "old");
    // 664abaa4: "Error"; the others are keys of messages, dialog texts and terminal texts.
    auto entry = [](const char* text, const char* context, char prefix, const char* german) {
        char key[9];
        FormatTranslationKey(TranslationKey(text, context, prefix), key);
        return std::string(key) + "=\"" + german + "\"\r\n";
    };
    std::string table =
        "***messages***\r\n" + entry("Extracting %s", nullptr, 's', "Entpacke %s") +
        entry("Tovrin self-extracting archive", "STARTDLG", '$', "Selbstentpackendes Archiv") +
        entry("&Destination folder", "STARTDLG", '$', "&Zielordner") +
        entry("License", "LICENSEDLG", '$', "Lizenz") +
        entry("Accept? [y/N]", "CONSOLE", '$', "Annehmen? [y/N]");
    // The license block's own caption comes from the script; without one, the dialog's.
    MakeInstaller("License\n{\nYou agree.\n}\n", table);
    std::string answers = "y\n" + dir / "target" + "\n";
    RunResult run = Start({}, &answers);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::string& out = run.output;
    for (const char* shown : {"Selbstentpackendes Archiv", "Lizenz", "Annehmen? [y/N]",
                              "Zielordner [", "Entpacke app.txt"})
        EXPECT_NE(out.find(shown), std::string::npos) << shown << "\n" << out;
    EXPECT_EQ(out.find("Extracting"), std::string::npos) << out;
    EXPECT_EQ(ReadWholeFile(dir / "target/app.txt"), "app");

    // A silent run prints its translated lines too.
    fs::remove_all(dir / "target");
    MakeInstaller("Silent=1\nPath=" + dir / "target" + "\n", table);
    std::string none;
    RunResult silent = Start({}, &none);
    EXPECT_EQ(silent.exitCode, 0);
    EXPECT_NE(silent.output.find("Entpacke broken.txt"), std::string::npos) << silent.output;
}

TEST_F(ScriptInstallTest, TheTerminalDestinationAnswerIsReadWhole) {
    AddFile("app.txt", "app");
    MakeInstaller("Title=Demo\n");
    WriteWholeFile(dest + "/afile", "x");
    struct Case {
        std::string answers;
        std::string installedIn;
        std::string says;
    } cases[] = {
        // Quotes from a drag-and-drop go; the folder is made.
        {"\"" + dir / "quoted" + "\"\n", dir / "quoted", ""},
        {"'" + dir / "single" + "'\n", dir / "single", ""},
        {"~/below\n", home + "/below", ""},
        // Over-long: refused and asked again; none of it is left over as the next answer.
        {std::string(1300, 'a') + "\n" + dir / "after" + "\n", dir / "after", "too long"},
        // A file on the way: the reason, and the question again.
        {"afile/sub\n" + dir / "fine" + "\n", dir / "fine", "Not a directory"},
    };
    for (const auto& c : cases) {
        RunResult run = Start({}, &c.answers);
        EXPECT_EQ(run.exitCode, 0) << c.installedIn << run.output;
        EXPECT_EQ(ReadWholeFile(c.installedIn + "/app.txt"), "app") << c.installedIn;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}

TEST_F(ScriptInstallTest, TerminalQuestionsTakeTheirDefaultAndAskAgainOnOtherKeys) {
    AddFile("a.txt", "new a");
    AddFile("b.txt", "new b");
    AddFile("c.txt", "c");  // something is installed whatever the answers
    MakeInstaller("Title=Demo\n");
    struct Case {
        std::string answers;  // after the destination (Enter: the current folder)
        std::string a, b;
        int exitCode;
    } cases[] = {
        {"\n\n", "new a", "new b", 0},        // Enter is Yes
        {"x\nn\nN\n", "old a", "old b", 0},   // an unknown key asks again
        {"maybe\ne\n", "old a", "old b", 0},  // never for all
        {"c\n", "old a", "old b", 255},       // Cancel
    };
    for (const auto& c : cases) {
        WriteWholeFile(dest + "/a.txt", "old a");
        WriteWholeFile(dest + "/b.txt", "old b");
        fs::remove(dest + "/c.txt");
        std::string answers = "\n" + c.answers;
        RunResult run = Start({}, &answers);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.answers << run.output;
        EXPECT_EQ(ReadWholeFile(dest + "/a.txt"), c.a) << c.answers;
        EXPECT_EQ(ReadWholeFile(dest + "/b.txt"), c.b) << c.answers;
        // Both files' sizes are shown.
        EXPECT_NE(run.output.find("existing file (5 bytes, "), std::string::npos) << run.output;
        if (c.exitCode == 255) {
            EXPECT_NE(run.output.find("Cancelled"), std::string::npos);
        }
    }
    // Without a terminal the question that could not be asked is named.
    WriteWholeFile(dest + "/a.txt", "old a");
    std::string command = "cd '" + dest + "' && " + ShellStart("'" + setup + "'") +
                          " /s </dev/null >/dev/null 2>'" + dir / "err.txt" + "'";
    int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_NE(ReadWholeFile(dir / "err.txt")
                  .find("a.txt exists; add Overwrite=1 to the setup script, or run in a terminal"),
              std::string::npos)
        << ReadWholeFile(dir / "err.txt");
    EXPECT_EQ(ReadWholeFile(dest + "/a.txt"), "old a");
}

TEST_F(ScriptInstallTest, TheTerminalSaysHowTheRunEndedInItsOwnWords) {
    AddFile("a.txt", "a");
    AddFile("sub/b.txt", "b");
    MakeInstaller("Title=Demo\nOverwrite=1\n");
    struct Case {
        std::string blocker;  // a folder standing where a file goes
        int exitCode;
        std::vector<std::string> says;
    } cases[] = {
        {"", 0, {"Installed 2 files into " + dest + "\r\n"}},
        {"a.txt",
         9,
         {"Cannot create a.txt: Is a directory", "Some files could not be created; the lines"}},
    };
    for (const auto& c : cases) {
        fs::remove_all(dest);
        fs::create_directories(dest);
        if (!c.blocker.empty()) fs::create_directories(dest + "/" + c.blocker);
        // Only the destination is answered: the run ends by itself, nothing waits for Enter.
        std::string answers = "\n";
        RunResult run = Start({}, &answers);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        for (const std::string& text : c.says)
            EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
        for (const char* windows : {"Windows", "information window", "Press Enter"})
            EXPECT_EQ(run.output.find(windows), std::string::npos) << run.output;
        if (c.exitCode != 0) {
            EXPECT_EQ(run.output.find("Installed"), std::string::npos);
        }
    }
}

// A file refused for want of a password ends the run with the wrong password's code, so that
// a program that ran the installer does not take it for installed.
TEST_F(ScriptInstallTest, AnEmptyPasswordOnTheTerminalIsAWrongOne) {
    AddFile("bin/app.exe", "the program");
    WriteWholeFile(dir / "password.txt", "open sesame\n");
    MakeInstaller("Title=Demo\n", "", {"--password-file", dir / "password.txt"});
    struct Case {
        const char* password;  // typed after the destination (Enter: the current folder)
        int exitCode;
        bool installed;
    } cases[] = {
        {"\n", 3, false},
        {"not it\n", 3, false},
        {"open sesame\n", 0, true},
    };
    for (const Case& c : cases) {
        fs::remove_all(dest);
        fs::create_directories(dest);
        RunResult run =
            StartAnswering({{"Destination folder", "\n"}, {"Password for", c.password}});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.password << run.output;
        EXPECT_EQ(fs::exists(dest + "/bin/app.exe"), c.installed) << c.password << run.output;
        if (c.exitCode != 0) {
            EXPECT_EQ(run.output.find("Installed"), std::string::npos) << run.output;
        }
    }
}

TEST_F(ScriptInstallTest, ShortcutsBecomeDesktopEntries) {
    AddFile("bin/app", "#!/bin/sh\n", true);
    MakeInstaller(
        "Silent=1\nShortcut=P, bin\\app, Demo, Demo program, Demo\n"
        "Shortcut=D, bin/app --fast\nShortcut=T, bin/app, , , Starter\n");
    EXPECT_EQ(Start({}).exitCode, 0);
    std::string entry = ReadWholeFile(home + "/data/applications/Demo/Demo.desktop");
    EXPECT_NE(entry.find("Exec=" + dest + "/bin/app\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Path=" + dest + "/bin\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Comment=Demo program\n"), std::string::npos) << entry;
    std::string desktop = ReadWholeFile(home + "/Desktop/app --fast.desktop");
    EXPECT_NE(desktop.find("Exec=" + dest + "/bin/app --fast\n"), std::string::npos) << desktop;
    EXPECT_TRUE(fs::exists(home + "/config/autostart/Starter.desktop"));
    EXPECT_EQ(fs::status(home + "/Desktop/app --fast.desktop").permissions() & fs::perms::all,
              fs::perms(0755));
}

namespace {

// A terminal of `columns` by `rows`.
winsize TerminalOf(unsigned short columns, unsigned short rows) {
    winsize size = {};
    size.ws_col = columns;
    size.ws_row = rows;
    return size;
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

}  // namespace

// --accept, --noexec, --quiet and /s on a terminal and without one: what each prints, whether
// anything is installed and whether the Setup program runs. (On the test's terminal a Setup
// program that is not waited for ends with the installer, hung up: only runs without one
// show that it ran.)
TEST_F(ScriptInstallTest, TheInstallersOptionsDecideWhatIsAskedShownAndStarted) {
    AddFile("app.txt", "app");
    AddFile("post.sh", Recorder(dir / "post-args"), true);
    MakeInstaller("Title=Demo\nText=Read me.\nLicense=Terms\n{\nYou agree.\n}\nSetup=post.sh\n");
    std::string target = dir / "t";
    std::string installed = "Installed 2 files into " + target;
    std::string noexec = "No program was started (--noexec).";
    const std::vector<std::string> quiet = {"--quiet", "--accept", "--target", target};
    const std::vector<std::string> silent = {"--target", target, "/s"};
    const std::vector<std::string> none = {};
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool terminal;
        int exitCode;
        bool setupRuns;
        std::vector<std::string> says, saysNot;
        std::string whole;  // the whole output (line ends as written), when it is known
        std::string typed;
    } cases[] = {
        {"--accept",
         {"--accept", "--target", target},
         true,
         0,
         true,
         {"Read me.", "You agree.", "Extracting app.txt", installed},
         {"Accept?"},
         "",
         ""},
        {"--accept without a terminal",
         {"--accept", "--target", target},
         false,
         0,
         true,
         {"You agree.", installed},
         {"Accept?"},
         "",
         ""},
        {"--noexec",
         {"--noexec", "--accept", "--target", target},
         true,
         0,
         false,
         {"You agree.", installed + "\r\n" + noexec + "\r\n"},
         none,
         "",
         ""},
        {"--noexec without a terminal",
         {"--noexec", "--accept", "--target", target},
         false,
         0,
         false,
         {"You agree.", installed + "\n" + noexec + "\n"},
         none,
         "",
         ""},
        {"--quiet", quiet, true, 0, true, none, none, installed + "\r\n", ""},
        {"--quiet without a terminal", quiet, false, 0, true, none, none, installed + "\n", ""},
        {"--quiet --noexec",
         {"--quiet", "--noexec", "--accept", "--target", target},
         true,
         0,
         false,
         none,
         none,
         installed + "\r\n" + noexec + "\r\n",
         ""},
        // /s keeps its progress bar on a terminal, but no line per file.
        {"/s", silent, true, 0, true, {installed + "\r\n"}, {"Extracting", "Read me."}, "", ""},
        {"/s without a terminal", silent, false, 0, true, none, none, installed + "\n", ""},
        // --quiet still asks what it must: the license, declined here.
        {"--quiet asks for the license",
         {"--quiet", "--target", target},
         true,
         255,
         false,
         {"You agree.", "Accept? [y/N]"},
         {"Read me.", "Installed"},
         "",
         "n\n"},
    };
    for (const Case& c : cases) {
        fs::remove_all(target);
        fs::remove(dir / "post-args");
        RunResult run = Start(c.args, c.terminal ? &c.typed : nullptr);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.output;
        EXPECT_EQ(fs::exists(target + "/app.txt"), c.exitCode == 0) << c.what;
        for (const std::string& text : c.says)
            EXPECT_NE(run.output.find(text), std::string::npos) << c.what << ": " << text << "\n"
                                                                << run.output;
        for (const std::string& text : c.saysNot)
            EXPECT_EQ(run.output.find(text), std::string::npos) << c.what << ": " << text << "\n"
                                                                << run.output;
        if (!c.whole.empty()) {
            EXPECT_EQ(run.output, c.whole) << c.what;
        }
        if (!c.setupRuns) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_FALSE(fs::exists(dir / "post-args")) << c.what;
        } else if (!c.terminal) {
            EXPECT_NE(WaitForFile(dir / "post-args"), "<missing>") << c.what;
        }
    }
}

// Texts and licenses are broken between words at the terminal's width; a word too long for
// a line stands on its own; the author's line breaks stay.
TEST_F(ScriptInstallTest, TextsAreWrappedAtTheTerminalsWidth) {
    AddFile("app.txt", "app");
    std::string words;
    for (int i = 1; i <= 30; ++i)
        words += (i > 1 ? " word" : "word") + std::string(i < 10 ? "0" : "") + std::to_string(i);
    std::string url = "https://example.com/a/rather/long/address/of/the/vendor.html";
    MakeInstaller("Title=Demo\nText=" + words + "<br>see " + url + " now\nLicense=Terms\n{\n" +
                  words + "\n}\n");
    auto line = [&](int from, int to) {
        std::string text;
        for (int i = from; i <= to; ++i)
            text +=
                (i > from ? " word" : "word") + std::string(i < 10 ? "0" : "") + std::to_string(i);
        return "\r\n" + text + "\r\n";
    };
    struct Case {
        unsigned short columns;
        std::vector<std::string> says;
    } cases[] = {
        {40, {line(1, 5), line(6, 10), line(26, 30), "\r\nsee\r\n" + url + "\r\nnow\r\n"}},
        {120, {line(1, 17), line(18, 30), "\r\nsee " + url + " now\r\n"}},
    };
    for (const Case& c : cases) {
        terminal = TerminalOf(c.columns, 100);
        fs::remove_all(dir / "t");
        std::string none;
        RunResult run = Start({"--accept", "--target", dir / "t"}, &none);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        for (const std::string& text : c.says)
            EXPECT_NE(run.output.find(text), std::string::npos) << c.columns << ": " << text << "\n"
                                                                << run.output;
        // The license is wrapped as the text is.
        EXPECT_EQ(Occurrences(run.output, c.says[0]), 2u) << c.columns << "\n" << run.output;
    }
}

// The license pager takes the keys of the usual terminal pagers; Ctrl+C cancels there.
TEST_F(ScriptInstallTest, TheLicensePagerTakesThePagersKeys) {
    AddFile("app.txt", "app");
    std::string clauses;
    // A blank line breaks a plain license's lines, as in the dialogs.
    for (int i = 1; i <= 40; ++i) clauses += "Clause " + std::to_string(i) + "\n\n";
    MakeInstaller("Title=Demo\nText=Read me.\nLicense=Terms\n{\n" + clauses + "}\n");
    // Ten rows: the heading, its line, a blank line and six clauses, then the prompt.
    terminal = TerminalOf(80, 10);
    const std::string more = "-- more";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> dialogue;
        int exitCode;
        int lastClause;  // the last clause shown
    } cases[] = {
        {"Space, Enter, q", {{more, " "}, {more, "\r"}, {more, "q"}, {"Accept?", "y\r"}}, 0, 16},
        {"f, q, declined", {{more, "f"}, {more, "q"}, {"Accept?", "n\r"}}, 255, 15},
        {"Enter, then other keys are no answer",
         {{more, "\r"}, {more, "xq"}, {"Accept?", "y\r"}},
         0,
         7},
        {"to the end", {{more, "    "}, {"Accept?", "y\r"}}, 0, 40},
        {"Ctrl+C cancels", {{more, "\x03"}}, 255, 6},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "t");
        RunResult run = StartAnswering(c.dialogue, {"--target", dir / "t"});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.output;
        EXPECT_EQ(fs::exists(dir / "t/app.txt"), c.exitCode == 0) << c.what;
        std::string last = "Clause " + std::to_string(c.lastClause) + "\r\n";
        std::string next = "Clause " + std::to_string(c.lastClause + 1) + "\r\n";
        EXPECT_NE(run.output.find(last), std::string::npos) << c.what << "\n" << run.output;
        EXPECT_EQ(run.output.find(next), std::string::npos) << c.what << "\n" << run.output;
        if (c.dialogue.back().second == "\x03") {
            EXPECT_EQ(run.output.find("Accept?"), std::string::npos) << run.output;
            EXPECT_NE(run.output.find("Cancelled"), std::string::npos) << run.output;
        }
    }
}

// In a translated installer the translated yes and no, and their first letters, answer the
// questions beside the English words; the question says what Enter takes.
TEST_F(ScriptInstallTest, TranslatedAnswersCountBesideTheEnglishOnes) {
    AddFile("app.txt", "app");
    auto entry = [](const char* text, const char* german) {
        char key[9];
        FormatTranslationKey(TranslationKey(text, "CONSOLE", '$'), key);
        return std::string(key) + "=\"" + german + "\"\r\n";
    };
    std::string german = "***messages***\r\n" + entry("Accept? [y/N]", "Annehmen? [j/N]") +
                         entry("[Y]es or [N]o?", "[J]a oder [N]ein?") + entry("yes", "ja") +
                         entry("no", "nein");
    std::string script = "License=Terms\n{\nYou agree.\n}\n";
    struct Case {
        bool translated;
        std::string typed;
        int exitCode;
    } cases[] = {
        {true, "j\n", 0},       {true, "ja\n", 0},     {true, "JA\n", 0},       {true, "y\n", 0},
        {true, "Yes\n", 0},     {true, "n\n", 255},    {true, "nein\n", 255},   {true, "NO\n", 255},
        {true, "\n", 255},      {true, "x\nj\n", 0},   {true, "jein\nja\n", 0}, {false, "yes\n", 0},
        {false, "j\nn\n", 255}, {false, "ja\ny\n", 0},
    };
    for (const Case& c : cases) {
        MakeInstaller(script, c.translated ? german : "");
        fs::remove_all(dir / "t");
        RunResult run = Start({"--target", dir / "t"}, &c.typed);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.typed << "\n" << run.output;
        EXPECT_EQ(fs::exists(dir / "t/app.txt"), c.exitCode == 0) << c.typed;
        bool askedAgain = c.typed.find('\n') + 1 < c.typed.size();
        EXPECT_EQ(run.output.find("Please answer") != std::string::npos, askedAgain)
            << c.typed << "\n"
            << run.output;
    }
    // Every question that takes Enter says what Enter takes.
    MakeInstaller("TempMode=Install now?@Demo\n", german);
    std::string enter = "\n";
    RunResult run = Start({}, &enter);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[J]a oder [N]ein? (Enter: ja) "), std::string::npos) << run.output;
    AddFile("app.txt", "new");
    WriteWholeFile(dest + "/app.txt", "old");
    MakeInstaller("Title=Demo\n");
    std::string keep = "\nn\n";
    run = Start({}, &keep);
    EXPECT_NE(run.output.find("[C]ancel: (Enter: yes) "), std::string::npos) << run.output;
    EXPECT_EQ(ReadWholeFile(dest + "/app.txt"), "old");
}

// --password-file gives the password of an encrypted installer without asking; a file others
// may read is refused before anything is installed.
TEST_F(ScriptInstallTest, APasswordFileOnlyTheUserCanReadGivesThePassword) {
    AddFile("app.txt", "app");
    WriteWholeFile(dir / "make-password.txt", "open sesame\n");
    MakeInstaller("Title=Demo\n", "", {"--password-file", dir / "make-password.txt"});
    std::string file = dir / "password.txt";
    struct Case {
        const char* content;
        mode_t mode;
        bool terminal;
        int exitCode;
        const char* says;
    } cases[] = {
        {"open sesame\n", 0600, true, 0, "Installed 1 file"},
        {"open sesame\n", 0600, false, 0, "Installed 1 file"},
        {"open sesame", 0400, false, 0, "Installed 1 file"},
        {"open sesame\r\nsecond line\n", 0600, false, 0, "Installed 1 file"},
        {"not it\n", 0600, false, 3, "wrong password"},
        {"open sesame\n", 0644, true, 2, "permissions 0644 for "},
        {"open sesame\n", 0640, false, 2, "are too open"},
        {"open sesame\n", 0602, false, 2, "are too open"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "t");
        WriteWholeFile(file, c.content);
        chmod(file.c_str(), c.mode);
        std::string none;
        RunResult run =
            Start({"--password-file", file, "--target", dir / "t"}, c.terminal ? &none : nullptr);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.content << " " << c.mode << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Password for"), std::string::npos) << run.output;
        EXPECT_EQ(fs::exists(dir / "t/app.txt"), c.exitCode == 0) << c.mode;
    }
    EXPECT_EQ(Start({"--password-file"}).exitCode, 2);
    EXPECT_EQ(Start({"--password-file", dir / "missing"}).exitCode, 2);
}

// --list shows every entry as zubmake lists it (size, time, name), whatever the archive's
// kind, and installs nothing.
TEST_F(ScriptInstallTest, ListShowsTheEntriesAsZubmakeListsThem) {
    AddFile("app.txt", "app");
    AddFile("docs/read me.txt", std::string(20000, 'r'));
    AddFile("docs/deep/\xc3\xa4nderung.txt", "\xc3\xa4");
    AddFile("empty", "");
    AddFile("post.sh", Recorder(dir / "post-args"), true);
    fs::create_directories(source + "/nothing-in-it");
    std::string password = dir / "password.txt";
    WriteWholeFile(password, "open sesame\n");
    chmod(password.c_str(), 0600);
    std::string big = RandomBytes(60000, 7);
    struct Case {
        const char* what;
        std::vector<std::string> options;
        bool volumes;
    } cases[] = {
        {"plain", {}, false},
        {"stored", {"--method", "store"}, false},
        {"solid", {"--solid"}, false},
        {"ppm", {"--method", "ppm"}, false},
        {"version 36 with UTF-8 names", {"--format-version", "36", "--utf8-names"}, false},
        {"encrypted data", {"--password-file", password}, false},
        {"encrypted headers", {"--password-file", password, "--encrypt-headers"}, false},
        {"volumes", {"--method", "store", "--volume-size", "30k"}, true},
    };
    for (const Case& c : cases) {
        if (c.volumes) AddFile("big.bin", big);
        std::vector<std::string> options = c.options;
        if (c.volumes) options.back() = std::to_string(fs::file_size(ZUB_STUB_PATH) + 30000);
        MakeInstaller("Setup=post.sh\n", "", options);
        std::string installer = c.volumes ? dir / "setup.part1" : setup;
        std::vector<std::string> listArgs = {"list", "-v", installer};
        if (!c.options.empty() && c.options[0] == "--password-file")
            listArgs.insert(listArgs.begin() + 1, {"--password-file", password});
        ASSERT_EQ(RunZubmake(dir, listArgs).exitCode, 0) << c.what;
        // zubmake's columns: size, date, time, attributes, flags, method, name.
        std::string expected;
        std::istringstream listed(ReadWholeFile(dir / "stdout.txt"));
        std::string row;
        std::getline(listed, row);  // the heading
        while (std::getline(listed, row))
            expected += row.substr(0, 32) + " " + row.substr(53) + "\n";
        ASSERT_FALSE(expected.empty()) << c.what;
        std::string saved = setup;
        setup = installer;
        RunResult run = Start({"--password-file", password, "--list"});
        setup = saved;
        EXPECT_EQ(run.exitCode, 0) << c.what << "\n" << run.output;
        EXPECT_EQ(run.output, expected) << c.what;
        EXPECT_TRUE(fs::is_empty(dest)) << c.what;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(fs::exists(dir / "post-args")) << c.what;
    }
}

// --info names what the installer holds and would do.
TEST_F(ScriptInstallTest, InfoTellsWhatTheInstallerHoldsAndDoes) {
    AddFile("app.txt", "app");
    AddFile("lib/data.bin", std::string(1000, 'd'));
    AddFile("post.sh", Recorder(dir / "post-args"), true);
    std::string password = dir / "password.txt";
    WriteWholeFile(password, "open sesame\n");
    chmod(password.c_str(), 0600);
    std::string files = "Files:      3 (" +
                        std::to_string(3 + 1000 + Recorder(dir / "post-args").size()) + " bytes)\n";
    struct Case {
        std::string script;
        std::vector<std::string> options;
        std::vector<std::string> says;
    } cases[] = {
        {"Text=Hello\n",
         {},
         {"Title:      Tovrin self-extracting archive\n", files, "License:    no\n",
          "Presetup:   no\n", "Setup:      no\n", "TempMode:   no\n", "Encryption: no\n",
          "Stub:       zubsfx "}},
        {"Title=Demo\nLicense=Terms\n{\nYou agree.\n}\nTempMode\nSetup=post.sh --fast\n",
         {"--password-file", password},
         {"Title:      Demo\n", "License:    yes\n", "Setup:      post.sh --fast\n",
          "TempMode:   yes\n", "Encryption: data\n"}},
        {"Title=Hidden\n",
         {"--password-file", password, "--encrypt-headers"},
         {"Title:      Hidden\n", files, "Encryption: names and data\n"}},
    };
    for (const Case& c : cases) {
        MakeInstaller(c.script, "", c.options);
        RunResult run = Start({"--password-file", password, "--info"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        for (const std::string& text : c.says)
            EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
        EXPECT_TRUE(fs::is_empty(dest));
        EXPECT_TRUE(fs::is_empty(tmp));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(fs::exists(dir / "post-args"));
    }
}

// The installer pauses only for a document handed to the desktop's opener, which needs the
// time to open it; a program it started, waited for or not, is followed by no pause. The
// run's sleeps are read from a trace of its system calls.
TEST_F(ScriptInstallTest, OnlyADocumentHandedToTheOpenerIsGivenTimeToOpen) {
#ifdef ZUB_TEST_EMULATOR
    GTEST_SKIP() << "the emulator's own sleeps would be in the trace";
#endif
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace here";
    std::string bin = dir / "bin";
    fs::create_directories(bin);
    WriteWholeFile(bin + "/xdg-open", Recorder(dir / "opened"));
    chmod((bin + "/xdg-open").c_str(), 0755);
    env["PATH"] = bin + ":/usr/bin:/bin";
    AddFile("probe.sh", Recorder(dir / "probe"), true);
    AddFile("notes.txt", "read me");
    WriteWholeFile(dest + "/pre.sh", Recorder(dir / "pre"));
    chmod((dest + "/pre.sh").c_str(), 0755);
    struct Case {
        const char* script;
        std::string ran;  // what the program it starts leaves
        bool pauses;
    } cases[] = {
        {"TempMode\nSetup=probe.sh\n", dir / "probe", false},
        {"Presetup=pre.sh\n", dir / "pre", false},
        {"Setup=probe.sh\n", dir / "probe", false},
        {"Setup=notes.txt\n", dir / "opened", true},
    };
    for (const Case& c : cases) {
        MakeInstaller(std::string("Overwrite=1\n") + c.script);
        fs::remove(c.ran);
        std::string trace = dir / "trace.txt";
        std::string installer = setup;
        setup = "/usr/bin/strace";
        RunResult run =
            Start({"-f", "-o", trace, "-e", "trace=nanosleep,clock_nanosleep", installer, "/s"});
        setup = installer;
        EXPECT_EQ(run.exitCode, 0) << c.script << run.output;
        EXPECT_NE(WaitForFile(c.ran), "<missing>") << c.script;
        std::string sleeps = ReadWholeFile(trace);
        bool paused = sleeps.find("tv_sec=1,") != std::string::npos ||
                      sleeps.find("tv_sec=7,") != std::string::npos ||
                      sleeps.find("tv_nsec=200000000") != std::string::npos;
        EXPECT_EQ(paused, c.pauses) << c.script << sleeps;
    }
}
