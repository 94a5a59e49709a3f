#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/string_table.h"
#include "platform/strings.h"
#include "platform/system.h"

extern char** environ;

namespace {
std::string gCommandLine;
// The arguments themselves: the rebuilt line cannot always be taken apart into them again.
std::vector<std::string> gArguments;
std::vector<const char*> gArgumentWords = {nullptr};
}  // namespace

int WinNtVersion() {
    return 0;
}

uint32_t TickCount() {
    // Asked once per piece of data: the coarse clock only reads what the kernel keeps, and
    // its few milliseconds are as fine as the Windows tick count.
    timespec ts;
#ifdef CLOCK_MONOTONIC_COARSE
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0)
#endif
        clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void SetProcessArguments(int argc, char** argv) {
    // Rebuilt the way a Windows command line reads: the program path always quoted, so that
    // a slash or blank in it never starts the switches, then the arguments, each quoted when
    // it holds blanks. A double quote cannot stand inside the quoted path and is left out.
    gCommandLine.clear();
    gArguments.assign(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    gArgumentWords.clear();
    for (const std::string& a : gArguments) gArgumentWords.push_back(a.c_str());
    gArgumentWords.push_back(nullptr);
    gCommandLine += '"';
    if (argc > 0)
        for (const char* p = argv[0]; *p; ++p)
            if (*p != '"') gCommandLine += *p;
    gCommandLine += '"';
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        bool quote = FindAnyOf(arg, " \t") != nullptr || *arg == 0;
        gCommandLine += ' ';
        if (quote) gCommandLine += '"';
        gCommandLine += arg;
        if (quote) gCommandLine += '"';
    }
}

const char* const* ProcessArgumentWords() {
    return gArgumentWords.data();
}

const char* ProcessCommandLine() {
    return gCommandLine.c_str();
}

bool ModuleFileName(char* dest, int size) {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) {
        dest[0] = 0;
        return false;
    }
    buf[n] = 0;
    if (n == static_cast<ssize_t>(sizeof(buf)) - 1) buf[0] = 0;  // perhaps cut: no path
    return CopyWhole(dest, buf, static_cast<size_t>(size));
}

void SetEnvironmentValue(const char* name, const char* value) {
    setenv(name, value, 1);
}

bool GetEnvironmentValue(const char* name, char* dest, int size) {
    const char* value = getenv(name);
    CopyTruncated(dest, value ? value : "", static_cast<size_t>(size));
    return value != nullptr;
}

namespace {

// Variable names are compared ignoring case elsewhere, so scripts written there find
// "sfxname" as %SFXNAME% too; an exact match wins.
const char* LookUpVariable(const char* name, size_t length) {
    std::string exact(name, length);
    if (const char* value = getenv(exact.c_str())) return value;
    for (char** e = environ; *e != nullptr; ++e) {
        const char* equals = strchr(*e, '=');
        if (equals != nullptr && static_cast<size_t>(equals - *e) == length &&
            strncasecmp(*e, name, length) == 0)
            return equals + 1;
    }
    return nullptr;
}

}  // namespace

void ExpandEnvironment(const char* src, char* dest, int size) {
    int n = 0;
    auto put = [&](const char* s, size_t count) {
        for (size_t i = 0; i < count && n < size - 1; ++i) dest[n++] = s[i];
    };
    const char* p = src;
    while (*p != 0) {
        const char* close = *p == '%' ? strchr(p + 1, '%') : nullptr;
        if (close == nullptr) {
            put(p, 1);
            ++p;
            continue;
        }
        size_t length = static_cast<size_t>(close - p - 1);
        const char* value = length > 0 ? LookUpVariable(p + 1, length) : nullptr;
        if (value != nullptr) {
            put(value, strlen(value));
            p = close + 1;
        } else {
            // Left as written; the closing sign may open the next name.
            put(p, length + 1);
            p = close;
        }
    }
    dest[n] = 0;
}

bool SetCurrentFolder(const char* folder) {
    return chdir(folder) == 0;
}

bool GetCurrentFolder(char* dest, int size) {
    char buf[4096];
    if (getcwd(buf, sizeof(buf)) == nullptr) {
        dest[0] = 0;
        return false;
    }
    // A folder whose path does not fit is not given cut: that would name another folder.
    return CopyWhole(dest, buf, static_cast<size_t>(size));
}

uint32_t LastErrorCode() {
    return static_cast<uint32_t>(errno);
}
void SetLastErrorCode(uint32_t code) {
    errno = static_cast<int>(code);
}
const char* SystemErrorReason(uint32_t code) {
    return code != 0 ? strerror(static_cast<int>(code)) : nullptr;
}

void EndProcess(int code) {
    fflush(nullptr);
    _exit(code);
}

void* Allocate(size_t size) {
    return malloc(size);
}
void* AllocateZeroed(size_t size) {
    return calloc(1, size);
}
void* Reallocate(void* block, size_t size) {
    return realloc(block, size);
}
void Release(void* block) {
    free(block);
}

bool HasDialogResource(const char*) {
    // The terminal has no dialog resources; only the table can ask for right to left.
    return false;
}

int LoadStringResource(int id, char* buf, int size) {
    const char* text = BuiltInMessageText(id);
    CopyTruncated(buf, text ? text : "", static_cast<size_t>(size));
    return static_cast<int>(StrLen(buf));
}
