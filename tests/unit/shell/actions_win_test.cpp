// The installation actions on Windows, run under wine against its registry, shell folders
// and programs: what a script's commands leave behind where users and other programs look.
#include <windows.h>
// The shell and OLE headers need the definitions of windows.h first.
#include <gtest/gtest.h>
#include <ole2.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "platform/install_ops.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "run/error_reporter.h"
#include "run/install_session.h"
#include "shell/actions.h"
#include "shell/installation.h"
#include "test_support.h"
#include "win_test_support.h"

namespace {

using wintest::LinkContents;
using wintest::Lower;
using wintest::ProgramFolder;
using wintest::ReadLink;
using wintest::RunCommand;

const char kVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
const char kSavedKey[] = "Software\\Tovrin SFX";

// Sets "ProgramFilesDir" for the test's lifetime, then puts the old value back.
class ProgramFilesOverride {
  public:
    // The old value is read before the new one is written, since the destructor has nothing else
    // to restore it from. The constructor changes the machine-wide registry, so only code run
    // within the object's lifetime sees the other program folder.
    explicit ProgramFilesOverride(const char* folder) {
        HKEY key;
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVersionKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
        DWORD length = sizeof(old_);
        // Remembers whether the value was there at all. An empty old_ alone could not tell a
        // missing value from an empty one, and the destructor must delete in the first case and
        // write in the second.
        existed_ = RegQueryValueExA(key, "ProgramFilesDir", nullptr, nullptr,
                                    reinterpret_cast<BYTE*>(old_), &length) == ERROR_SUCCESS;
        // The byte count of a REG_SZ value includes the closing zero, hence the one added to
        // strlen.
        RegSetValueExA(key, "ProgramFilesDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                       static_cast<DWORD>(strlen(folder) + 1));
        RegCloseKey(key);
    }
    ~ProgramFilesOverride() {
        HKEY key;
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVersionKey, 0, KEY_SET_VALUE, &key);
        if (existed_)
            RegSetValueExA(key, "ProgramFilesDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(old_),
                           static_cast<DWORD>(strlen(old_) + 1));
        else
            RegDeleteValueA(key, "ProgramFilesDir");
        RegCloseKey(key);
    }

  private:
    char old_[1024] = {};
    bool existed_ = false;
};

// Keeps the system's queue of deletions at restart as it was before the guard.
class PendingDeletionsGuard {
  public:
    PendingDeletionsGuard() {
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_);
        DWORD length = static_cast<DWORD>(saved_.size());
        existed_ =
            RegQueryValueExA(key_, kValue, nullptr, nullptr, reinterpret_cast<BYTE*>(saved_.data()),
                             &length) == ERROR_SUCCESS;
        saved_.resize(length);
    }
    ~PendingDeletionsGuard() {
        if (existed_)
            RegSetValueExA(key_, kValue, 0, REG_MULTI_SZ,
                           reinterpret_cast<const BYTE*>(saved_.data()),
                           static_cast<DWORD>(saved_.size()));
        else
            RegDeleteValueA(key_, kValue);
        RegCloseKey(key_);
    }

  private:
    static constexpr char kSessionKey[] = "System\\CurrentControlSet\\Control\\Session Manager";
    static constexpr char kValue[] = "PendingFileRenameOperations";
    HKEY key_ = nullptr;
    std::string saved_ = std::string(65536, '\0');
    bool existed_ = false;
};

// Each test works in a destination folder of its own as the current folder.
class ActionsWinTest : public RunStateTest {
  protected:
    void SetUp() override {
        RunStateTest::SetUp();
        GetCurrentDirectoryA(MAX_PATH, oldFolder_);
        SetCurrentDirectoryA(dest.path().c_str());
    }
    // The old current folder is entered again before the member dest is destroyed, which happens
    // after TearDown. Windows does not remove a folder that is still a process's current one.
    // ZUB_RECORD_FILE is cleared so that programs started by later tests do not inherit it.
    void TearDown() override {
        SetCurrentDirectoryA(oldFolder_);
        SetEnvironmentVariableA("ZUB_RECORD_FILE", nullptr);
        RunStateTest::TearDown();
    }
    TempDir dest;
    char oldFolder_[MAX_PATH];
};

}  // namespace

TEST_F(ActionsWinTest, PathResolvesAgainstTheRegistrysProgramFolder) {
    ProgramFilesOverride programs("D:\\Other Programs");
    // A bare name is appended to the program folder with one backslash, after its enclosing quotes
    // are dropped. A leading ".\" is cut off and leaves a name relative to the current folder, so
    // ".\Demo" becomes "Demo". A leading backslash or a drive keeps the value as it is, and an
    // empty value gives the program folder with its backslash.
    struct Case {
        const char* value;
        const char* destination;
    } cases[] = {
        {"Demo", "D:\\Other Programs\\Demo"},
        {"\"Demo\"", "D:\\Other Programs\\Demo"},
        {"", "D:\\Other Programs\\"},
        {".\\Demo", "Demo"},
        {"\\Demo", "\\Demo"},
        {"E:\\Demo", "E:\\Demo"},
        {"/Demo", "D:\\Other Programs\\/Demo"},  // only the backslash makes it absolute here
    };
    for (const Case& c : cases) {
        SetDestinationFromScript(c.value);
        EXPECT_EQ(ui.destination, c.destination) << c.value;
    }
}

TEST_F(ActionsWinTest, SavePathTwiceOffersTheRememberedFolder) {
    // This folder ends in a backslash, unlike the one in the test above, and the destination must
    // still contain just one between folder and name.
    ProgramFilesOverride programs("D:\\Other Programs\\");
    Session().savePath = true;
    SetDestinationFromScript("Zub Test App");
    EXPECT_EQ(ui.destination, "D:\\Other Programs\\Zub Test App");
    SaveChosenPath("E:\\Chosen");
    // The value is named after the default destination, not the chosen one, with the colon and
    // each backslash turned into "%": "D:\Other Programs\Zub Test App" becomes "D%%Other
    // Programs%Zub Test App". An outside program reads it, so the check does not depend on the
    // code that wrote it.
    std::string query = RunCommand(
        "reg query \"HKCU\\Software\\Tovrin SFX\" /v \"D%%Other Programs%Zub Test App\"");
    EXPECT_NE(query.find("E:\\Chosen"), std::string::npos) << query;

    // The first call may have left its own choices in the list. Emptied here, the list must then
    // hold just what the second call offers: the default first, the remembered folder after it.
    ui.destinationChoices.clear();
    SetDestinationFromScript("Zub Test App");
    EXPECT_EQ(ui.destination, "E:\\Chosen");
    EXPECT_EQ(ui.destinationChoices,
              (std::vector<std::string>{"D:\\Other Programs\\Zub Test App", "E:\\Chosen"}));

    // The remembered folder outlives the process. Left in place, it would be offered by the first
    // call of the next run, where the default is expected.
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSavedKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, "D%%Other Programs%Zub Test App");
        RegCloseKey(key);
    }
}

TEST_F(ActionsWinTest, SetupProgramsGetTheirArgumentsAndTheSwitches) {
    std::string program = dest / "setup.exe";
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\record_args.exe").c_str(), program.c_str(), FALSE));
    std::string out = dest / "record.txt";
    SetEnvironmentVariableA("ZUB_RECORD_FILE", out.c_str());
    struct Case {
        const char* switches;
        const char* command;
        bool presetup;
        const char* recorded;  // arguments; null: nothing started
    } cases[] = {
        {" /s", "setup.exe /q", true, "[/q][/s]"},
        {"", "\"setup.exe\" a \"b c\"", true, "[a][b c]"},
        {"/s", "setup", true, "[/s]"},  // a Presetup may leave out ".exe"
        {"", "setup.exe/x", true, "[/x]"},
        {"", "missing /q", true, nullptr},
        {" -y", "setup.exe", false, "[-y]"},
    };
    for (const Case& c : cases) {
        // The record of the previous case must go first, because the existence of the file is what
        // shows that this case started a program.
        DeleteFileA(out.c_str());
        CopyTruncated(Session().switchText, c.switches, kPathBuffer);
        // RunProgram takes a writable command, so the literal is copied into a buffer of the size
        // scripts use.
        char command[kScriptBuffer];
        CopyTruncated(command, c.command, sizeof(command));
        RunProgram(command, c.presetup);
        // Presetup programs are waited for; a Setup program outside TempMode is not.
        for (int i = 0;
             i < 200 && !c.presetup && GetFileAttributesA(out.c_str()) == INVALID_FILE_ATTRIBUTES;
             ++i)
            Sleep(20);
        // For a command that must start nothing, the absence of the record is the whole result.
        // That case is a Presetup, so the polling above, at most 200 rounds of 20 ms, does not
        // delay it.
        if (c.recorded == nullptr) {
            EXPECT_EQ(GetFileAttributesA(out.c_str()), INVALID_FILE_ATTRIBUTES) << c.command;
            continue;
        }
        // The record holds each argument in brackets, then a line with the folder the program ran
        // in. Comparing both shows that the switches come after the script's own arguments and
        // that the program starts in the destination folder.
        EXPECT_EQ(Lower(ReadWholeFile(out)), Lower(std::string(c.recorded) + "\n" + dest.path()))
            << c.command;
    }
}

TEST_F(ActionsWinTest, BareProgramNamesNeverComeFromTheInstallersFolder) {
    // This test program's folder stands for the download folder an installer runs from:
    // programs of the names a script gives lie there, recording that they ran.
    std::string recorder = ProgramFolder() + "\\record_args.exe";
    std::string out = dest / "record.txt";
    SetEnvironmentVariableA("ZUB_RECORD_FILE", out.c_str());
    std::vector<std::string> planted;
    for (const char* name : {"regsvr32.exe", "zubpathtool.exe", "zubmissing.exe"}) {
        planted.push_back(ProgramFolder() + "\\" + name);
        ASSERT_TRUE(CopyFileA(recorder.c_str(), planted.back().c_str(), FALSE));
    }
    // The real zubpathtool is a batch file on the PATH, found without its extension.
    TempDir tools;
    std::string mark = tools / "mark.txt";
    WriteWholeFile(tools / "zubpathtool.bat", "@echo %*> \"" + mark + "\"\r\n");
    char oldPath[32768];
    DWORD oldLength = GetEnvironmentVariableA("PATH", oldPath, sizeof(oldPath));
    SetEnvironmentVariableA("PATH", (std::string(oldPath) + ";\"" + tools.path() + "\"").c_str());

    Session().tempMode = true;  // so that the programs are waited for
    char command[kScriptBuffer] = "regsvr32 /s zub-missing.dll";
    RunProgram(command, false);
    bool systemsRan = GetFileAttributesA(out.c_str()) == INVALID_FILE_ATTRIBUTES;
    CopyTruncated(command, "zubmissing /q", sizeof(command));
    RunProgram(command, false);
    bool missingRan = GetFileAttributesA(out.c_str()) == INVALID_FILE_ATTRIBUTES;

    Session().tempMode = false;
    CopyTruncated(command, "zubpathtool from-path", sizeof(command));
    RunProgram(command, false);
    for (int i = 0; i < 200 && GetFileAttributesA(mark.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(20);
    std::string fromPath = ReadWholeFile(mark);

    // One in the destination comes first of all.
    ASSERT_TRUE(CopyFileA(recorder.c_str(), (dest / "zubpathtool.exe").c_str(), FALSE));
    Session().tempMode = true;
    CopyTruncated(command, "zubpathtool own", sizeof(command));
    RunProgram(command, false);
    std::string own = ReadWholeFile(out);

    SetEnvironmentVariableA("PATH", oldLength < sizeof(oldPath) ? oldPath : nullptr);
    for (const std::string& p : planted) DeleteFileA(p.c_str());
    EXPECT_TRUE(systemsRan) << "the planted regsvr32.exe ran";
    EXPECT_TRUE(missingRan) << "a program found nowhere else ran from the installer's folder";
    EXPECT_EQ(fromPath, "from-path\r\n");
    EXPECT_EQ(Lower(own), Lower("[own]\n" + dest.path()));
}

TEST_F(ActionsWinTest, BatchFilesGetNoSwitchesTheInterpreterWouldRead) {
    std::string out = dest / "record.txt";
    SetEnvironmentVariableA("ZUB_RECORD_FILE", out.c_str());
    WriteWholeFile(dest / "run.bat", "@\"" + ProgramFolder() + "\\record_args.exe\" %*\r\n");
    struct Case {
        const char* switches;
        const char* command;
        bool presetup;         // waited for; a Setup command is refused before it starts
        const char* recorded;  // null: refused
    } cases[] = {
        {" /s -q", "run.bat", true, "[/s][-q]"},
        {" /D=\"C:\\Program Files\\x\"", "run.bat", true, "[/D=C:\\Program Files\\x]"},
        {" /s & echo X > f.txt", "run.bat", true, nullptr},
        {" /s & echo X > f.txt", "run", false, nullptr},  // found as run.bat
        {" /s & echo X > f.txt", "cmd /c run.bat", false, nullptr},
        {" \"a & echo X > f.txt\"", "run.bat", true, nullptr},
        {" a|echo X>f.txt", "run.bat", true, nullptr},
        {" ^& echo X", "run.bat", true, nullptr},
        {" <in.txt", "run.bat", true, nullptr},
        {" %ZUB_RECORD_FILE%", "run.bat", true, nullptr},
        {" !x!", "run.bat", true, nullptr},
        {" a\nb", "run.bat", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches);
        DeleteFileA(out.c_str());
        ResetRunState();
        CopyTruncated(Session().switchText, c.switches, kPathBuffer);
        ui.lines.clear();
        char command[kScriptBuffer];
        CopyTruncated(command, c.command, sizeof(command));
        RunProgram(command, c.presetup);
        EXPECT_EQ(GetFileAttributesA((dest / "f.txt").c_str()), INVALID_FILE_ATTRIBUTES);
        DeleteFileA((dest / "f.txt").c_str());
        if (c.recorded != nullptr) {
            EXPECT_EQ(ReadWholeFile(out), std::string(c.recorded) + "\n" + dest.path());
            EXPECT_TRUE(ui.lines.empty());
            continue;
        }
        EXPECT_EQ(GetFileAttributesA(out.c_str()), INVALID_FILE_ATTRIBUTES);
        ASSERT_EQ(ui.lines.size(), 1u);
        EXPECT_TRUE(ui.lines[0].emphasised);
        EXPECT_EQ(ui.lines[0].text.rfind("Cannot open ", 0), 0u) << ui.lines[0].text;
        EXPECT_EQ(Errors().RecordedCode(), ExitOpenFailed);
    }
}

TEST_F(ActionsWinTest, ShortcutsAreLinksInTheShellFolders) {
    // The target is only linked to and never started, so two bytes are enough for it.
    WriteWholeFile(dest / "app.exe", "MZ");
    char programs[kPathBuffer], desktop[kPathBuffer], startup[kPathBuffer], start[kPathBuffer];
    ASSERT_TRUE(ShellFolderPath(ShellFolderPrograms, programs, sizeof(programs)));
    ASSERT_TRUE(ShellFolderPath(ShellFolderDesktop, desktop, sizeof(desktop)));
    ASSERT_TRUE(ShellFolderPath(ShellFolderStartup, startup, sizeof(startup)));
    ASSERT_TRUE(ShellFolderPath(ShellFolderStartMenu, start, sizeof(start)));
    // The six parameters are the folder letter, the target with its arguments, a subfolder, the
    // description, the link's name and one left empty here. Without a name the link is called
    // after the target, "app.exe.lnk", while "Zub Menu.LNK" already has the ending and gets no
    // second one. An unquoted target loses the blank before its arguments, but a quoted one keeps
    // it, giving " -x".
    struct Case {
        std::vector<const char*> p;
        std::string link;
        std::string arguments;
        std::string description;
    } cases[] = {
        {{"P", "app.exe", "Zub Demo", "Demo program", "Demo", ""},
         std::string(programs) + "\\Zub Demo\\Demo.lnk",
         "",
         "Demo program"},
        {{"d", "app.exe", "", "", "", ""}, std::string(desktop) + "\\app.exe.lnk", "", ""},
        {{"T", "app.exe /min now", "", "", "Zub Starter", ""},
         std::string(startup) + "\\Zub Starter.lnk",
         "/min now",
         ""},
        {{"S", "\"app.exe\" -x", "", "", "Zub Menu.LNK", ""},
         std::string(start) + "\\Zub Menu.LNK",
         " -x",
         ""},
    };
    for (const Case& c : cases) {
        const char* p[6];
        for (int i = 0; i < 6; ++i) p[i] = c.p[i];
        CreateShortcutFromScript(p);
        LinkContents read;
        ASSERT_TRUE(ReadLink(c.link, &read)) << c.link;
        EXPECT_EQ(Lower(read.path), Lower(dest / "app.exe")) << c.link;
        EXPECT_EQ(read.arguments, c.arguments) << c.link;
        EXPECT_EQ(Lower(read.folder), Lower(dest.path())) << c.link;
        EXPECT_EQ(read.description, c.description) << c.link;
        DeleteFileA(c.link.c_str());
    }
    // RemoveDirectory takes only an empty folder, so the link inside has to be deleted by the loop
    // first.
    RemoveDirectoryA((std::string(programs) + "\\Zub Demo").c_str());
}

TEST_F(ActionsWinTest, DeleteParksAFileInUseAndStaysInsideTheDestination) {
    CreateDirectoryA((dest / "old").c_str(), nullptr);
    WriteWholeFile(dest / "old\\inner.txt", "x");
    WriteWholeFile(dest / "a.tmp", "x");
    WriteWholeFile(dest / "keep.txt", "x");
    // Windows refuses to delete a read-only file, so the mask only works on this one if
    // DeleteByMask deals with the attribute.
    SetFileAttributesA((dest / "a.tmp").c_str(), FILE_ATTRIBUTE_READONLY);
    TempDir outside;
    WriteWholeFile(outside / "sibling.tmp", "x");
    // The mask climbs out of the current folder and down into the other temp folder, where it
    // would match sibling.tmp if it were followed.
    std::string escape = "..\\" + std::string(NameStart(outside.path().c_str())) + "\\*.tmp";
    DeleteByMask(escape.c_str());
    EXPECT_NE(GetFileAttributesA((outside / "sibling.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteByMask("*.tmp");
    DeleteByMask("old");
    EXPECT_EQ(GetFileAttributesA((dest / "a.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA((dest / "old").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA((dest / "keep.txt").c_str()), INVALID_FILE_ATTRIBUTES);

    // A running program's file cannot be deleted: it is moved aside to a parking name.
    std::string busy = dest / "busy.exe";
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\record_args.exe").c_str(), busy.c_str(), FALSE));
    // Occupies the first parking name, so the busy file has to take number 1 and must not
    // overwrite this one.
    WriteWholeFile(dest / "busy.exe.0.tmp", "taken");
    SetEnvironmentVariableA("ZUB_RECORD_FILE", (dest / "busy.txt").c_str());
    // The child inherits this at its start and stays alive for three seconds, which keeps its file
    // in use during the deletion. It is cleared right after the start so that no later program
    // sleeps too.
    SetEnvironmentVariableA("ZUB_RECORD_SLEEP", "3000");
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    ASSERT_TRUE(CreateProcessA(busy.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    SetEnvironmentVariableA("ZUB_RECORD_SLEEP", nullptr);
    Sleep(300);
    // Parking queues the deletion for the next restart; the queue is put back afterwards.
    const char sessionKey[] = "System\\CurrentControlSet\\Control\\Session Manager";
    HKEY key;
    ASSERT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, sessionKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key),
        ERROR_SUCCESS);
    std::string before(65536, '\0');
    DWORD beforeLength = static_cast<DWORD>(before.size());
    bool existed =
        RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(before.data()), &beforeLength) == ERROR_SUCCESS;
    DeleteByMask("busy.exe");
    std::string queued(65536, '\0');
    DWORD queuedLength = static_cast<DWORD>(queued.size());
    RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr,
                     reinterpret_cast<BYTE*>(queued.data()), &queuedLength);
    // Cut to the bytes the registry returned. The value is a list of strings separated by zeros,
    // which std::string keeps, so the search below can look beyond the first entry.
    queued.resize(queuedLength);
    if (existed)
        RegSetValueExA(key, "PendingFileRenameOperations", 0, REG_MULTI_SZ,
                       reinterpret_cast<const BYTE*>(before.data()), beforeLength);
    else
        RegDeleteValueA(key, "PendingFileRenameOperations");
    RegCloseKey(key);
    // Both states are taken while the child should still be running, since they must not depend on
    // its end. Only then is the child waited for, which frees its file before the temp folder
    // goes.
    bool deleted = GetFileAttributesA(busy.c_str()) == INVALID_FILE_ATTRIBUTES;
    bool parked = GetFileAttributesA((dest / "busy.exe.1.tmp").c_str()) != INVALID_FILE_ATTRIBUTES;
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    EXPECT_TRUE(deleted);
    // The name after the taken one.
    EXPECT_TRUE(parked);
    EXPECT_NE(Lower(queued).find(Lower(dest / "busy.exe.1.tmp")), std::string::npos);
    EXPECT_EQ(ReadWholeFile(dest / "busy.exe.0.tmp"), "taken");
}

TEST_F(ActionsWinTest, TempModeFolderIsChosenInTheTempPathAndRemoved) {
    char temp[kPathBuffer];
    ASSERT_TRUE(TempFolderPath(temp, sizeof(temp)));
    Session().tempMode = true;
    EnterTempMode("", "", "");
    std::string chosen = ui.destination;
    ASSERT_EQ(Lower(chosen.substr(0, strlen(temp))), Lower(temp));
    EXPECT_EQ(chosen.substr(strlen(temp), 6), "ZubSFX");
    EXPECT_EQ(GetFileAttributesA(chosen.c_str()), INVALID_FILE_ATTRIBUTES);

    // A folder of that name made by another first is not taken: the folder must be new.
    ASSERT_TRUE(CreateDirectoryA(chosen.c_str(), nullptr));
    EXPECT_FALSE(EnterDestination(chosen.c_str()));
    // Nor removed at the end, nor is the folder the run is in, whatever its name.
    SetCurrentDirectoryA(chosen.c_str());
    RemoveTempFolder();
    EXPECT_NE(GetFileAttributesA(chosen.c_str()), INVALID_FILE_ATTRIBUTES);
    SetCurrentDirectoryA(dest.path().c_str());
    RemoveDirectoryA(chosen.c_str());

    // The folder the run made goes, by its path, from wherever the run is at the end.
    ASSERT_TRUE(EnterDestination(chosen.c_str()));
    WriteWholeFile(chosen + "\\file.txt", "x");
    SetCurrentDirectoryA(dest.path().c_str());
    RemoveTempFolder();
    EXPECT_EQ(GetFileAttributesA(chosen.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA(dest.path().c_str()), INVALID_FILE_ATTRIBUTES);
}

// A folder link in the destination (a junction; under wine the host's link, which it shows
// as a reparse point): Delete removes it as itself and never anything through it, whether
// the mask names it, passes it or matches it, or it lies inside a folder that goes.
TEST_F(ActionsWinTest, DeleteNeverGoesThroughAFolderLink) {
    // Under wine a folder holding a link cannot go, and is parked for the next restart.
    PendingDeletionsGuard pending;
    TempDir outside;
    CreateDirectoryA((outside / "deep").c_str(), nullptr);
    std::string sub = dest / "sub", inner = dest / "old\\inner";
    bool made = true;
    auto populate = [&] {
        WriteWholeFile(outside / "x.txt", "keep");
        WriteWholeFile(outside / "deep\\y.txt", "keep");
        CreateDirectoryA((dest / "old").c_str(), nullptr);
        WriteWholeFile(dest / "old\\z.txt", "z");
        for (const std::string& link : {sub, inner})
            if (GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES)
                made = wintest::MakeHostFolderLink(link, outside.path()) && made;
    };
    populate();
    if (!made) GTEST_SKIP() << "no folder link that shows as a reparse point can be made here";
    for (const char* mask : {"sub\\x.txt", "sub\\*", "sub\\deep", "sub", "old", "*", "*.*"}) {
        populate();
        DeleteByMask(mask);
        EXPECT_EQ(ReadWholeFile(outside / "x.txt"), "keep") << mask;
        EXPECT_EQ(ReadWholeFile(outside / "deep\\y.txt"), "keep") << mask;
        for (const std::string& link : {sub, inner}) {
            DWORD left = GetFileAttributesA(link.c_str());
            EXPECT_TRUE(left == INVALID_FILE_ATTRIBUTES ||
                        (left & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
                << mask << ": " << link;
        }
    }
    EXPECT_EQ(GetFileAttributesA((dest / "old\\z.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    for (const std::string& link : {sub, inner}) wintest::RemoveHostLink(link);
}
