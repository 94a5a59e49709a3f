// The installation actions on this system: destinations, remembered folders, temporary
// folders, deleting, starting programs and shortcuts, each inside folders of the test.
#include "shell/actions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/install_ops.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "run/install_session.h"
#include "shell/command_line.h"
#include "shell/installation.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Points the given variables at folders of the test for its lifetime.
class EnvGuard {
  public:
    void Set(const char* name, const std::string& value) {
        const char* old = getenv(name);
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        saved_.push_back({name, old != nullptr, old ? old : ""});
        setenv(name, value.c_str(), 1);
    }
    ~EnvGuard() {
        // Restores in reverse order, so a variable set twice ends with the value it had before the
        // first Set.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->was)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }

  private:
    struct Saved {
        std::string name;
        // Tells a variable that was not set from one that was set but empty; the first is unset
        // again, not left empty.
        bool was;
        std::string value;
    };
    std::vector<Saved> saved_;
};

// Runs each test inside a destination folder of its own, with HOME, XDG folders and
// TMPDIR inside the test's folder too.
class ActionsTest : public RunStateTest {
  protected:
    void SetUp() override {
        RunStateTest::SetUp();
        ASSERT_TRUE(GetCurrentFolder(saved_, kPathBuffer));
        home = root / "home";
        dest = root / "dest";
        fs::create_directories(home);
        fs::create_directories(dest);
        fs::create_directories(root / "tmp");
        env.Set("HOME", home);
        env.Set("XDG_CONFIG_HOME", home + "/config");
        env.Set("XDG_DATA_HOME", home + "/data");
        env.Set("TMPDIR", root / "tmp");
        ASSERT_TRUE(SetCurrentFolder(dest.c_str()));
    }
    void TearDown() override {
        SetInstallerArguments({});
        SetCurrentFolder(saved_);
        RunStateTest::TearDown();
    }
    std::string ProgramFiles() {
        char base[kPathBuffer];
        EXPECT_TRUE(ReadProgramFilesFolder(base, kPathBuffer));
        return base;
    }
    // A shell script that writes its arguments, one a line, into `out`.
    void WriteRecorder(const std::string& path, const std::string& out) {
        WriteWholeFile(path, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + out +
                                 ".part'\npwd >> '" + out + ".part'\nmv '" + out + ".part' '" +
                                 out + "'\n");
        chmod(path.c_str(), 0755);
    }
    // The installer started with these arguments: its switch text and its argument words.
    static void SetInstallerArguments(const std::vector<std::string>& args) {
        std::vector<char*> argv = {const_cast<char*>("setup")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        SetProcessArguments(static_cast<int>(argv.size()), argv.data());
        CommandLineInfo line;
        ParseCommandLine(ProcessCommandLine(), &line);
        CopyString(Session().switchText, line.switchText);
    }
    std::string WaitForFile(const std::string& path) {
        for (int i = 0; i < 500 && !fs::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fs::exists(path) ? ReadWholeFile(path) : "<missing>";
    }

    TempDir root;
    std::string home, dest;
    // Declared after `root`, so it is destroyed first and the variables are restored before the
    // folder object goes.
    EnvGuard env;
    char saved_[kPathBuffer];
};

}  // namespace

TEST_F(ActionsTest, PathValuesResolveToTheDestination) {
    std::string base = ProgramFiles();
    // A plain name is placed below the program files folder, a leading separator makes the path
    // absolute, and a leading ".\" or "./" is dropped, which leaves a path relative to the current
    // folder. Backslashes become slashes throughout. An empty value gives the program files folder
    // with a trailing slash.
    struct Case {
        const char* value;
        std::string destination;
    } cases[] = {
        {"Demo", base + "/Demo"},
        {"Demo\\Sub", base + "/Demo/Sub"},
        {"\"My App\"", base + "/My App"},
        {"", base + "/"},
        {".\\Demo", "Demo"},
        {"./Demo", "Demo"},
        {"\\srv\\Demo", "/srv/Demo"},
        {"/srv/Demo", "/srv/Demo"},
        {"\"/srv/Demo\"", "/srv/Demo"},
        {"Demo\"x", base + "/Demo\"x"},  // only a last quote is dropped
    };
    for (const Case& c : cases) {
        // Choices pile up from call to call, and the check below expects exactly one.
        ui.destinationChoices.clear();
        SetDestinationFromScript(c.value);
        EXPECT_EQ(ui.destination, c.destination) << c.value;
        EXPECT_STREQ(Session().scriptPath, c.destination.c_str()) << c.value;
        EXPECT_EQ(ui.destinationChoices, std::vector<std::string>{c.destination}) << c.value;
    }
}

TEST(SavedPathValueName, ReplacesColonsAndSeparators) {
    // Each colon and each separator turns into its own percent sign, so the ":\" of a drive gives
    // two.
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\Program Files\\Demo", "C%%Program Files%Demo"},
        {"/opt/Demo", "%opt%Demo"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        char name[kPathBuffer];
        SavedPathValueName(c.path, name);
        EXPECT_STREQ(name, c.name);
    }
}

TEST_F(ActionsTest, SavePathRemembersTheChosenFolderForTheScriptsDestination) {
    // Without SavePath nothing is stored or read.
    SetDestinationFromScript("Demo");
    // Session().savePath is still off, so no file may appear.
    SaveChosenPath("/elsewhere");
    EXPECT_FALSE(fs::exists(home + "/config/zubsfx/saved-paths"));

    Session().savePath = true;
    SetDestinationFromScript("Demo");
    // Copied as a string because the next SetDestinationFromScript overwrites scriptPath.
    std::string scripted = Session().scriptPath;
    EXPECT_EQ(ui.destination, scripted);
    SaveChosenPath("/chosen/one");
    // A second destination with its own choice shows that folders are stored per script
    // destination: "Demo" must later bring back the first choice, not the latest.
    SetDestinationFromScript("Other");
    SaveChosenPath("/chosen/two");

    ui.destinationChoices.clear();
    SetDestinationFromScript("Demo");
    EXPECT_EQ(ui.destination, "/chosen/one");
    // scriptPath keeps the script's own folder although the remembered one is shown, so a later
    // save goes to the same entry again.
    EXPECT_STREQ(Session().scriptPath, scripted.c_str());
    EXPECT_EQ(ui.destinationChoices, (std::vector<std::string>{scripted, "/chosen/one"}));
}

TEST_F(ActionsTest, TempModeChoosesAFreeFolderAndAsksItsQuestion) {
    std::string tmp = root / "tmp";
    // Numbers 0 and 1 are taken, one by a folder and one by a link, so the first free name is
    // ZubSFX2.
    fs::create_directory(tmp + "/ZubSFX0");
    symlink("/nonexistent", (tmp + "/ZubSFX1").c_str());  // a dangling link counts too
    EnterTempMode("", "", "");
    EXPECT_EQ(ui.destination, tmp + "/ZubSFX2");
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_FALSE(fs::exists(tmp + "/ZubSFX2"));  // made only when entered

    // With a second parameter, p1 is the question and p2 the title. Without one, the whole value
    // is split at "@", and a value without "@" has an empty title. The last case leaves both
    // parameters empty to show that the value itself is used; in it \n becomes a line break, while
    // \\n becomes a backslash followed by the letter n.
    struct Case {
        const char* value;
        const char* p1;
        const char* p2;
        const char* question;
        const char* title;
    } cases[] = {
        {"Install now?@Demo", "Install now?@Demo", "", "Install now?", "Demo"},
        {"Ready?,Demo", "Ready?", "Demo", "Ready?", "Demo"},
        {"a@b,c", "a@b", "c", "a@b", "c"},  // a comma wins over "@"
        {"Just asking", "Just asking", "", "Just asking", ""},
        {"One\\nTwo \\\\n@T", "", "", "One\nTwo \\n", "T"},
    };
    for (const Case& c : cases) {
        ui.questions.clear();
        ui.yesNoCaptions.clear();
        ui.yesNoAnswers = {true};
        EnterTempMode(c.value, c.p1, c.p2);
        // ASSERT rather than EXPECT, since the next lines index the first element.
        ASSERT_EQ(ui.questions.size(), 1u) << c.value;
        EXPECT_EQ(ui.questions[0], c.question) << c.value;
        EXPECT_EQ(ui.yesNoCaptions[0], c.title) << c.value;
        EXPECT_EQ(Session().cancelState, 0);
    }

    // The silent switch of the command line asks nothing; No cancels the run.
    ui.questions.clear();
    Session().commandLineSilent = true;
    EnterTempMode("Go?", "Go?", "");
    EXPECT_TRUE(ui.questions.empty());
    Session().commandLineSilent = false;
    // The queued Yes was used up in the loop, and the script answers No once its queue is empty.
    EnterTempMode("Go?", "Go?", "");
    EXPECT_TRUE(Session().tempModeDeclined);
    EXPECT_EQ(Session().cancelState, 1);
}

TEST_F(ActionsTest, OnlyTheTemporaryFolderTheRunMadeIsRemoved) {
    Session().tempMode = true;
    // Folders the run did not make stay, whatever their names and wherever the run is.
    for (const char* name : {"ZubSFX3", "zubsfx-project", "Other"}) {
        std::string folder = root / (std::string("tmp/") + name);
        fs::create_directories(folder + "/sub");
        WriteWholeFile(folder + "/sub/file", "x");
        ASSERT_TRUE(SetCurrentFolder(folder.c_str()));
        RemoveTempFolder();
        EXPECT_TRUE(fs::exists(folder + "/sub/file")) << name;
        SetCurrentFolder(dest.c_str());
    }

    // The folder made by entering the destination goes, by its full path, from wherever the
    // run is at the end; a relative temporary folder is taken where it was made.
    env.Set("TMPDIR", "tmp");
    ASSERT_TRUE(SetCurrentFolder(root.path().c_str()));
    EnterTempMode("", "", "");
    ASSERT_EQ(ui.destination, "tmp/ZubSFX0");
    ASSERT_TRUE(EnterDestination(ui.destination.c_str()));
    EXPECT_EQ(fs::status(root / "tmp/ZubSFX0").permissions() & fs::perms::all,
              fs::perms::owner_all);
    WriteWholeFile(root / "tmp/ZubSFX0/file", "x");
    SetCurrentFolder(dest.c_str());
    RemoveTempFolder();
    EXPECT_FALSE(fs::exists(root / "tmp/ZubSFX0"));
    EXPECT_TRUE(fs::exists(root / "tmp/ZubSFX3"));
    EXPECT_TRUE(fs::exists(dest));

    // A name that cannot be made new is not entered, and then nothing is removed.
    fs::create_directory(root / "tmp/ZubSFX0");
    ASSERT_TRUE(SetCurrentFolder((root / "tmp/ZubSFX3").c_str()));
    EXPECT_FALSE(EnterDestination((root / "tmp/ZubSFX0").c_str()));
    RemoveTempFolder();
    EXPECT_TRUE(fs::exists(root / "tmp/ZubSFX0"));
    EXPECT_TRUE(fs::exists(root / "tmp/ZubSFX3/sub/file"));

    // Declined, nothing is removed either.
    Session().tempModeDeclined = true;
    RemoveTempFolder();
    EXPECT_TRUE(fs::exists(root / "tmp/ZubSFX3/sub/file"));
}

TEST_F(ActionsTest, DeleteRemovesMatchesInsideTheDestinationOnly) {
    std::string outside = root / "outside";
    fs::create_directories(outside + "/deep");
    WriteWholeFile(outside + "/keep.tmp", "x");
    WriteWholeFile(root / "sibling.tmp", "x");
    // Builds the tree afresh for each mask, since the previous one has deleted parts of it.
    auto populate = [&] {
        fs::remove_all(dest);
        fs::create_directories(dest + "/sub");
        fs::create_directories(dest + "/old/inner");
        for (const char* f :
             {"a.tmp", "b.tmp", "keep.txt", "sub/x.tmp", "sub/y.txt", "old/inner/z"})
            WriteWholeFile(dest + "/" + f, "x");
        // A read-only file has to go like the others that match.
        chmod((dest + "/b.tmp").c_str(), 0444);
        // Both links lead out of the destination. Deleting may remove the links themselves but
        // nothing behind them.
        fs::create_directory_symlink(outside, dest + "/link");
        fs::create_symlink(outside + "/keep.tmp", dest + "/file.tmp");
        // remove_all also deleted the folder the process was standing in; the new one of the same
        // name must be entered again before relative masks work.
        SetCurrentFolder(dest.c_str());
    };
    // A mask naming the link removes the link, but one that passes through it, such as link\*,
    // removes nothing. The same holds for masks that climb out: sub\..\..\* ends in the parent of
    // the destination.
    struct Case {
        const char* mask;
        std::vector<std::string> gone;
    } cases[] = {
        {"*.tmp", {"a.tmp", "b.tmp", "file.tmp"}},
        {"sub\\*.tmp", {"sub/x.tmp"}},
        {"sub/*.tmp", {"sub/x.tmp"}},
        {"old", {"old"}},
        {"link", {"link"}},
        {"link\\*", {}},
        {"link\\deep", {}},
        {"..\\*", {}},
        {"../sibling.tmp", {}},
        {"sub\\..\\..\\*", {}},
        {"nothing*", {}},
    };
    std::vector<std::string> all = {"a.tmp", "b.tmp", "keep.txt", "sub/x.tmp", "sub/y.txt",
                                    "old",   "link",  "file.tmp", "sub",       "old/inner/z"};
    for (const Case& c : cases) {
        populate();
        DeleteByMask(c.mask);
        for (const std::string& f : all) {
            bool expectGone = false;
            // A file is also gone when its folder is: "old/inner/z" begins with "old/". The added
            // slash keeps a name that merely starts with the same letters from counting.
            for (const std::string& g : c.gone)
                if (f == g || f.rfind(g + "/", 0) == 0) expectGone = true;
            // symlink_status looks at the link itself; following it would report on the target
            // outside.
            EXPECT_EQ(fs::symlink_status(dest + "/" + f).type() != fs::file_type::not_found,
                      !expectGone)
                << c.mask << ": " << f;
        }
        EXPECT_TRUE(fs::exists(outside + "/keep.tmp")) << c.mask;
        EXPECT_TRUE(fs::exists(outside + "/deep")) << c.mask;
        EXPECT_TRUE(fs::exists(root / "sibling.tmp")) << c.mask;
    }

    // Everything, the links included, but nothing they point to.
    for (const char* mask : {"*", "/*", "*.*"}) {
        populate();
        DeleteByMask(mask);
        EXPECT_TRUE(fs::is_empty(dest)) << mask;
        EXPECT_TRUE(fs::exists(outside + "/keep.tmp")) << mask;
        EXPECT_TRUE(fs::exists(outside + "/deep")) << mask;
    }
}

// A destination of `length` characters under the test's folder, made and entered.
static std::string EnterLongFolder(const std::string& base, size_t length) {
    std::string folder = base;
    while (length - folder.size() > 201) folder += "/" + std::string(200, 'f');
    folder += "/" + std::string(length - folder.size() - 1, 'g');
    fs::create_directories(folder);
    EXPECT_TRUE(SetCurrentFolder(folder.c_str()));
    return folder;
}

// Where the destination and the mask do not fit a path together, Delete deletes nothing: a
// cut pattern would name the destination itself, or another file.
TEST_F(ActionsTest, DeleteNeverActsOnACutPattern) {
    struct Case {
        size_t length;
        const char* mask;
        bool deletes;
    } cases[] = {
        {1023, "old", false},   // no room even for the separator
        {1019, "oldx", false},  // cut, it would be "old"
        {1019, "old", true},    // exactly 1023 characters
    };
    for (const Case& c : cases) {
        std::string folder = EnterLongFolder(root / "long", c.length);
        ASSERT_EQ(folder.size(), c.length);
        WriteWholeFile(folder + "/old", "x");
        WriteWholeFile(folder + "/keep", "x");
        DeleteByMask(c.mask);
        EXPECT_EQ(!fs::exists(folder + "/old"), c.deletes) << c.length << " " << c.mask;
        EXPECT_TRUE(fs::exists(folder + "/keep")) << c.length;
        SetCurrentFolder(dest.c_str());
        fs::remove_all(root / "long");
    }
}

TEST_F(ActionsTest, ProgramsGetTheirArgumentsWithTheSwitchesAppended) {
    WriteRecorder(dest + "/rec.sh", dest + "/out1");
    fs::create_directory(dest + "/my dir");
    WriteRecorder(dest + "/my dir/rec two.sh", dest + "/out2");
    struct Case {
        std::vector<std::string> switches;  // the installer's own arguments
        const char* command;
        const char* out;
        std::string recorded;
    } cases[] = {
        {{}, "rec.sh", "out1", dest + "\n"},
        {{"/s"}, "rec.sh /q", "out1", "/q\n/s\n" + dest + "\n"},
        {{"/s", "-x"}, "rec.sh", "out1", "/s\n-x\n" + dest + "\n"},
        {{}, "rec.sh a \"b c\" d", "out1", "a\nb c\nd\n" + dest + "\n"},
        {{}, "\"my dir/rec two.sh\" x", "out2", "x\n" + dest + "\n"},
        {{}, "\"my dir\\rec two.sh\"", "out2", dest + "\n"},
        {{"-s"}, "\"my dir/rec two.sh\"x", "out2", "x\n-s\n" + dest + "\n"},
        // The installer's arguments go on as they came, quotes and blanks and all.
        {{"x\"y z"}, "rec.sh", "out1", "x\"y z\n" + dest + "\n"},
        {{"a\"b", "/s"}, "rec.sh \"q r\"", "out1", "q r\na\"b\n/s\n" + dest + "\n"},
        {{"two words", "", "$HOME;|&"}, "rec.sh", "out1", "two words\n\n$HOME;|&\n" + dest + "\n"},
    };
    for (const Case& c : cases) {
        fs::remove(dest + "/" + c.out);
        SetInstallerArguments(c.switches);
        char command[kScriptBuffer];
        CopyTruncated(command, c.command, sizeof(command));
        // Presetup programs are waited for.
        RunProgram(command, true);
        EXPECT_EQ(ReadWholeFile(dest + "/" + c.out), c.recorded) << c.command;
    }
    // A Setup program is not waited for outside TempMode, but it runs.
    fs::remove(dest + "/out1");
    SetInstallerArguments({});
    char command[kScriptBuffer] = "rec.sh late";
    RunProgram(command, false);
    EXPECT_EQ(WaitForFile(dest + "/out1"), "late\n" + dest + "\n");
}

TEST_F(ActionsTest, CommandsNamingNothingRunnableAreSkippedSilently) {
    for (bool presetup : {true, false}) {
        // Covers an empty command, a missing program, a lone quote and a quote that is never
        // closed, each with and without waiting.
        for (const char* text : {"", "missing.exe /q", "\"", "\"unclosed /x"}) {
            char command[kScriptBuffer];
            CopyTruncated(command, text, sizeof(command));
            RunProgram(command, presetup);
        }
    }
    EXPECT_TRUE(ui.lines.empty());
    EXPECT_TRUE(ui.questions.empty());
}

// A program name too long for a path is not started cut to the first 1023 characters: cut,
// it names another program.
TEST_F(ActionsTest, AProgramNameTooLongForAPathStartsNothing) {
    std::string folders;
    for (int i = 0; i < 4; i++) folders += std::string(200, static_cast<char>('a' + i)) + "/";
    fs::create_directories(dest + "/" + folders);
    std::string cut = folders + std::string(1023 - folders.size(), 'p');
    ASSERT_EQ(cut.size(), 1023u);
    WriteRecorder(dest + "/" + cut, dest + "/ran");
    for (const std::string& text : {cut + "q", cut + "q /x", "\"" + cut + "q\""}) {
        char command[kScriptBuffer];
        CopyTruncated(command, text.c_str(), sizeof(command));
        RunProgram(command, true);
        EXPECT_FALSE(fs::exists(dest + "/ran")) << text.substr(1000);
    }
    // The whole name still fits: it runs.
    char command[kScriptBuffer];
    CopyTruncated(command, cut.c_str(), sizeof(command));
    RunProgram(command, true);
    EXPECT_TRUE(fs::exists(dest + "/ran"));
}

TEST_F(ActionsTest, ShortcutsBecomeDesktopEntriesNamedLikeTheLinks) {
    fs::create_directories(dest + "/bin");
    WriteWholeFile(dest + "/bin/app", "#!/bin/sh\n");
    chmod((dest + "/bin/app").c_str(), 0755);
    fs::create_directories(home + "/Desktop");
    std::string apps = home + "/data/applications";
    struct Case {
        std::vector<const char*> p;
        std::string file;
        std::vector<std::string> lines;
    } cases[] = {
        {{"P", "bin\\app", "Demo", "Demo program", "Demo", ""},
         apps + "/Demo/Demo.desktop",
         {"Name=Demo", "Exec=" + dest + "/bin/app", "Path=" + dest + "/bin",
          "Comment=Demo program"}},
        {{"s", "bin/app --fast  now", "", "", "", "/icons/app.png"},
         apps + "/app --fast  now.desktop",
         {"Name=app", "Exec=" + dest + "/bin/app --fast now", "Icon=/icons/app.png"}},
        {{"T", "\"bin/app\" -x", "", "", "Starter.desktop", ""},
         home + "/config/autostart/Starter.desktop",
         {"Exec=" + dest + "/bin/app -x"}},
        {{"D", "bin/app", "", "", "", ""}, home + "/Desktop/app.desktop", {"Name=app"}},
        {{"", "bin/app", "", "", "Other.txt", ""}, home + "/Desktop/Other.txt.desktop", {}},
        // A name made for Windows links takes the entry's extension in place of its own.
        {{"D", "bin/app", "", "", "Linked.LNK", ""}, home + "/Desktop/Linked.desktop", {}},
        {{"D", "bin/app", "", "", "linked.lnk", ""}, home + "/Desktop/linked.desktop", {}},
    };
    for (const Case& c : cases) {
        const char* p[6];
        for (int i = 0; i < 6; ++i) p[i] = c.p[i];
        CreateShortcutFromScript(p);
        ASSERT_TRUE(fs::exists(c.file)) << c.file;
        std::string entry = ReadWholeFile(c.file);
        EXPECT_EQ(entry.rfind("[Desktop Entry]\nType=Application\n", 0), 0u) << entry;
        for (const std::string& line : c.lines)
            EXPECT_NE(entry.find(line + "\n"), std::string::npos) << c.file << "\n" << entry;
    }
}
