// The parts of the file system helpers that need no system call of their own.
#include "platform/file_system.h"

#include <cstring>

#include "platform/charset.h"
#include "platform/native_file.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/system.h"

bool RemoveFile(const char* name, const WChar* nameW) {
    return native::DeleteByName(name, nameW);
}

void WalkFolders(const char* path, const WChar* pathW, FolderStep step, void* context) {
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
        // The system's own separator, and on Windows the slash, which it takes as one too.
        int c = useWide ? pathW[i] : *p;
        bool atSeparator = c == kPathSeparator || (kPathSeparator == '\\' && c == '/');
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
            if (!step(context, narrow, useWide ? wide : nullptr)) return;
        }
        if (narrowLeft) p = DbcsNext(p);
        ++i;
    }
}

namespace {
bool MakeStep(void*, const char* narrow, const WChar* wide) {
    MakeDirectory(narrow, wide, 0);
    return true;
}
}  // namespace

void MakePath(const char* path, const WChar* pathW, bool skipLast) {
    WalkFolders(path, pathW, MakeStep, nullptr);
    if (!skipLast && *path != 0 && !IsSeparator(*LastCharStart(path)))
        MakeDirectory(path, pathW, 0);
}

int FolderChain::Match(const char* path) const {
    if (!entered_) return 0;
    size_t leaf = static_cast<size_t>(NameStart(path) - path);
    if (leaf != heldLength_ || std::memcmp(path, held_, leaf) != 0) return 0;
    return state_ == Held ? 1 : -1;
}

FolderChain::Result FolderChain::MakeParents(const char* path, const WChar* pathW) {
    if (Match(path) == 0) {
        MakePath(path, pathW, true);
        return Held;
    }
    return Enter(path, pathW, start_, true);
}
