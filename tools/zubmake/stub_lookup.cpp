#include "stub_lookup.h"

#include <iterator>
#include <system_error>

#include "errors.h"
#include "host_files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zubmake {

namespace {

struct NamedStub {
    const char* name;
    const char* folder;  // beside zubmake's own folder
    const char* file;
    const char* what;
};

// The Windows stubs are the same files on every system, so they are shared data; the
// Linux stub is a program of the machine's own architecture and lives with the libraries.
constexpr NamedStub kStubs[] = {
    {"windows", "share", "zubsfx.exe", "32-bit Windows, runs on every Windows"},
    {"windows-x64", "share", "zubsfx-x64.exe", "x86-64 Windows"},
    {"linux", "lib", "zubsfx", "Linux, a terminal installer"},
};

fs::path OwnPath() {
#ifdef _WIN32
    std::wstring buffer(1024, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return fs::path(buffer.substr(0, n));
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self;
#endif
}

// bin/zubmake finds its stubs in share/zubsfx and lib/zubsfx beside bin: in an installed
// prefix, in the packages and in a build tree, which mirrors that layout around zubmake.
fs::path StubPath(const NamedStub& stub) {
    fs::path self = OwnPath();
    if (self.empty()) return {};
    return (self.parent_path().parent_path() / stub.folder / "zubsfx" / stub.file)
        .lexically_normal();
}

bool IsFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string Names() {
    std::string names;
    for (const NamedStub& stub : kStubs) {
        if (!names.empty()) names += &stub == &kStubs[std::size(kStubs) - 1] ? " and " : ", ";
        names += stub.name;
    }
    return names;
}

}  // namespace

fs::path ResolveStub(const std::string& sfx) {
    for (const NamedStub& stub : kStubs) {
        if (sfx != stub.name) continue;
        fs::path path = StubPath(stub);
        if (path.empty())
            throw UsageError("--sfx " + sfx +
                             ": zubmake cannot tell where it is installed; give the stub's "
                             "path instead");
        if (!IsFile(path))
            throw UsageError("--sfx " + sfx + ": " + Display(path) +
                             " is missing (that stub is not part of this installation or "
                             "build); give a stub's path instead");
        return path;
    }
    fs::path path = PathFromUtf8(sfx);
    // A word with no folder in it that names no file was meant as a stub name.
    if (!path.has_parent_path() && !IsFile(path))
        throw UsageError("--sfx " + sfx + ": no such stub name or file; the names are " + Names() +
                         "; anything else is the path of a stub");
    return path;
}

std::string StubListing() {
    std::string text = "Stubs for --sfx NAME, beside this zubmake:\n";
    for (const NamedStub& stub : kStubs) {
        fs::path path = StubPath(stub);
        std::string line = std::string("  ") + stub.name;
        line.resize(16, ' ');
        line += stub.what;
        line.resize(56, ' ');
        if (path.empty())
            line += "unknown: zubmake cannot find itself";
        else
            line += IsFile(path) ? Display(path) : "missing: " + Display(path);
        text += line + "\n";
    }
    return text;
}

}  // namespace zubmake
