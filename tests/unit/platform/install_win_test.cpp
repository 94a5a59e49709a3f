// The installation services on Windows, run under wine against its registry and shell.
#include <windows.h>
// The shell and OLE headers need the definitions of windows.h first.
#include <gtest/gtest.h>
#include <ole2.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/install_ops.h"
#include "platform/paths.h"
#include "test_support.h"
#include "win_test_support.h"

namespace {

using wintest::LinkContents;
using wintest::Lower;
using wintest::ProgramFolder;
using wintest::ReadLink;
using wintest::RunCommand;

const char kSavedKey[] = "Software\\Tovrin SFX";
const char kSessionKey[] = "System\\CurrentControlSet\\Control\\Session Manager";

// A value of the registry as raw bytes with its type; false when it is not there.
bool QueryRaw(HKEY root, const char* keyName, const char* name, std::string* data, DWORD* type) {
    HKEY key;
    if (RegOpenKeyExA(root, keyName, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    DWORD length = 0;
    LONG rc = RegQueryValueExA(key, name, nullptr, type, nullptr, &length);
    if (rc == ERROR_SUCCESS) {
        data->assign(length, 0);
        rc = RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(data->data()),
                              &length);
        data->resize(length);
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// Puts a value back as it was before a test changed it, or removes it when it was not there.
void RestoreRaw(HKEY root, const char* keyName, const char* name, bool existed,
                const std::string& data, DWORD type) {
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(root, keyName, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    if (existed)
        RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size()));
    else
        RegDeleteValueA(key, name);
    RegCloseKey(key);
}

TEST(InstallWinTest, SavedPathGoesToTheUsersKey) {
    std::string name = "C%%Test%Demo" + std::to_string(GetCurrentProcessId());
    const char folder[] = "D:\\Apps\\Demo Folder";
    char buf[kPathBuffer];
    EXPECT_FALSE(ReadSavedPath(name.c_str(), buf, sizeof(buf)));

    ASSERT_TRUE(WriteSavedPath(name.c_str(), folder));
    ASSERT_TRUE(ReadSavedPath(name.c_str(), buf, sizeof(buf)));
    EXPECT_STREQ(buf, folder);
    // Text with its terminator counted, as other programs reading the key expect.
    std::string raw;
    DWORD type = 0;
    ASSERT_TRUE(QueryRaw(HKEY_CURRENT_USER, kSavedKey, name.c_str(), &raw, &type));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(raw, std::string(folder, sizeof(folder)));
    // The system's own tool sees it too.
    std::string listed = RunCommand("reg query \"HKCU\\Software\\Tovrin SFX\" /v " + name);
    EXPECT_NE(listed.find(folder), std::string::npos) << listed;

    ASSERT_TRUE(WriteSavedPath(name.c_str(), "E:\\Other"));
    ASSERT_TRUE(ReadSavedPath(name.c_str(), buf, sizeof(buf)));
    EXPECT_STREQ(buf, "E:\\Other");
    RestoreRaw(HKEY_CURRENT_USER, kSavedKey, name.c_str(), false, "", 0);
}

TEST(InstallWinTest, ProgramFilesFolderComesFromTheMachineKey) {
    const char key[] = "Software\\Microsoft\\Windows\\CurrentVersion";
    std::string old;
    DWORD type = 0;
    bool existed = QueryRaw(HKEY_LOCAL_MACHINE, key, "ProgramFilesDir", &old, &type);
    char buf[kPathBuffer];
    ASSERT_TRUE(ReadProgramFilesFolder(buf, sizeof(buf)));
    // A 32-bit installer on 64-bit Windows reads the 32-bit view of the machine key, as
    // every 32-bit program does: its programs go to the folder for 32-bit programs.
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    EXPECT_EQ(Lower(buf), wow64 ? "c:\\program files (x86)" : "c:\\program files");

    HKEY handle;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE, &handle), ERROR_SUCCESS);
    const char changed[] = "D:\\Other Programs";
    RegSetValueExA(handle, "ProgramFilesDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(changed),
                   sizeof(changed));
    RegCloseKey(handle);
    bool read = ReadProgramFilesFolder(buf, sizeof(buf));
    RestoreRaw(HKEY_LOCAL_MACHINE, key, "ProgramFilesDir", existed, old, type);
    ASSERT_TRUE(read);
    EXPECT_STREQ(buf, changed);
}

TEST(InstallWinTest, TempFolderAndPrivateFolder) {
    char temp[kPathBuffer];
    ASSERT_TRUE(TempFolderPath(temp, sizeof(temp)));
    ASSERT_GT(strlen(temp), 3u);
    EXPECT_EQ(temp[strlen(temp) - 1], '\\');
    EXPECT_EQ(temp[1], ':');

    TempDir dir;
    std::string made = dir / "ZubSFX0";
    EXPECT_TRUE(MakePrivateFolder(made.c_str()));
    EXPECT_FALSE(MakePrivateFolder(made.c_str()));
    WriteWholeFile(dir / "file", "x");
    EXPECT_FALSE(MakePrivateFolder((dir / "file").c_str()));
}

TEST(InstallWinTest, RemoveTreeTakesEverything) {
    TempDir dir;
    std::string tree = dir / "tree";
    CreateDirectoryA(tree.c_str(), nullptr);
    CreateDirectoryA((tree + "\\sub").c_str(), nullptr);
    WriteWholeFile(tree + "\\sub\\a.txt", "a");
    WriteWholeFile(tree + "\\locked.txt", "b");
    SetFileAttributesA((tree + "\\locked.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    WriteWholeFile(dir / "beside.txt", "c");

    EXPECT_TRUE(RemoveTree(tree.c_str()));
    EXPECT_EQ(GetFileAttributesA(tree.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ReadWholeFile(dir / "beside.txt"), "c");
}

// A folder link (a junction; under wine the host's link) goes as itself, found inside the
// tree or given as the tree: what it points to is never entered.
TEST(InstallWinTest, RemoveTreeNeverGoesThroughAFolderLink) {
    TempDir dir, outside;
    CreateDirectoryA((outside / "deep").c_str(), nullptr);
    WriteWholeFile(outside / "precious.txt", "keep");
    WriteWholeFile(outside / "deep\\inner.txt", "keep");
    std::string tree = dir / "tree";
    CreateDirectoryA(tree.c_str(), nullptr);
    CreateDirectoryA((tree + "\\sub").c_str(), nullptr);
    WriteWholeFile(tree + "\\sub\\a.txt", "a");
    std::string inner = tree + "\\sub\\link", alone = dir / "alone";
    if (!wintest::MakeHostFolderLink(inner, outside.path()) ||
        !wintest::MakeHostFolderLink(alone, outside.path()))
        GTEST_SKIP() << "no folder link that shows as a reparse point can be made here";
    RemoveTree(tree.c_str());
    RemoveTree(alone.c_str());
    EXPECT_EQ(ReadWholeFile(outside / "precious.txt"), "keep");
    EXPECT_EQ(ReadWholeFile(outside / "deep\\inner.txt"), "keep");
    EXPECT_EQ(GetFileAttributesA((tree + "\\sub\\a.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    // Windows removes the links; wine cannot, as it looks through them: either way they are
    // what they were.
    for (const std::string& link : {inner, alone}) {
        DWORD left = GetFileAttributesA(link.c_str());
        EXPECT_TRUE(left == INVALID_FILE_ATTRIBUTES || (left & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            << link;
        wintest::RemoveHostLink(link);
    }
}

TEST(InstallWinTest, DeleteAtRestartQueuesTheFile) {
    std::string old;
    DWORD type = 0;
    bool existed =
        QueryRaw(HKEY_LOCAL_MACHINE, kSessionKey, "PendingFileRenameOperations", &old, &type);
    TempDir dir;
    std::string file = dir / "parked.0.tmp";
    WriteWholeFile(file, "x");
    bool queued = DeleteAtRestart(file.c_str());
    std::string pending;
    DWORD pendingType = 0;
    QueryRaw(HKEY_LOCAL_MACHINE, kSessionKey, "PendingFileRenameOperations", &pending,
             &pendingType);
    RestoreRaw(HKEY_LOCAL_MACHINE, kSessionKey, "PendingFileRenameOperations", existed, old, type);
    ASSERT_TRUE(queued);
    EXPECT_EQ(pendingType, static_cast<DWORD>(REG_MULTI_SZ));
    // The entries come in pairs, the file and then an empty target, which means delete; the
    // ANSI query hands them over as narrow texts.
    const std::string& narrow = pending;
    std::string entry = Lower(file) + std::string(1, '\0') + std::string(1, '\0');
    EXPECT_NE(Lower(narrow).find(entry), std::string::npos) << narrow;
    EXPECT_EQ(ReadWholeFile(file), "x");  // still there until the restart
}

TEST(InstallWinTest, ShortcutReadsBackThroughTheShell) {
    TempDir dir;
    std::string target = dir / "app.exe";
    WriteWholeFile(target, "MZ");
    std::string link = dir / "Demo.lnk";
    std::string icon = dir / "app.ico";
    ASSERT_TRUE(CreateShortcut(target.c_str(), link.c_str(), "Demo program", "/q \"a b\"",
                               icon.c_str(), "Demo"));
    LinkContents read;
    ASSERT_TRUE(ReadLink(link, &read));
    EXPECT_EQ(Lower(read.path), Lower(target));
    EXPECT_EQ(read.arguments, "/q \"a b\"");
    EXPECT_EQ(Lower(read.folder), Lower(dir.path()));
    EXPECT_EQ(read.description, "Demo program");
    EXPECT_EQ(Lower(read.icon), Lower(icon));
    EXPECT_EQ(read.iconIndex, 0);

    // Without the optional parts: no arguments, an empty description.
    std::string plain = dir / "plain.lnk";
    ASSERT_TRUE(CreateShortcut(target.c_str(), plain.c_str(), nullptr, nullptr, nullptr, nullptr));
    LinkContents bare;
    ASSERT_TRUE(ReadLink(plain, &bare));
    EXPECT_EQ(Lower(bare.path), Lower(target));
    EXPECT_EQ(bare.arguments, "");
    EXPECT_EQ(bare.description, "");
    EXPECT_EQ(Lower(bare.folder), Lower(dir.path()));

    // A link name beyond what the shell can save is not written.
    std::string tooLong = dir / (std::string(300, 'n') + ".lnk");
    EXPECT_FALSE(
        CreateShortcut(target.c_str(), tooLong.c_str(), nullptr, nullptr, nullptr, nullptr));
}

TEST(InstallWinTest, ShellFoldersLieInTheUsersProfile) {
    char desktop[kPathBuffer], start[kPathBuffer], programs[kPathBuffer], startup[kPathBuffer];
    ASSERT_TRUE(ShellFolderPath(ShellFolderDesktop, desktop, sizeof(desktop)));
    ASSERT_TRUE(ShellFolderPath(ShellFolderStartMenu, start, sizeof(start)));
    ASSERT_TRUE(ShellFolderPath(ShellFolderPrograms, programs, sizeof(programs)));
    ASSERT_TRUE(ShellFolderPath(ShellFolderStartup, startup, sizeof(startup)));
    EXPECT_EQ(desktop[1], ':');
    EXPECT_EQ(Lower(NameStart(desktop)), "desktop");
    EXPECT_EQ(Lower(programs), Lower(start) + "\\programs");
    EXPECT_EQ(Lower(startup), Lower(programs) + "\\startup");
    EXPECT_STREQ(ShortcutExtension(), ".lnk");
    NotifyFolderChanged(desktop);
}

// Runs the recording program and returns what it wrote.
class RecordedStart : public ::testing::Test {
  protected:
    void SetUp() override {
        out = dir / "record.txt";
        SetEnvironmentVariableA("ZUB_RECORD_FILE", out.c_str());
        program = ProgramFolder() + "\\record_args.exe";
        GetCurrentDirectoryA(MAX_PATH, oldFolder);
        SetCurrentDirectoryA(dir.path().c_str());
    }
    void TearDown() override {
        SetCurrentDirectoryA(oldFolder);
        SetEnvironmentVariableA("ZUB_RECORD_FILE", nullptr);
        SetEnvironmentVariableA("ZUB_RECORD_SLEEP", nullptr);
        SetEnvironmentVariableA("ZUB_RECORD_WINDOW", nullptr);
    }
    TempDir dir;
    std::string out, program;
    char oldFolder[MAX_PATH];
};

TEST_F(RecordedStart, ProgramGetsItsParametersAndTheCurrentFolder) {
    StartRequest request = {program.c_str(), "/q \"two words\" /s", nullptr, true, nullptr};
    void* process = nullptr;
    ASSERT_TRUE(StartProgram(request, &process));
    ASSERT_NE(process, nullptr);
    WaitForProgram(process, nullptr);
    EXPECT_EQ(Lower(ReadWholeFile(out)), Lower("[/q][two words][/s]\n" + dir.path()));

    void* none = reinterpret_cast<void*>(1);
    StartRequest missing = {"no-such-program.exe", nullptr, nullptr, true, nullptr};
    EXPECT_FALSE(StartProgram(missing, &none));
    EXPECT_EQ(none, nullptr);
}

TEST_F(RecordedStart, WaitHidesTheWindowAndDropsMessages) {
    // Without a display (tests run headless) no window can be made; the wait is then checked
    // for the messages alone.
    HWND window = CreateWindowA("STATIC", "zubsfx test", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                nullptr, nullptr, nullptr, nullptr);
    MSG msg;
    if (window != nullptr) {
        ShowWindow(window, SW_SHOWNORMAL);
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        // The recording program looks at the window while it runs.
        char handle[32];
        snprintf(handle, sizeof(handle), "%llu",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
        SetEnvironmentVariableA("ZUB_RECORD_WINDOW", handle);
    }
    SetEnvironmentVariableA("ZUB_RECORD_SLEEP", "500");

    StartRequest request = {program.c_str(), "x", nullptr, true, nullptr};
    void* process = nullptr;
    ASSERT_TRUE(StartProgram(request, &process));
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes sure the thread has a queue
    PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0);
    WaitForProgram(process, window);

    // The program had ended when the wait returned, and the message never reached anyone.
    std::string recorded = ReadWholeFile(out);
    EXPECT_EQ(recorded.substr(0, recorded.find('\n')), window ? "[x][hidden]" : "[x]");
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
    if (window != nullptr) {
        EXPECT_TRUE(IsWindowVisible(window));
        DestroyWindow(window);
    }
}

// Makes `extension` open with the recording program for the current user, and removes that
// again at the end.
class DocumentType {
  public:
    DocumentType(const std::string& extension, const std::string& program) {
        key_ = extension;
        Set(key_, "zubsfx.testdoc");
        Set(kType, "\"" + program + "\" \"%1\"");
    }
    ~DocumentType() {
        RegDeleteKeyA(HKEY_CLASSES_ROOT, key_.c_str());
        RegDeleteKeyA(HKEY_CLASSES_ROOT, kType);
        RegDeleteKeyA(HKEY_CLASSES_ROOT, "zubsfx.testdoc\\shell\\open");
        RegDeleteKeyA(HKEY_CLASSES_ROOT, "zubsfx.testdoc\\shell");
        RegDeleteKeyA(HKEY_CLASSES_ROOT, "zubsfx.testdoc");
    }

  private:
    static constexpr const char* kType = "zubsfx.testdoc\\shell\\open\\command";
    static void Set(const std::string& keyName, const std::string& value) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, keyName.c_str(), 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
        RegCloseKey(key);
    }
    std::string key_;
};

TEST_F(RecordedStart, DocumentOpensThroughTheShell) {
    std::string doc = dir / "readme.zubdoc";
    WriteWholeFile(doc, "hello");
    // The program the shell starts for ".txt" is one that ends by itself and says what it got.
    DocumentType txt(".zubdoc", program);
    StartRequest request = {doc.c_str(), nullptr, nullptr, true, nullptr};
    void* process = nullptr;
    ASSERT_TRUE(StartProgram(request, &process));
    WaitForProgram(process, nullptr);
    // Through the shell there need not be a process to wait for; the file shows the start.
    for (int i = 0; i < 50 && GetFileAttributesA(out.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(100);
    std::string recorded = ReadWholeFile(out);
    EXPECT_EQ(Lower(recorded.substr(0, recorded.find('\n'))), Lower("[" + doc + "]"));

    // ".inf" files take the "Install" verb; a verb the type does not have starts nothing.
    request.verb = "Install";
    EXPECT_FALSE(StartProgram(request, &process));
}

}  // namespace
