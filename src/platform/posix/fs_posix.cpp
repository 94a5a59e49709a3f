#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/posix/posix_util.h"
#include "platform/strings.h"

namespace {
constexpr int64_t kTicksPerSecond = 10000000;

// File-search wildcards: '*' any run, '?' any one character; "*.*" is everything.
bool MatchSearchMask(const char* mask, const char* name) {
    if (EqualStrings(mask, "*.*") == 0) return true;
    while (*mask) {
        if (*mask == '*') {
            while (*mask == '*') ++mask;
            if (*mask == 0) return true;
            for (const char* n = name; *n; ++n)
                if (MatchSearchMask(mask, n)) return true;
            return false;
        }
        if (*name == 0) return false;
        if (*mask == '?') {
            // One whole UTF-8 character.
            ++name;
            while ((static_cast<unsigned char>(*name) & 0xC0) == 0x80) ++name;
            ++mask;
            continue;
        }
        if (*mask != *name) return false;
        ++mask;
        ++name;
    }
    return *name == 0;
}

struct Search {
    DIR* dir = nullptr;
    char dirPart[kPathBuffer];
    char mask[kPathBuffer];
    bool single = false;
    bool done = false;
};

bool FillEntry(const char* dirPart, const char* name, DirEntry* entry) {
    char full[kPathBuffer];
    size_t dirLen = StrLen(dirPart);
    if (dirLen + StrLen(name) >= kPathBuffer) return false;
    CopyString(full, dirPart);
    CopyString(full + dirLen, name);
    struct stat st;
    if (stat(full, &st) != 0 && lstat(full, &st) != 0) return false;
    CopyString(entry->narrowName, full);
    AnsiToWide(entry->narrowName, entry->wideName, kPathBuffer);
    if (IsPlainAscii(entry->narrowName)) entry->wideName[0] = 0;
    entry->size = static_cast<uint64_t>(st.st_size);
    entry->attributes = AttributesOf(full);
    entry->isDirectory = IsDirectoryAttr(entry->attributes);
    entry->mtime.FromFileTime(TimespecToFileTime(st.st_mtim));
    entry->atime.FromFileTime(TimespecToFileTime(st.st_atim));
    entry->ctime.Clear();
    entry->shortName[0] = 0;
    return true;
}

// One step of a search: starts it when *search is null.
bool SearchStep(Search*& search, const char* pattern, DirEntry* entry) {
    if (search == nullptr) {
        search = new Search;
        CopyDirectoryPart(pattern, search->dirPart);
        CopyTruncated(search->mask, NameStart(pattern), kPathBuffer);
        search->single = !HasWildcards(search->mask, nullptr);
        if (!search->single) {
            search->dir = opendir(search->dirPart[0] ? search->dirPart : ".");
            if (search->dir == nullptr) search->done = true;
        }
    }
    if (search->done) return false;
    if (search->single) {
        search->done = true;
        return search->mask[0] != 0 && FillEntry(search->dirPart, search->mask, entry);
    }
    while (dirent* d = readdir(search->dir)) {
        if (MatchSearchMask(search->mask, d->d_name) &&
            FillEntry(search->dirPart, d->d_name, entry))
            return true;
    }
    search->done = true;
    return false;
}

void EndSearch(Search* search) {
    if (search == nullptr) return;
    if (search->dir) closedir(search->dir);
    delete search;
}

void NormalizeInto(const char* path, char* out, size_t size) {
    // Lexical: "." parts go, ".." takes away the part before it, repeated slashes fold.
    size_t len = 0;
    out[len++] = '/';
    const char* p = path;
    while (*p) {
        while (*p == '/') ++p;
        const char* end = p;
        while (*end && *end != '/') ++end;
        size_t n = static_cast<size_t>(end - p);
        if (n == 0) break;
        if (n == 1 && p[0] == '.') {
        } else if (n == 2 && p[0] == '.' && p[1] == '.') {
            while (len > 1 && out[len - 1] != '/') --len;
            if (len > 1) --len;
        } else {
            if (len > 1) {
                if (len + 1 >= size) break;
                out[len++] = '/';
            }
            for (size_t i = 0; i < n && len + 1 < size; ++i) out[len++] = p[i];
        }
        p = end;
    }
    out[len] = 0;
}

}  // namespace

timespec FileTimeToTimespec(FileTime t) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(t / kTicksPerSecond) - kUnixEpochOffset);
    ts.tv_nsec = static_cast<long>((t % kTicksPerSecond) * 100);
    return ts;
}

FileTime TimespecToFileTime(const timespec& ts) {
    return static_cast<FileTime>(
        (static_cast<int64_t>(ts.tv_sec) + kUnixEpochOffset) * kTicksPerSecond + ts.tv_nsec / 100);
}

bool ApplyAttributes(const char* name, uint32_t attributes) {
    // A symbolic link is never followed: its target may lie outside the destination.
    struct stat st;
    if (lstat(name, &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return false;
    }
    mode_t mode = static_cast<mode_t>(ModeWithAttributes(st.st_mode & 07777, attributes));
    return fchmodat(AT_FDCWD, name, mode, AT_SYMLINK_NOFOLLOW) == 0;
}

uint32_t ModeWithAttributes(uint32_t mode, uint32_t attributes) {
    return attributes & kAttrReadOnly ? mode & ~0222u : mode | 0200u;
}

bool HasControlCharacter(const char* name) {
    for (; *name; ++name)
        if (static_cast<unsigned char>(*name) < 32) return true;
    return false;
}

uint32_t AttributesOf(const char* name) {
    struct stat st;
    if (stat(name, &st) != 0) return kInvalidAttributes;
    uint32_t attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
    if ((st.st_mode & 0200) == 0) attributes |= kAttrReadOnly;
    return attributes;
}

void TimeStamp::FromFileTime(FileTime utc) {
    time_t seconds =
        static_cast<time_t>(static_cast<int64_t>(utc / kTicksPerSecond) - kUnixEpochOffset);
    tm local;
    if (localtime_r(&seconds, &local) == nullptr) {
        Clear();
        return;
    }
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
    hour = local.tm_hour;
    minute = local.tm_min;
    second = local.tm_sec;
    fraction = static_cast<int32_t>(utc % kTicksPerSecond);
}

FileTime TimeStamp::ToFileTime() const {
    tm local = {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    // Without TZ the C library looks at /etc/localtime again at every conversion, to see
    // whether it changed: a system call for each file. Naming that file, which is the
    // library's default and what it reads anyway, keeps its rules loaded. TZ is named only
    // for the call: programs the run starts and the script's values never see it.
    bool nameZone = getenv("TZ") == nullptr;
    if (nameZone) setenv("TZ", ":/etc/localtime", 1);
    time_t seconds = mktime(&local);
    if (nameZone) unsetenv("TZ");
    return static_cast<FileTime>(
        (static_cast<int64_t>(seconds) + kUnixEpochOffset) * kTicksPerSecond + fraction);
}

DirScanner::DirScanner() {
    pattern_[0] = 0;
    patternW_[0] = 0;
}

DirScanner::~DirScanner() {
    EndSearch(static_cast<Search*>(search_));
}

void DirScanner::SetPattern(const char* pattern) {
    // A pattern that does not fit finds nothing: cut, it would name other files.
    if (!CopyWhole(pattern_, pattern, kPathBuffer)) {
        patternW_[0] = 0;
        return;
    }
    if (patternW_[0] == 0) AnsiToWide(pattern_, patternW_, kPathBuffer);
    firstCall_ = true;
}

void DirScanner::SetPatternW(const WChar* pattern) {
    if (StrLen(pattern) >= kPathBuffer) {
        pattern_[0] = patternW_[0] = 0;
        return;
    }
    CopyTruncated(patternW_, pattern, kPathBuffer);
    if (pattern_[0] == 0) WideToAnsi(patternW_, pattern_, kPathBuffer);
    firstCall_ = true;
}

bool DirScanner::NextEntry(DirEntry* entry) {
    if (pattern_[0] == 0) return false;
    for (;;) {
        auto* search = static_cast<Search*>(search_);
        bool found = SearchStep(search, pattern_, entry);
        search_ = search;
        if (!found) return false;
        firstCall_ = false;
        const char* name = NameStart(entry->narrowName);
        if (EqualStrings(name, ".") != 0 && EqualStrings(name, "..") != 0) return true;
    }
}

bool LookUp(const char* name, const WChar* nameW, DirEntry* entry) {
    if (HasWildcards(name, nameW)) return false;
    Search* search = nullptr;
    bool found = SearchStep(search, name, entry);
    EndSearch(search);
    return found;
}

int MakeDirectory(const char* name, const WChar*, uint32_t) {
    // A new folder stays open to its owner: a read-only bit would keep the run from making
    // the folder's contents, so the extraction applies folder attributes when it is done.
    if (HasControlCharacter(name)) {
        errno = EINVAL;
        return MakeDirFailed;
    }
    if (mkdir(name, 0777) == 0) return MakeDirDone;
    return errno == ENOENT ? MakeDirNoParent : MakeDirFailed;
}

void SetDirectoryTimes(const char* name, const TimeStamp* mtime, const TimeStamp*,
                       const TimeStamp* atime) {
    // Folders can be opened here, so their times are set although this is no NT system.
    timespec times[2];
    times[0] =
        atime && atime->IsSet() ? FileTimeToTimespec(atime->ToFileTime()) : timespec{0, UTIME_OMIT};
    times[1] =
        mtime && mtime->IsSet() ? FileTimeToTimespec(mtime->ToFileTime()) : timespec{0, UTIME_OMIT};
    utimensat(AT_FDCWD, name, times, AT_SYMLINK_NOFOLLOW);
}

bool SetUnixPermissions(const char* name, uint32_t mode) {
    return fchmodat(AT_FDCWD, name, static_cast<mode_t>(mode & 0777), AT_SYMLINK_NOFOLLOW) == 0;
}

bool IsSymbolicLink(const char* name) {
    struct stat st;
    return lstat(name, &st) == 0 && S_ISLNK(st.st_mode);
}

NameHolder WhatHoldsName(const char* name) {
    struct stat st;
    if (lstat(name, &st) != 0) return NameHolder::Nothing;
    return S_ISLNK(st.st_mode) ? NameHolder::Link : NameHolder::Other;
}

bool RenameFile(const char* from, const char* to) {
    // Never over an existing name, as on Windows.
    struct stat st;
    if (lstat(to, &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(from, to) == 0;
}

bool PathExists(const char* name, const WChar*) {
    struct stat st;
    return lstat(name, &st) == 0;
}

uint32_t ReadAttributes(const char* name, const WChar*) {
    return AttributesOf(name);
}

bool WriteAttributes(const char* name, const WChar*, uint32_t attributes) {
    return ApplyAttributes(name, attributes);
}

bool FullPathName(const char* src, char* dest) {
    // Room for the current folder and a whole name: only the folded result must fit a path.
    char joined[2 * kPathBuffer + 1];
    char normal[2 * kPathBuffer + 1];
    bool ok = StrLen(src) < kPathBuffer;
    if (ok && src[0] == '/') {
        CopyString(joined, src);
    } else if (ok && getcwd(joined, kPathBuffer) != nullptr) {
        size_t n = StrLen(joined);
        joined[n++] = '/';
        CopyString(joined + n, src);
    } else {
        ok = false;
    }
    if (ok) {
        NormalizeInto(joined, normal, sizeof(normal));
        ok = StrLen(normal) < kPathBuffer;
    }
    if (ok)
        CopyString(dest, normal);
    else if (dest != src)
        CopyTruncated(dest, src, kPathBuffer);
    return ok;
}
