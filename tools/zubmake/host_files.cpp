/*
 * Hides the differences between Windows and POSIX systems behind one set of functions for looking
 * up files, converting paths and reading or writing through stdio. LookUpHost reports failure by
 * its result and a message, while the file classes throw ToolError with the system's reason. A
 * list of unfinished outputs is shared with the signal handler: paths are registered and forgotten
 * by normal code, and an interrupt deletes whatever is still listed. RemovePartialOutputsOnSignals
 * has to be called for that handler to be in place.
 */
#include "host_files.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "errors.h"
#include "name_encoding.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zubmake {

namespace {

std::string SystemError() {
    return std::strerror(errno);
}

#ifndef _WIN32
constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;  // 1970 in 100-ns ticks since 1601

// Times before 1970 give negative ticks; the unsigned cast wraps and the addition wraps back. One
// second before 1970 gives ticks of -10000000 and a result of 116444735990000000. Anything earlier
// than 1601 becomes 0.
FileTime FromTimespec(int64_t seconds, int64_t nanoseconds) {
    int64_t ticks = seconds * 10000000 + nanoseconds / 100;
    if (ticks < -static_cast<int64_t>(kUnixEpochTicks)) return 0;
    return kUnixEpochTicks + static_cast<uint64_t>(ticks);
}
#else
FileTime FromFiletime(const FILETIME& time) {
    return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}
#endif

}  // namespace

// Tells a reader how to take the attributes stored beside it: LookUpHost fills them with Windows
// attribute bits in the first case and with the Unix mode in the other.
uint8_t ThisHostSystem() {
#ifdef _WIN32
    return 0;
#else
    return 3;
#endif
}

// On false, error holds the reason and info may be only partly filled.
bool LookUpHost(const fs::path& path, HostInfo& info, std::string& error) {
    info = HostInfo{};
    info.hostSystem = ThisHostSystem();
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        DWORD code = GetLastError();
        error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                    ? "No such file or directory"
                : code == ERROR_ACCESS_DENIED
                    ? "Permission denied"
                    : "cannot be read (error " + std::to_string(code) + ")";
        return false;
    }
    bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.kind = directory ? HostKind::Directory : HostKind::File;
    info.symbolicLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    info.size =
        directory ? 0 : (static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
    // The attributes an extracted file can take back; the rest describe this disk only.
    info.attributes = data.dwFileAttributes &
                      (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                       FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE);
    info.modified = FromFiletime(data.ftLastWriteTime);
    info.created = FromFiletime(data.ftCreationTime);
    info.accessed = FromFiletime(data.ftLastAccessTime);
    // Windows reports a zero time where the file system does not keep that one.
    info.hasCreated = info.created != 0;
    info.hasAccessed = info.accessed != 0;
    return true;
#else
    struct stat linkInfo;
    if (lstat(path.c_str(), &linkInfo) != 0) {
        error = SystemError();
        return false;
    }
    // lstat describes the link itself, while statx below follows it. So kind, size and times are
    // those of the target, and only this flag remembers the link. A link whose target is gone
    // passes the first call and fails the second.
    info.symbolicLink = S_ISLNK(linkInfo.st_mode);
    struct statx st;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
        error =
            info.symbolicLink ? "symbolic link to nothing (" + SystemError() + ")" : SystemError();
        return false;
    }
    info.kind = S_ISDIR(st.stx_mode)   ? HostKind::Directory
                : S_ISREG(st.stx_mode) ? HostKind::File
                                       : HostKind::Other;
    info.size = info.kind == HostKind::File ? st.stx_size : 0;
    info.attributes = st.stx_mode;
    info.modified = FromTimespec(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
    info.accessed = FromTimespec(st.stx_atime.tv_sec, st.stx_atime.tv_nsec);
    info.hasAccessed = true;
    // Not every file system records a creation time; the mask says whether the field was really
    // filled.
    if (st.stx_mask & STATX_BTIME) {
        info.created = FromTimespec(st.stx_btime.tv_sec, st.stx_btime.tv_nsec);
        info.hasCreated = true;
    }
    return true;
#endif
}

// On Windows the units are UTF-16 already and are copied one for one. Elsewhere the name is taken
// as UTF-8, and the result is false if it cannot be converted.
bool ComponentToUtf16(const fs::path& component, std::u16string& out) {
#ifdef _WIN32
    const std::wstring& wide = component.native();
    out.assign(wide.begin(), wide.end());
    return true;
#else
    return Utf8ToUtf16(component.native(), out);
#endif
}

// Only Windows has to convert, so only there does bad UTF-8 throw; elsewhere the bytes become the
// path unchanged.
fs::path PathFromUtf8(const std::string& text) {
#ifdef _WIN32
    std::u16string wide;
    if (!Utf8ToUtf16(text, wide)) throw UsageError("name is not valid UTF-8: " + text);
    return fs::path(std::wstring(wide.begin(), wide.end()));
#else
    return fs::path(text);
#endif
}

std::string Display(const fs::path& path) {
#ifdef _WIN32
    std::u16string wide(path.native().begin(), path.native().end());
    std::string text;
    if (Utf16ToUtf8(wide, text)) return text;
    return path.string();
#else
    return path.native();
#endif
}

namespace {

// Binary mode matters on Windows, where text mode would translate line ends. Opening for writing
// empties a file that already exists.
std::FILE* OpenFile(const fs::path& path, bool write) {
#ifdef _WIN32
    return _wfopen(path.c_str(), write ? L"wb" : L"rb");
#else
    return std::fopen(path.c_str(), write ? "wb" : "rb");
#endif
}

}  // namespace

InputFile::InputFile(const fs::path& path) : path_(path) {
    file_ = OpenFile(path, false);
    if (file_ == nullptr) throw ToolError("cannot open " + Display(path) + ": " + SystemError());
}

InputFile::~InputFile() {
    if (file_ != nullptr) std::fclose(file_);
}

// A short count means the end of the file, since errors throw; ReadSmallFile relies on this to
// stop.
size_t InputFile::Read(void* data, size_t size) {
    size_t done = std::fread(data, 1, size, file_);
    if (done < size && std::ferror(file_))
        throw ToolError("cannot read " + Display(path_) + ": " + SystemError());
    return done;
}

// Messages name shownAs rather than the path opened, so a file written under a temporary name can
// be reported under the one the user knows.
OutputFile::OutputFile(const fs::path& path, const fs::path& shownAs)
    : path_(path), shownAs_(shownAs) {
    file_ = OpenFile(path, true);
    if (file_ == nullptr)
        throw ToolError("cannot create " + Display(shownAs_) + ": " + SystemError());
}

// A failure to close goes unreported here, so call Close first when the data matters.
OutputFile::~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
}

void OutputFile::Write(const void* data, size_t size) {
    if (size == 0) return;
    if (std::fwrite(data, 1, size, file_) != size)
        throw ToolError("cannot write " + Display(shownAs_) + ": " + SystemError());
    position_ += size;
}

void OutputFile::SeekTo(uint64_t offset) {
#ifdef _WIN32
    int failed = _fseeki64(file_, static_cast<long long>(offset), SEEK_SET);
#else
    int failed = fseeko(file_, static_cast<off_t>(offset), SEEK_SET);
#endif
    if (failed != 0) throw ToolError("cannot seek in " + Display(shownAs_) + ": " + SystemError());
}

// Meant for patching bytes already written: position_ is not moved, so a write past the end would
// leave it wrong. With position_ at 1000, patching 7 bytes at 20 seeks to 20, writes, and returns
// to 1000 for the next Write.
void OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
    uint64_t end = position_;
    SeekTo(offset);
    if (std::fwrite(data, 1, size, file_) != size)
        throw ToolError("cannot write " + Display(shownAs_) + ": " + SystemError());
    SeekTo(end);
}

// Buffered bytes may reach the disk only in fclose, so a full disk can show up here. file_ is
// cleared first because fclose gives up the stream even when it fails, and the destructor must not
// close it again. A second call does nothing.
void OutputFile::Close() {
    if (file_ == nullptr) return;
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0)
        throw ToolError("cannot write " + Display(shownAs_) + ": " + SystemError());
}

namespace {

// Paths as the system's own characters, kept where a signal handler can reach them without
// allocating: the handler only walks the list.
#ifdef _WIN32
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif
// Grown with the signals held; the handler reads the slots as they stand.
NativeChar** volatile gPartials = nullptr;
volatile size_t gPartialSlots = 0;

// Runs inside the signal handler, so it neither allocates nor frees, and it ignores paths that
// cannot be deleted. Null slots are free ones.
void RemovePartials() {
    NativeChar** slots = gPartials;
    for (size_t i = 0; i < gPartialSlots; ++i) {
        NativeChar* path = slots[i];
        if (path == nullptr) continue;
#ifdef _WIN32
        _wunlink(path);
#else
        unlink(path);
#endif
    }
}

// Restoring the default action and raising the signal again lets the process end as that signal
// normally ends it, instead of carrying on after its outputs were deleted.
extern "C" void OnInterrupt(int signal) {
    RemovePartials();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Keeps the signals away while the list changes, so that the handler never sees half an entry.
// Only one thread changes the list.
class SignalsHeld {
  public:
#ifndef _WIN32
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old_);
    }
    // Puts back the saved mask rather than unblocking everything, so signals the caller had
    // already blocked stay blocked.
    ~SignalsHeld() {
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

  private:
    sigset_t old_;
#endif
};

}  // namespace

// For out/a.bin in process 4321 this gives out/.a.bin.zubmake-4321. The file stays in the folder
// of the final one, and the process id keeps runs going on at the same time apart.
fs::path PartialOutputName(const fs::path& final) {
#ifdef _WIN32
    unsigned long id = GetCurrentProcessId();
#else
    unsigned long id = static_cast<unsigned long>(getpid());
#endif
    fs::path name = final;
    name.replace_filename(fs::path(".") += final.filename() +=
                          fs::path(".zubmake-" + std::to_string(id)));
    return name;
}

void RegisterPartialOutput(const fs::path& path) {
    const auto& native = path.native();
    // The copy is complete before it enters the list. It comes from malloc because
    // ForgetPartialOutput releases it with free.
    auto* copy = static_cast<NativeChar*>(std::malloc((native.size() + 1) * sizeof(NativeChar)));
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, native.c_str(), (native.size() + 1) * sizeof(NativeChar));
    [[maybe_unused]] SignalsHeld held;
    for (size_t i = 0; i < gPartialSlots; ++i) {
        if (gPartials[i] == nullptr) {
            gPartials[i] = copy;
            return;
        }
    }
    // Full or still empty: the table goes from 0 to 16 slots, then doubles. Growing from 16 to 32
    // copies slots 0 to 15 and puts the new path in slot 16; calloc leaves the others null, which
    // marks them free.
    size_t slots = gPartialSlots == 0 ? 16 : gPartialSlots * 2;
    auto** grown = static_cast<NativeChar**>(std::calloc(slots, sizeof(NativeChar*)));
    if (grown == nullptr) {
        std::free(copy);
        throw std::bad_alloc();
    }
    NativeChar** old = gPartials;
    for (size_t i = 0; i < gPartialSlots; ++i) grown[i] = old[i];
    grown[gPartialSlots] = copy;
    // The larger table is published before the larger count: the old count is valid for the new
    // table, but the new count would run past the end of the old one. The old table is freed only
    // once nothing points to it.
    gPartials = grown;
    gPartialSlots = slots;
    std::free(old);
}

// Only drops the entry; the file stays. The path must be spelled as it was registered, and a path
// listed twice has to be forgotten twice. The slot is cleared before the string is freed, so the
// list never holds a dangling pointer. An unknown path changes nothing.
void ForgetPartialOutput(const fs::path& path) {
    NativeChar* found = nullptr;
    {
        [[maybe_unused]] SignalsHeld held;
        for (size_t i = 0; i < gPartialSlots && found == nullptr; ++i) {
            if (gPartials[i] != nullptr && path.native() == gPartials[i]) {
                found = gPartials[i];
                gPartials[i] = nullptr;
            }
        }
    }
    std::free(found);
}

void RemovePartialOutputsOnSignals() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
#ifdef _WIN32
    std::signal(SIGBREAK, OnInterrupt);
#else
    std::signal(SIGHUP, OnInterrupt);
    // Writing to a closed pipe then fails with an ordinary error instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

// A file of exactly limit bytes is accepted. The size is checked after each piece, so no more than
// one buffer beyond the limit is ever held.
std::string ReadSmallFile(const fs::path& path, const char* what, uint64_t limit) {
    std::error_code ec;
    // Some systems let a folder be opened for reading and fail only at the read, with a less clear
    // message. If this check itself fails, opening the file reports the reason.
    if (fs::is_directory(path, ec))
        throw ToolError(std::string(what) + " " + Display(path) + " is a folder");
    InputFile file(path);
    std::string data;
    char buffer[65536];
    for (;;) {
        size_t n = file.Read(buffer, sizeof(buffer));
        data.append(buffer, n);
        if (data.size() > limit)
            throw ToolError(std::string(what) + " " + Display(path) + " is larger than " +
                            std::to_string(limit) + " bytes");
        if (n < sizeof(buffer)) break;
    }
    return data;
}

// Each read bit is copied two places down onto its execute bit: 0640 gives 0440 >> 2 = 0110, so
// the mode becomes 0750. The final mask drops the file type bits that st_mode also carries.
// Failures are ignored, leaving the mode as it was.
void MarkExecutable(const fs::path& path) {
#ifndef _WIN32
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return;
    // Execute wherever reading is allowed, as a compiler's output gets it.
    mode_t mode = st.st_mode | ((st.st_mode & 0444) >> 2);
    chmod(path.c_str(), mode & 07777);
#else
    (void)path;
#endif
}

bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace zubmake
