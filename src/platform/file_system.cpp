// The parts of the file system helpers that need no system call of their own.
#include "platform/file_system.h"

#include "platform/charset.h"
#include "platform/native_file.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/system.h"

bool RemoveFile(const char* name, const WChar* nameW) {
    return native::DeleteByName(name, nameW);
}

void MakePath(const char* path, const WChar* pathW, bool skipLast) {
    // The wide walk only pays where the wide form reaches the system; there one double-byte
    // character of the narrow path is one unit of the wide path, so both walk together.
    bool useWide = pathW != nullptr && *pathW != 0 && WinNtVersion() != 0;
    char narrow[kPathBuffer];
    WChar wide[kPathBuffer];
    const char* p = path;
    size_t i = 0;
    for (;;) {
        bool narrowLeft = *p != 0 && p - path < kPathBuffer;
        if (useWide) {
            if (pathW[i] == 0 || i >= kPathBuffer) break;
        } else if (!narrowLeft) {
            break;
        }
        bool atSeparator =
            useWide ? pathW[i] == static_cast<WChar>(kPathSeparator) : *p == kPathSeparator;
        if (atSeparator) {
            if (useWide) {
                for (size_t k = 0; k < i; ++k) wide[k] = pathW[k];
                wide[i] = 0;
            }
            if (narrowLeft) {
                size_t n = static_cast<size_t>(p - path);
                for (size_t k = 0; k < n; ++k) narrow[k] = path[k];
                narrow[n] = 0;
            } else {
                WideToAnsi(wide, narrow, kPathBuffer);
            }
            MakeDirectory(narrow, useWide ? wide : nullptr, 0);
        }
        if (narrowLeft) p = DbcsNext(p);
        ++i;
    }
    if (!skipLast && *path != 0 && !IsSeparator(*LastCharStart(path)))
        MakeDirectory(path, pathW, 0);
}
