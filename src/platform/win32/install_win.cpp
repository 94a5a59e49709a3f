// The installation services on Windows: registry, shell and OLE calls.
#include "platform/win32/win_util.h"
// The shell and OLE headers need the definitions of windows.h first.
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/charset.h"
#include "platform/install_ops.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

const char kProgramFilesKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
// Read and written below HKEY_CURRENT_USER, so the saved paths are separate for each user.
const char kSavedPathsKey[] = "Software\\Tovrin SFX";

// A text value of the key, at most 1024 bytes; false when anything fails.
bool QueryText(HKEY root, const char* keyName, const char* valueName, char* dest, int size) {
    HKEY key;
    if (RegOpenKeyExA(root, keyName, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    char buf[kPathBuffer];
    // Goes in as the room in buf and comes back as the bytes stored; a longer value makes the
    // query fail.
    DWORD length = sizeof(buf);
    LONG rc =
        RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &length);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return false;
    // Stored text need not carry its terminator.
    buf[length < sizeof(buf) ? length : sizeof(buf) - 1] = 0;
    CopyTruncated(dest, buf, static_cast<size_t>(size));
    return true;
}

// `folder`\`name``ext` when that is a file (a folder of that name is no program); its full
// path goes to dest.
bool FileInFolder(const char* folder, size_t folderLength, const char* name, const char* ext,
                  char* dest, int size) {
    char candidate[kPathBuffer];
    size_t nameLength = StrLen(name);
    size_t extLength = StrLen(ext);
    if (folderLength == 0 || folderLength + 1 + nameLength + extLength >= sizeof(candidate))
        return false;
    CopyStringN(candidate, folder, folderLength);
    size_t n = folderLength;
    if (!IsSeparator(candidate[n - 1])) candidate[n++] = '\\';
    CopyString(candidate + n, name);
    AppendString(candidate, ext);
    DWORD attributes = GetFileAttributesA(candidate);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    DWORD length = GetFullPathNameA(candidate, static_cast<DWORD>(size), dest, nullptr);
    return length != 0 && length < static_cast<DWORD>(size);
}

// The name in one folder, with the extensions a bare command may leave out.
bool ProgramInFolder(const char* folder, size_t folderLength, const char* name, char* dest,
                     int size) {
    if (ExtensionStart(name) != nullptr)
        return FileInFolder(folder, folderLength, name, "", dest, size);
    static const char* const kExtensions[] = {".com", ".exe", ".bat", ".cmd"};
    for (const char* ext : kExtensions)
        if (FileInFolder(folder, folderLength, name, ext, dest, size)) return true;
    return false;
}

}  // namespace

bool FindProgram(const char* name, char* dest, int size) {
    if (*name == 0 || FindAnyOf(name, "\\/:") != nullptr) return false;
    // The installer's own folder, where a download puts whatever came with it, is never
    // searched: the system's own start would look there first.
    char folder[MAX_PATH + 1];
    DWORD n = GetCurrentDirectoryA(sizeof(folder), folder);
    if (n != 0 && n < sizeof(folder) && ProgramInFolder(folder, n, name, dest, size)) return true;
    n = GetSystemDirectoryA(folder, sizeof(folder));
    if (n != 0 && n < sizeof(folder) && ProgramInFolder(folder, n, name, dest, size)) return true;
    n = GetWindowsDirectoryA(folder, sizeof(folder));
    if (n != 0 && n < sizeof(folder) && ProgramInFolder(folder, n, name, dest, size)) return true;
    DWORD length = GetEnvironmentVariableA("PATH", nullptr, 0);
    if (length == 0) return false;
    char* path = static_cast<char*>(Allocate(length));
    if (path == nullptr) return false;
    bool found = false;
    if (GetEnvironmentVariableA("PATH", path, length) < length) {
        for (const char* p = path; !found && *p != 0;) {
            const char* end = p;
            while (*end != 0 && *end != ';') ++end;
            // An entry may stand in double quotes; an empty one names nothing.
            const char* start = p;
            const char* stop = end;
            if (stop - start >= 2 && *start == '"' && stop[-1] == '"') {
                ++start;
                --stop;
            }
            if (stop > start)
                found = ProgramInFolder(start, static_cast<size_t>(stop - start), name, dest, size);
            p = *end != 0 ? end + 1 : end;
        }
    }
    Release(path);
    return found;
}

bool ReadProgramFilesFolder(char* dest, int size) {
    return QueryText(HKEY_LOCAL_MACHINE, kProgramFilesKey, "ProgramFilesDir", dest, size);
}

bool ReadSavedPath(const char* valueName, char* dest, int size) {
    return QueryText(HKEY_CURRENT_USER, kSavedPathsKey, valueName, dest, size);
}

// Creates the key when it does not exist yet, so the first save needs no preparation.
bool WriteSavedPath(const char* valueName, const char* folder) {
    HKEY key;
    DWORD disposition;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kSavedPathsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, &disposition) != ERROR_SUCCESS)
        return false;
    // The + 1 stores the terminator with the text: "C:\App" is written as 7 bytes.
    LONG rc = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                             static_cast<DWORD>(StrLen(folder) + 1));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

bool TempFolderPath(char* dest, int size) {
    char buf[kPathBuffer];
    DWORD n = GetTempPathA(sizeof(buf), buf);
    if (n == 0 || n >= sizeof(buf)) return false;
    if (!IsSeparator(buf[n - 1])) {
        // Without its separator the names made from it would lie beside it.
        if (n + 1 >= sizeof(buf)) return false;
        buf[n] = '\\';
        buf[n + 1] = 0;
    }
    return CopyWhole(dest, buf, static_cast<size_t>(size));
}

bool MakePrivateFolder(const char* path) {
    // Fails on anything of that name; the user's own temporary folder keeps others out.
    return CreateDirectoryA(path, nullptr) != 0;
}

namespace {

// Removes what the wide path of `length` units names, with everything in it. `path` is a
// buffer of kPathBuffer units that holds the names inside in turn and is given back as it
// came. A reparse point (a junction or a link) goes as itself: what it points to may lie
// anywhere, so it is never entered.
bool RemoveWide(WChar* path, size_t length) {
    DWORD attributes = GetFileAttributesW(W(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return (folder ? RemoveDirectoryW(W(path)) : DeleteFileW(W(path))) != 0;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesW(W(path), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!folder) return DeleteFileW(W(path)) != 0;
    bool ok = length + 2 < kPathBuffer;
    if (ok) {
        path[length] = '\\';
        path[length + 1] = '*';
        path[length + 2] = 0;
        WIN32_FIND_DATAW data;
        HANDLE search = FindFirstFileW(W(path), &data);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const auto* name = reinterpret_cast<const WChar*>(data.cFileName);
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                size_t n = StrLen(name);
                // A name too long for the buffer cannot be removed; the folder stays.
                if (length + 1 + n >= kPathBuffer) {
                    ok = false;
                    continue;
                }
                CopyString(path + length + 1, name);
                ok = RemoveWide(path, length + 1 + n) && ok;
            } while (FindNextFileW(search, &data));
            FindClose(search);
        }
        path[length] = 0;
    }
    return RemoveDirectoryW(W(path)) != 0 && ok;
}

}  // namespace

bool RemoveTree(const char* path) {
    // The shell's own removal goes through junctions into what they point to; on the NT
    // family, which has them, the tree is walked here instead.
    if (WinNtVersion() != 0) {
        WChar wide[kPathBuffer];
        if (!AnsiToWide(path, wide, kPathBuffer)) return false;
        size_t length = StrLen(wide);
        // The tree's own name without a separator at its end, so that names go after one.
        while (length > 1 && IsSeparator(wide[length - 1]) && wide[length - 2] != ':')
            wide[--length] = 0;
        return RemoveWide(wide, length);
    }
    // The shell takes a list of names, each terminated, the list ending with an empty one.
    char from[kPathBuffer + 1];
    CopyTruncated(from, path, kPathBuffer);
    from[StrLen(from) + 1] = 0;
    SHFILEOPSTRUCTA op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from;
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
    return SHFileOperationA(&op) == 0 && !op.fAnyOperationsAborted;
}

bool DeleteAtRestart(const char* path) {
    if (WinNtVersion() == 0) return false;
    // A null target means delete. Windows removes a folder this way only if it is empty by then.
    return MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

// *process can be null even on success, for example when a running program takes the document
// over. A handle that does come back belongs to the caller, who passes it to WaitForProgram or
// CloseProgram.
bool StartProgram(const StartRequest& request, void** process) {
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT;
    // Keeps the shell from showing its own error box, so the caller has only the false result to
    // go by.
    if (request.noErrorUi) info.fMask |= SEE_MASK_FLAG_NO_UI;
    info.hwnd = nullptr;
    info.lpVerb = request.verb;
    info.lpFile = request.file;
    info.lpParameters = request.parameters;
    info.lpDirectory = nullptr;
    info.nShow = SW_SHOWNORMAL;
    *process = nullptr;
    if (!ShellExecuteExA(&info)) return false;
    *process = info.hProcess;
    return true;
}

void WaitForProgram(void* process, void* window) {
    HWND hwnd = static_cast<HWND>(window);
    bool hidden = false;
    // Only a window that was visible is hidden, so the end of the wait does not show one that was
    // hidden before.
    if (hwnd != nullptr && IsWindowVisible(hwnd)) {
        ShowWindow(hwnd, SW_HIDE);
        hidden = true;
    }
    if (process != nullptr) {
        HANDLE handle = static_cast<HANDLE>(process);
        // Gives a program with windows up to 2 seconds to finish starting; the real wait for its
        // end is the loop below.
        WaitForInputIdle(handle, 2000);
        // Nothing of ours may run meanwhile: what arrives is taken off the queue and dropped.
        while (WaitForSingleObject(handle, 100) == WAIT_TIMEOUT) {
            MSG msg;
            PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
        }
    }
    if (hidden) ShowWindow(hwnd, SW_SHOWNORMAL);
    // The handle is closed here, so the caller must not use or close it again.
    CloseProgram(process);
}

void CloseProgram(void* process) {
    if (process != nullptr) CloseHandle(static_cast<HANDLE>(process));
}

void PauseMilliseconds(uint32_t milliseconds) {
    Sleep(milliseconds);
}

// Asks the shell for an item list of the folder and turns that into a path. The list is the
// shell's memory and has to be freed through its own allocator.
bool ShellFolderPath(ShellFolder folder, char* dest, int size) {
    IMalloc* shellMalloc;
    if (SHGetMalloc(&shellMalloc) != NOERROR) return false;
    bool ok = false;
    LPITEMIDLIST list;
    if (SHGetSpecialFolderLocation(nullptr, folder, &list) == NOERROR) {
        char buf[MAX_PATH];
        // Fails for a virtual folder, which has no path in the file system; dest is then left
        // unchanged.
        ok = SHGetPathFromIDListA(list, buf) != 0;
        if (ok) CopyTruncated(dest, buf, static_cast<size_t>(size));
        shellMalloc->Free(list);
    }
    shellMalloc->Release();
    return ok;
}

const char* ShortcutExtension() {
    return ".lnk";
}

bool CreateShortcut(const char* target, const char* linkPath, const char* description,
                    const char* arguments, const char* icon, const char*) {
    HRESULT init = OleInitialize(nullptr);
    bool saved = false;
    IShellLinkA* link;
    // Builds the shortcut in a shell link object and saves it through that object's IPersistFile
    // interface. Only the save decides the result; the setters' results are not looked at.
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
        link->SetPath(target);
        link->SetDescription(description != nullptr ? description : "");
        if (icon != nullptr && *icon != 0) link->SetIconLocation(icon, 0);
        if (arguments != nullptr && *arguments != 0) link->SetArguments(arguments);
        char folder[kPathBuffer];
        CopyTruncated(folder, target, sizeof(folder));
        // The program starts in the folder of its target, taken from the target path without the
        // file name.
        CutNameFromPath(folder);
        if (*folder != 0) link->SetWorkingDirectory(folder);
        IPersistFile* file;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            // A name that does not fit the 260 units is not saved rather than saved cut.
            WCHAR wide[MAX_PATH];
            if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, wide, MAX_PATH) != 0)
                saved = SUCCEEDED(file->Save(wide, TRUE));
            file->Release();
        }
        link->Release();
    }
    // Comes after both interfaces are released, since they must not outlive OLE. It balances only
    // a successful initialization, which includes the case where OLE was already active on this
    // thread.
    if (SUCCEEDED(init)) OleUninitialize();
    return saved;
}

// Lets open shell windows read the folder again and show new or removed entries.
void NotifyFolderChanged(const char* folder) {
    SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, nullptr);
}
