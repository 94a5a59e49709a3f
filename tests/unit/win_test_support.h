// Helpers of the Windows test programs that look at what an installation left behind:
// links read back through the shell, commands run, the test program's own folder.
#pragma once

#include <ole2.h>
#include <shlobj.h>
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <string>

namespace wintest {

inline std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// The folder of the running test program, where the helper programs are built.
inline std::string ProgramFolder() {
    char buf[MAX_PATH];
    GetModuleFileNameA(nullptr, buf, MAX_PATH);
    std::string path = buf;
    return path.substr(0, path.rfind('\\'));
}

// What a command printed.
inline std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = _popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
    _pclose(pipe);
    return out;
}

// A link file's fields, read back through the shell's own object.
struct LinkContents {
    std::string path, arguments, folder, description, icon;
    int iconIndex = -1;
};

inline bool ReadLink(const std::string& linkPath, LinkContents* out) {
    bool ok = false;
    OleInitialize(nullptr);
    IShellLinkA* link;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            WCHAR wide[MAX_PATH];
            MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, wide, MAX_PATH);
            if (SUCCEEDED(file->Load(wide, STGM_READ))) {
                char buf[1024];
                link->GetPath(buf, sizeof(buf), nullptr, SLGP_RAWPATH);
                out->path = buf;
                link->GetArguments(buf, sizeof(buf));
                out->arguments = buf;
                link->GetWorkingDirectory(buf, sizeof(buf));
                out->folder = buf;
                link->GetDescription(buf, sizeof(buf));
                out->description = buf;
                link->GetIconLocation(buf, sizeof(buf), &out->iconIndex);
                out->icon = buf;
                ok = true;
            }
            file->Release();
        }
        link->Release();
    }
    OleUninitialize();
    return ok;
}

// The host's name of a Windows path where wine runs the test; empty elsewhere.
inline std::string HostPath(const std::string& path) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) return "";
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    char* name = unixName(wide);
    std::string result = name != nullptr ? name : "";
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Runs a program of the host, which wine starts like any other, and waits for it.
inline bool RunOnHost(const char* program, std::string commandLine) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    if (!CreateProcessA(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return false;
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return true;
}

// A folder link at `link` to the folder `target` (both Windows paths) as wine has them: a
// symbolic link of the host, which wine reports as a reparse point. False where there is
// no wine, or no link that shows as a reparse point could be made.
inline bool MakeHostFolderLink(const std::string& link, const std::string& target) {
    std::string hostLink = HostPath(link), hostTarget = HostPath(target);
    if (hostLink.empty() || hostTarget.empty() ||
        !RunOnHost("Z:\\bin\\ln", "ln -s \"" + hostTarget + "\" \"" + hostLink + "\""))
        return false;
    // The host program's end may reach the wait before its work shows.
    for (int i = 0; i < 100 && GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(50);
    DWORD attributes = GetFileAttributesA(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Removes such a link itself (wine cannot: it looks through it).
inline void RemoveHostLink(const std::string& link) {
    std::string hostLink = HostPath(link);
    if (!hostLink.empty()) RunOnHost("Z:\\bin\\rm", "rm -f \"" + hostLink + "\"");
}

}  // namespace wintest
