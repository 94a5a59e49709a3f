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

}  // namespace wintest
