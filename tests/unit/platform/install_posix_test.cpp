// The installation services on Linux, run against temporary home and XDG folders.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/install_ops.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Sets environment variables for one test and puts the old values back afterwards.
class EnvGuard {
  public:
    // A variable that did not exist before is removed, not set to an empty value, because programs
    // can tell the two apart.
    ~EnvGuard() {
        for (auto& [name, old] : saved_) {
            if (old.first)
                setenv(name.c_str(), old.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    // Only the first call for a name saves the old value, so a test may change a variable several
    // times and still get back what was there before it. A null value removes the variable. The
    // old text is copied before setenv, which may invalidate the pointer from getenv.
    void Set(const std::string& name, const char* value) {
        if (saved_.find(name) == saved_.end()) {
            const char* old = getenv(name.c_str());
            saved_[name] = {old != nullptr, old ? old : ""};
        }
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }

  private:
    // Maps a name to whether it was set before the test and, if so, its value.
    std::map<std::string, std::pair<bool, std::string>> saved_;
};

// The script sets its own PATH because the fixture reduces the inherited one to the test's "bin"
// folder, where commands such as sleep are not found.
void WriteScript(const std::string& path, const std::string& body) {
    WriteWholeFile(path, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body);
    chmod(path.c_str(), 0755);
}

mode_t ModeOf(const std::string& path) {
    // lstat looks at the entry itself, so a link would not be mistaken for its target.
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Gives each test an empty home folder and a search path holding only the test's own tools. The
// XDG variables and TMPDIR are removed so that the default locations apply until a test sets them,
// whatever the machine's own settings are.
class InstallPosixTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home = dir / "home";
        fs::create_directories(home);
        fs::create_directories(dir / "bin");
        env.Set("HOME", home.c_str());
        env.Set("XDG_CONFIG_HOME", nullptr);
        env.Set("XDG_DATA_HOME", nullptr);
        env.Set("TMPDIR", nullptr);
        // Only the test's own tools are found by name.
        env.Set("PATH", (dir / "bin").c_str());
    }

    std::string ReadSaved(const char* name) {
        char buf[kPathBuffer] = "unchanged";
        if (!ReadSavedPath(name, buf, sizeof(buf))) return "<none>";
        return buf;
    }

    TempDir dir;
    std::string home;
    // Declared after dir and so destroyed first: the environment is restored before the folders it
    // points to are removed.
    EnvGuard env;
};

TEST_F(InstallPosixTest, ProgramFilesFolderFollowsTheUser) {
    char buf[kPathBuffer];
    ASSERT_TRUE(ReadProgramFilesFolder(buf, sizeof(buf)));
    EXPECT_EQ(std::string(buf), geteuid() == 0 ? "/opt" : home + "/.local/opt");
    // The root user's folder does not depend on HOME. For other users there is no base folder
    // without it, and the call has to fail.
    if (geteuid() != 0) {
        env.Set("HOME", nullptr);
        EXPECT_FALSE(ReadProgramFilesFolder(buf, sizeof(buf)));
    }
}

TEST_F(InstallPosixTest, SavedPathsAreReplacedKeepingTheOtherLines) {
    std::string file = home + "/.config/zubsfx/saved-paths";
    EXPECT_EQ(ReadSaved("a"), "<none>");  // no file yet

    ASSERT_TRUE(WriteSavedPath("%opt%App", "/srv/app"));
    ASSERT_TRUE(WriteSavedPath("%opt%Other", "/srv/other dir"));
    ASSERT_TRUE(WriteSavedPath("%opt%App", "/srv/moved"));
    // Each value is one line of name, tab and path. A replaced value keeps its place: "%opt%App"
    // is still first although it was written last.
    EXPECT_EQ(ReadWholeFile(file), "%opt%App\t/srv/moved\n%opt%Other\t/srv/other dir\n");
    EXPECT_EQ(ReadSaved("%opt%App"), "/srv/moved");
    EXPECT_EQ(ReadSaved("%opt%Other"), "/srv/other dir");
    // A name that is only the beginning of a stored one is another value.
    EXPECT_EQ(ReadSaved("%opt%"), "<none>");
    // Names are compared with regard to case.
    EXPECT_EQ(ReadSaved("%opt%app"), "<none>");

    // Lines this program did not write stay as they are; the temporary file is gone.
    WriteWholeFile(file, "# kept\n%opt%Other\t/x\nno-tab line");
    ASSERT_TRUE(WriteSavedPath("new", "/n"));
    // The old last line had no line end, so one is added before the new entry; otherwise the two
    // would run together.
    EXPECT_EQ(ReadWholeFile(file), "# kept\n%opt%Other\t/x\nno-tab line\nnew\t/n\n");
    EXPECT_EQ(
        std::distance(fs::directory_iterator(home + "/.config/zubsfx"), fs::directory_iterator()),
        1);
}

TEST_F(InstallPosixTest, SavedPathsRefuseWhatWouldBreakTheLines) {
    std::string file = home + "/.config/zubsfx/saved-paths";
    ASSERT_TRUE(WriteSavedPath("keep", "/k"));
    // A tab separates name from path and a line feed ends the entry, so either one inside a name
    // or a path would be read back as something else. The write is refused and the file keeps its
    // content.
    const char* cases[][2] = {
        {"tab\tname", "/f"},
        {"line\nname", "/f"},
        {"name", "/with\ttab"},
        {"name", "/with\nline\tbreak"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c[0]) + " / " + c[1]);
        EXPECT_FALSE(WriteSavedPath(c[0], c[1]));
        EXPECT_EQ(ReadWholeFile(file), "keep\t/k\n");
    }
    // The name given here equals the whole stored line. It must not match, because a stored name
    // ends at the tab.
    EXPECT_EQ(ReadSaved("keep\t/k"), "<none>");
}

TEST_F(InstallPosixTest, SavedPathsHonourTheConfigFolder) {
    std::string config = dir / "config";
    env.Set("XDG_CONFIG_HOME", config.c_str());
    ASSERT_TRUE(WriteSavedPath("n", "/f"));
    EXPECT_EQ(ReadWholeFile(config + "/zubsfx/saved-paths"), "n\t/f\n");
    // A relative setting is not a base folder: the default one is used.
    env.Set("XDG_CONFIG_HOME", "relative");
    ASSERT_TRUE(WriteSavedPath("n", "/g"));
    EXPECT_EQ(ReadWholeFile(home + "/.config/zubsfx/saved-paths"), "n\t/g\n");
}

TEST_F(InstallPosixTest, SavedPathTooLongForTheBufferIsNotCut) {
    ASSERT_TRUE(WriteSavedPath("n", "/0123456789"));
    // The path has 11 characters and needs 12 bytes with its terminator. Eight bytes make the read
    // fail instead of returning a shortened path, which would name a different place; 12 are just
    // enough.
    char small[8];
    EXPECT_FALSE(ReadSavedPath("n", small, sizeof(small)));
    char exact[12];
    ASSERT_TRUE(ReadSavedPath("n", exact, sizeof(exact)));
    EXPECT_STREQ(exact, "/0123456789");
}

TEST_F(InstallPosixTest, TempFolderEndsWithASeparator) {
    char buf[kPathBuffer];
    ASSERT_TRUE(TempFolderPath(buf, sizeof(buf)));
    EXPECT_STREQ(buf, "/tmp/");
    env.Set("TMPDIR", "/var/tmp");
    ASSERT_TRUE(TempFolderPath(buf, sizeof(buf)));
    EXPECT_STREQ(buf, "/var/tmp/");
    // A separator already there is not doubled.
    env.Set("TMPDIR", "/var/tmp/");
    ASSERT_TRUE(TempFolderPath(buf, sizeof(buf)));
    EXPECT_STREQ(buf, "/var/tmp/");
}

TEST_F(InstallPosixTest, PrivateFolderIsNewAndPrivate) {
    std::string made = dir / "ZubSFX0";
    // With an empty mask nothing is taken away from the requested mode, so the folder is private
    // only if the function itself asks for 0700.
    mode_t old = umask(0);
    EXPECT_TRUE(MakePrivateFolder(made.c_str()));
    // Under this mask a plain mkdir with 0700 would give 0700 & ~0277 = 0500, so the mode has to
    // be corrected after creation.
    umask(0277);  // a mask that would leave the owner without write permission
    std::string second = dir / "ZubSFX1";
    EXPECT_TRUE(MakePrivateFolder(second.c_str()));
    // The old mask must be back before the files and folders below are made. The checks above are
    // EXPECT and not ASSERT, so a failure cannot skip this line.
    umask(old);
    EXPECT_EQ(ModeOf(made), 0700u);
    EXPECT_EQ(ModeOf(second), 0700u);
    // Anything already there is refused: a folder, a file, links to both, a dangling link.
    std::string outside = dir / "outside";
    fs::create_directory(outside);
    WriteWholeFile(dir / "file", "x");
    fs::create_directory_symlink(outside, dir / "link-dir");
    fs::create_symlink(dir / "file", dir / "link-file");
    fs::create_symlink(dir / "missing", dir / "dangling");
    for (const char* name : {"ZubSFX0", "file", "link-dir", "link-file", "dangling"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(MakePrivateFolder((dir / name).c_str()));
    }
    // Creating through the dangling link would have made its target appear.
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(InstallPosixTest, RemoveTreeNeverFollowsLinks) {
    // This folder lies beside the tree and is reached from it only through links. Its files show
    // whether the removal went through one of them.
    std::string outside = dir / "outside";
    fs::create_directories(outside + "/deep");
    WriteWholeFile(outside + "/keep.txt", "keep");
    WriteWholeFile(outside + "/deep/keep.txt", "keep");

    std::string tree = dir / "tree";
    fs::create_directories(tree + "/a/b/c");
    WriteWholeFile(tree + "/top.txt", "1");
    WriteWholeFile(tree + "/a/b/c/leaf.txt", "2");
    fs::create_directory_symlink(outside, tree + "/a/to-outside");
    fs::create_symlink(outside + "/keep.txt", tree + "/a/b/file-link");
    fs::create_symlink(dir / "nothing", tree + "/dangling");
    // A folder without write permission keeps its contents only from other users.
    fs::create_directory(tree + "/locked");
    WriteWholeFile(tree + "/locked/x", "x");
    // Without write permission on the folder even its owner cannot delete "x", so RemoveTree has
    // to change the mode first. The root user is not held back by this.
    chmod((tree + "/locked").c_str(), 0500);

    EXPECT_TRUE(RemoveTree(tree.c_str()));
    // symlink_status does not follow links, so a link left behind would be noticed even if its
    // target were missing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(ReadWholeFile(outside + "/keep.txt"), "keep");
    EXPECT_EQ(ReadWholeFile(outside + "/deep/keep.txt"), "keep");

    // Given a link itself, the link goes and what it points to stays.
    std::string link = dir / "link";
    fs::create_directory_symlink(outside, link);
    EXPECT_TRUE(RemoveTree(link.c_str()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_EQ(ReadWholeFile(outside + "/deep/keep.txt"), "keep");

    // A path that does not exist counts as removed.
    EXPECT_TRUE(RemoveTree((dir / "never-was").c_str()));
    // Deletion at restart is not offered here, and the call has to say so by returning false.
    EXPECT_FALSE(DeleteAtRestart((outside + "/keep.txt").c_str()));
}

// Starts `file` with `parameters` and waits for it; false when nothing started.
bool StartAndWait(const std::string& file, const char* parameters) {
    StartRequest request = {file.c_str(), parameters, nullptr, true, nullptr};
    void* process = nullptr;
    if (!StartProgram(request, &process)) return false;
    EXPECT_NE(process, nullptr);
    WaitForProgram(process, nullptr);
    return true;
}

TEST_F(InstallPosixTest, ProgramsGetTheirParametersSplitAtBlanks) {
    std::string out = dir / "argv.txt";
    std::string program = dir / "record args";
    // The brackets show where each argument begins and ends, so an empty one appears as "[]". The
    // redirection covers the whole loop, so the file is created even when there are no arguments.
    WriteScript(program, "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"" + out + "\"\n");
    // Spaces and tabs separate parameters. Double quotes hold blanks together and are dropped,
    // also in the middle of a word: a"b c"d is the single argument "ab cd". A quote left open
    // reaches to the end. Characters special to a shell arrive unchanged, because no shell reads
    // the line.
    struct Case {
        const char* parameters;
        const char* argv;
    } cases[] = {
        {nullptr, ""},
        {"", ""},
        {"/q /s", "[/q][/s]"},
        {"  spaced \t out  ", "[spaced][out]"},
        {"\"two words\" /s", "[two words][/s]"},
        {"a\"b c\"d", "[ab cd]"},
        {"\"\" x", "[][x]"},
        {"\"unbalanced rest", "[unbalanced rest]"},
        {"$HOME `x` ;|&", "[$HOME][`x`][;|&]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters ? c.parameters : "(null)");
        // Without this, a program that did not run could pass on the output of the case before.
        fs::remove(out);
        ASSERT_TRUE(StartAndWait(program, c.parameters));
        EXPECT_EQ(ReadWholeFile(out), c.argv);
    }
}

TEST_F(InstallPosixTest, ProgramsAreFoundByPathOrName) {
    std::string out = dir / "ran.txt";
    WriteScript(dir / "bin/tool", "echo \"tool $*\" > \"" + out + "\"\n");
    ASSERT_TRUE(StartAndWait("tool", "x"));
    EXPECT_EQ(ReadWholeFile(out), "tool x\n");

    // Relative names are taken in the current folder, where the installation is.
    std::string work = dir / "work";
    fs::create_directory(work);
    WriteScript(work + "/local", "echo local > \"" + out + "\"\n");
    fs::path old = fs::current_path();
    fs::current_path(work);
    bool started = StartAndWait("local", nullptr);
    fs::current_path(old);
    ASSERT_TRUE(started);
    EXPECT_EQ(ReadWholeFile(out), "local\n");

    void* process = reinterpret_cast<void*>(1);
    StartRequest missing = {"no-such-program", nullptr, nullptr, true, nullptr};
    EXPECT_FALSE(StartProgram(missing, &process));
    EXPECT_EQ(process, nullptr);
    StartRequest empty = {"", nullptr, nullptr, true, nullptr};
    EXPECT_FALSE(StartProgram(empty, &process));
}

TEST_F(InstallPosixTest, DocumentsGoToTheOpener) {
    std::string doc = dir / "readme.txt";
    WriteWholeFile(doc, "text");
    StartRequest request = {doc.c_str(), "ignored", nullptr, true, nullptr};
    void* process = nullptr;
    // Without an opener on the PATH the document is not opened, and nothing says so.
    EXPECT_FALSE(StartProgram(request, &process));

    std::string out = dir / "opened.txt";
    WriteScript(dir / "bin/xdg-open", "printf '[%s]' \"$@\" > \"" + out + "\"\n");
    ASSERT_TRUE(StartAndWait(doc, "ignored"));
    EXPECT_EQ(ReadWholeFile(out), "[" + doc + "]");

    // A file without an execute bit is a document too; a name like an option stays a name.
    std::string work = dir / "work";
    fs::create_directory(work);
    WriteWholeFile(work + "/-n", "x");
    fs::path old = fs::current_path();
    fs::current_path(work);
    bool started = StartAndWait("-n", nullptr);
    fs::current_path(old);
    ASSERT_TRUE(started);
    EXPECT_EQ(ReadWholeFile(out), "[./-n]");

    // A document that is not there is not handed on.
    std::string gone = dir / "gone.txt";
    StartRequest missing = {gone.c_str(), nullptr, nullptr, true, nullptr};
    EXPECT_FALSE(StartProgram(missing, &process));
}

TEST_F(InstallPosixTest, WaitingEndsWithTheProgram) {
    std::string out = dir / "late.txt";
    std::string program = dir / "slow";
    // The output is written only after the pause. Reading it right after the call therefore
    // succeeds only if the wait lasted until the program ended.
    WriteScript(program, "sleep 0.3; echo done > \"" + out + "\"\n");
    ASSERT_TRUE(StartAndWait(program, nullptr));
    EXPECT_EQ(ReadWholeFile(out), "done\n");
    WaitForProgram(nullptr, nullptr);  // no process: nothing to wait for
    CloseProgram(nullptr);
}

TEST_F(InstallPosixTest, ShellFoldersFollowTheXdgFolders) {
    char buf[kPathBuffer];
    struct Case {
        ShellFolder folder;
        std::string expected;
    } defaults[] = {
        {ShellFolderPrograms, home + "/.local/share/applications"},
        {ShellFolderStartMenu, home + "/.local/share/applications"},
        {ShellFolderStartup, home + "/.config/autostart"},
        {ShellFolderDesktop, home + "/Desktop"},
    };
    // No xdg-user-dir is on the PATH yet, so the desktop folder falls back to "Desktop" in the
    // home folder.
    for (const Case& c : defaults) {
        ASSERT_TRUE(ShellFolderPath(c.folder, buf, sizeof(buf)));
        EXPECT_EQ(std::string(buf), c.expected);
    }

    env.Set("XDG_DATA_HOME", "/data");
    env.Set("XDG_CONFIG_HOME", "/config");
    // This helper answers for DESKTOP only and fails for any other argument.
    WriteScript(dir / "bin/xdg-user-dir", "[ \"$1\" = DESKTOP ] && echo /users/desk\n");
    Case set[] = {
        {ShellFolderPrograms, "/data/applications"},
        {ShellFolderStartMenu, "/data/applications"},
        {ShellFolderStartup, "/config/autostart"},
        {ShellFolderDesktop, "/users/desk"},
    };
    // The desktop comes from the helper, the other three from the XDG variables just set.
    for (const Case& c : set) {
        ASSERT_TRUE(ShellFolderPath(c.folder, buf, sizeof(buf)));
        EXPECT_EQ(std::string(buf), c.expected);
    }

    // A failing helper leaves the usual desktop folder.
    WriteScript(dir / "bin/xdg-user-dir", "exit 1\n");
    ASSERT_TRUE(ShellFolderPath(ShellFolderDesktop, buf, sizeof(buf)));
    EXPECT_EQ(std::string(buf), home + "/Desktop");
    EXPECT_STREQ(ShortcutExtension(), ".desktop");
}

TEST_F(InstallPosixTest, RootStaysOutOfAnotherUsersHome) {
    if (geteuid() != 0) GTEST_SKIP() << "runs as root only";
    const passwd* root = getpwuid(0);
    ASSERT_NE(root, nullptr);
    std::string rootHome = root->pw_dir;
    // A sudo that keeps the environment: HOME and the XDG folders are another user's.
    std::string other = dir / "other";
    fs::create_directories(other + "/.config");
    ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((other + "/.config").c_str(), 65534, 65534), 0);
    std::string shared = dir / "shared";
    fs::create_directories(shared);
    chmod(shared.c_str(), 01777);
    WriteScript(dir / "bin/xdg-user-dir", "echo \"$HOME/Desk\"\n");
    struct Case {
        std::string home, config, data;  // empty: unset
        std::string base;                // where the folders go
    } cases[] = {
        {other, "", "", rootHome},
        {other, other + "/.config", other + "/.local/share", rootHome},
        // The test's own home is root's to use; folders others may write in are not.
        {home, shared + "/config", other + "/data", home},
    };
    auto set = [this](const char* name, const std::string& value) {
        env.Set(name, value.empty() ? nullptr : value.c_str());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home + " " + c.config);
        set("HOME", c.home);
        set("XDG_CONFIG_HOME", c.config);
        set("XDG_DATA_HOME", c.data);
        char buf[kPathBuffer];
        ASSERT_TRUE(ShellFolderPath(ShellFolderPrograms, buf, sizeof(buf)));
        EXPECT_EQ(std::string(buf), c.base + "/.local/share/applications");
        ASSERT_TRUE(ShellFolderPath(ShellFolderStartup, buf, sizeof(buf)));
        EXPECT_EQ(std::string(buf), c.base + "/.config/autostart");
        ASSERT_TRUE(ShellFolderPath(ShellFolderDesktop, buf, sizeof(buf)));
        EXPECT_EQ(std::string(buf), c.base == home ? home + "/Desk" : rootHome + "/Desktop");
    }

    // The remembered folder goes to root's own settings; they are put back as they were.
    env.Set("HOME", other.c_str());
    env.Set("XDG_CONFIG_HOME", (other + "/.config").c_str());
    std::string config = rootHome + "/.config";
    std::string file = config + "/zubsfx/saved-paths";
    bool hadConfig = fs::exists(config), hadFolder = fs::exists(config + "/zubsfx");
    bool hadFile = fs::exists(file);
    std::string before = hadFile ? ReadWholeFile(file) : "";
    bool written = WriteSavedPath("zub-root-test", "/f");
    std::string after = fs::exists(file) ? ReadWholeFile(file) : "";
    std::string read = ReadSaved("zub-root-test");
    if (hadFile)
        WriteWholeFile(file, before);
    else
        fs::remove(file);
    if (!hadFolder) fs::remove(config + "/zubsfx");
    if (!hadConfig) fs::remove(config);
    EXPECT_TRUE(written);
    EXPECT_NE(after.find("zub-root-test\t/f\n"), std::string::npos) << after;
    EXPECT_EQ(read, "/f");
    EXPECT_TRUE(fs::is_empty(other + "/.config"));
    EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 1);
}

TEST_F(InstallPosixTest, ShortcutIsADesktopEntry) {
    std::string link = dir / "App.desktop";
    ASSERT_TRUE(CreateShortcut("/opt/App/app", link.c_str(), "Demo program", "--fast \"a b\"",
                               "/opt/App/app.png", "Demo"));
    // The working folder in Path is not passed in; it is the folder part of the program's path.
    // The parameters are appended to Exec.
    EXPECT_EQ(ReadWholeFile(link),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Demo\n"
              "Exec=/opt/App/app --fast \"a b\"\n"
              "Path=/opt/App\n"
              "Comment=Demo program\n"
              "Icon=/opt/App/app.png\n");
    EXPECT_EQ(ModeOf(link), 0755u);

    // Written again over the old one; without the optional parts they are left out.
    ASSERT_TRUE(CreateShortcut("/app", link.c_str(), nullptr, nullptr, nullptr, nullptr));
    // Without a display name the last part of the program's path is used. For "/app" that gives
    // "app", and its folder is "/".
    EXPECT_EQ(ReadWholeFile(link),
              "[Desktop Entry]\nType=Application\nName=app\nExec=/app\nPath=/\n");
    // Empty strings are treated like null, so no key with an empty value is written.
    ASSERT_TRUE(CreateShortcut("/opt/x", link.c_str(), "", "", "", ""));
    EXPECT_EQ(ReadWholeFile(link),
              "[Desktop Entry]\nType=Application\nName=x\nExec=/opt/x\nPath=/opt\n");

    // The folder for the shortcut is not created on demand.
    EXPECT_FALSE(CreateShortcut("/app", (dir / "no-folder/x.desktop").c_str(), nullptr, nullptr,
                                nullptr, nullptr));
}

TEST_F(InstallPosixTest, ShortcutValuesCannotBreakOutOfTheirKeys) {
    std::string link = dir / "odd.desktop";
    ASSERT_TRUE(CreateShortcut("/opt/My App/run$it \"now\" 100%", link.c_str(), "two\nlines\\",
                               "back\\slash 5%", nullptr, "Name\n[Desktop Entry]\nExec=evil"));
    // Line feeds become the two characters \n, so the "Exec=evil" text stays inside Name. In Exec
    // two escapes add up: quoting puts a backslash before $, " and \, and the file format then
    // doubles each backslash. So $ is written as \\$ and a single backslash as four. A percent
    // sign is doubled because a single one starts a field code; "5%" needs no quotes.
    EXPECT_EQ(ReadWholeFile(link),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Name\\n[Desktop Entry]\\nExec=evil\n"
              "Exec=\"/opt/My App/run\\\\$it \\\\\"now\\\\\" 100%%\" \"back\\\\\\\\slash\" 5%%\n"
              "Path=/opt/My App\n"
              "Comment=two\\nlines\\\\\n");
}

}  // namespace
