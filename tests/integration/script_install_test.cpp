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

    // Runs the installer in dest (or startIn) with `args`; with `answers` on a terminal
    // that receives them, else with no terminal at all.
    RunResult Start(const std::vector<std::string>& args, const std::string* answers = nullptr) {
        std::vector<std::string> argv = {setup};
        argv.insert(argv.end(), args.begin(), args.end());
        int master = -1;
        pid_t pid = answers ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
        if (pid == 0) {
            if (chdir((startIn.empty() ? dest : startIn).c_str()) != 0) _exit(126);
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            if (!answers) {
                int null = open("/dev/null", O_RDWR);
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
            }
            ExecProgram(argv);
            _exit(127);
        }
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
        return run;
    }

    // Starts the installer in `folder` on a new terminal, whose other end is *master.
    pid_t StartOnTerminal(const std::string& folder, int* master) {
        pid_t pid = forkpty(master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            if (chdir(folder.c_str()) != 0) _exit(126);
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            ExecProgram({setup});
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
    RunResult StartAnswering(const std::vector<std::pair<std::string, std::string>>& dialogue) {
        int master = -1;
        pid_t pid = StartOnTerminal(dest, &master);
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
    EXPECT_NE(help.output.find("--target DIR"), std::string::npos) << help.output;
    EXPECT_NE(help.output.find("255 cancelled"), std::string::npos) << help.output;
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
    EXPECT_EQ(Start({"/s", "--help"}).exitCode, 0);
    EXPECT_EQ(WaitForFile(dir / "post-args"), "/s\n--help\n" + dir / "scripted" + "\npost.sh\n");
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
