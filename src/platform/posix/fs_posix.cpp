#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/posix/posix_util.h"
#include "platform/strings.h"

namespace {
// A tick is 100 nanoseconds, hence the factor of 100 wherever ticks meet tv_nsec.
constexpr int64_t kTicksPerSecond = 10000000;

// File-search wildcards: '*' any run, '?' any one character; "*.*" is everything.
bool MatchSearchMask(const char* mask, const char* name) {
    if (StringsEqual(mask, "*.*")) return true;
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

// State of one search, owned by whoever started it. With single set, the mask is a plain name that
// is looked up directly and dir stays null. Once done is set, further steps find nothing.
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
    // Equality is refused as well, because the terminating zero needs a place.
    if (dirLen + StrLen(name) >= kPathBuffer) return false;
    CopyString(full, dirPart);
    CopyString(full + dirLen, name);
    struct stat st;
    // stat describes a link's target; when the target is missing, lstat supplies the size and
    // times of the link itself.
    if (stat(full, &st) != 0 && lstat(full, &st) != 0) return false;
    CopyString(entry->narrowName, full);
    AnsiToWide(entry->narrowName, entry->wideName, kPathBuffer);
    if (IsPlainAscii(entry->narrowName)) entry->wideName[0] = 0;
    entry->size = static_cast<uint64_t>(st.st_size);
    entry->attributes = AttributesOf(full);
    entry->isDirectory = IsDirectoryAttr(entry->attributes);
    entry->mtime.FromFileTime(TimespecToFileTime(st.st_mtim));
    entry->atime.FromFileTime(TimespecToFileTime(st.st_atim));
    // st_ctim is the last change of the inode, not the creation, so it is not used here.
    entry->ctime.Clear();
    entry->shortName[0] = 0;
    return true;
}

// One step of a search: starts it when *search is null.
bool SearchStep(Search*& search, const char* pattern, DirEntry* entry) {
    // The reference hands the new state to the caller, who must pass it to EndSearch even when
    // nothing was found.
    if (search == nullptr) {
        search = new Search;
        CopyDirectoryPart(pattern, search->dirPart);
        CopyTruncated(search->mask, NameStart(pattern), kPathBuffer);
        search->single = !HasWildcards(search->mask, nullptr);
        if (!search->single) {
            // A pattern without a folder part searches the current folder.
            search->dir = opendir(search->dirPart[0] ? search->dirPart : ".");
            if (search->dir == nullptr) search->done = true;
        }
    }
    if (search->done) return false;
    if (search->single) {
        // Set before the lookup, so a second step ends the search whatever this one finds.
        search->done = true;
        return search->mask[0] != 0 && FillEntry(search->dirPart, search->mask, entry);
    }
    // A match that cannot be described, because its path is too long or it has just vanished, is
    // passed over and the search goes on.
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

// The result always starts with a slash and has none at its end, except for the root itself.
// "/a/./b/../c" grows to "/a/b", falls back to "/a" and ends as "/a/c".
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
            // The separator goes with its part, but the first slash stays, so "/.." is still "/".
            if (len > 1) --len;
        } else {
            if (len > 1) {
                if (len + 1 >= size) break;
                out[len++] = '/';
            }
            // One place is kept for the terminating zero; a part that does not fit is cut.
            for (size_t i = 0; i < n && len + 1 < size; ++i) out[len++] = p[i];
        }
        p = end;
    }
    out[len] = 0;
}

}  // namespace

timespec FileTimeToTimespec(FileTime t) {
    timespec ts;
    // kUnixEpochOffset is in seconds, so it comes off after the division. 15000000 ticks are 1
    // second and 5000000 ticks over, which make 500000000 nanoseconds.
    ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(t / kTicksPerSecond) - kUnixEpochOffset);
    ts.tv_nsec = static_cast<long>((t % kTicksPerSecond) * 100);
    return ts;
}

// Nanoseconds below a whole tick are dropped: 150 become 1 tick.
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
    // The flag covers a name that turns into a link after the lstat above.
    return fchmodat(AT_FDCWD, name, mode, AT_SYMLINK_NOFOLLOW) == 0;
}

// Read-only takes the write bit from owner, group and others; otherwise only the owner's is given
// back. So 0664 becomes 0444, and that becomes 0644.
uint32_t ModeWithAttributes(uint32_t mode, uint32_t attributes) {
    return attributes & kAttrReadOnly ? mode & ~0222u : mode | 0200u;
}

bool HasControlCharacter(const char* name) {
    // The cast keeps UTF-8 bytes from 0x80 up from counting as negative and so as below 32.
    for (; *name; ++name)
        if (static_cast<unsigned char>(*name) < 32) return true;
    return false;
}

uint32_t AttributesOf(const char* name) {
    struct stat st;
    if (stat(name, &st) != 0) return kInvalidAttributes;
    uint32_t attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
    // Only the owner's write bit decides, matching the bit that ModeWithAttributes sets.
    if ((st.st_mode & 0200) == 0) attributes |= kAttrReadOnly;
    return attributes;
}

// The fields hold local time. Ticks below a full second are kept in fraction, which ToFileTime
// adds back.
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
    // Lets mktime work out whether daylight saving time applies on that date; 0 would declare
    // standard time and shift summer times.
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
        if (!StringsEqual(name, ".") && !StringsEqual(name, "..")) return true;
    }
}

bool LookUp(const char* name, const WChar* nameW, DirEntry* entry) {
    // Without wildcards the search looks up a single name and opens no folder.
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
    // A missing parent is told apart so that the caller can react to it; an existing folder counts
    // as MakeDirFailed.
    return errno == ENOENT ? MakeDirNoParent : MakeDirFailed;
}

void SetDirectoryTimes(const char* name, const TimeStamp* mtime, const TimeStamp*,
                       const TimeStamp* atime) {
    // Folders can be opened here, so their times are set although this is no NT system.
    timespec times[2];
    // utimensat takes the access time first, then the modification time. A null or unset stamp
    // leaves that time as it is.
    times[0] =
        atime && atime->IsSet() ? FileTimeToTimespec(atime->ToFileTime()) : timespec{0, UTIME_OMIT};
    times[1] =
        mtime && mtime->IsSet() ? FileTimeToTimespec(mtime->ToFileTime()) : timespec{0, UTIME_OMIT};
    utimensat(AT_FDCWD, name, times, AT_SYMLINK_NOFOLLOW);
}

bool SetUnixPermissions(const char* name, uint32_t mode) {
    // The mask drops the set-user, set-group and sticky bits: 04755 is applied as 0755.
    return fchmodat(AT_FDCWD, name, static_cast<mode_t>(mode & 0777), AT_SYMLINK_NOFOLLOW) == 0;
}

bool IsSymbolicLink(const char* name) {
    struct stat st;
    return lstat(name, &st) == 0 && S_ISLNK(st.st_mode);
}

NameHolder WhatHoldsName(const char* name) {
    struct stat st;
    // Any lstat failure counts as Nothing, not just a missing name.
    if (lstat(name, &st) != 0) return NameHolder::Nothing;
    return S_ISLNK(st.st_mode) ? NameHolder::Link : NameHolder::Other;
}

bool RenameFile(const char* from, const char* to) {
    // Never over an existing name, as on Windows.
    struct stat st;
    // rename would silently replace an existing file. lstat also catches a link whose target is
    // missing.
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

// The chain holds two descriptors: the base folder and the folder of the path entered last.
namespace {
constexpr intptr_t kClosed = -1;

#ifndef SYS_openat2
#define SYS_openat2 437
#endif
// The kernel's own structure and flags, for C libraries that do not have them yet.
struct ResolveHow {
    uint64_t flags;
    uint64_t mode;
    uint64_t resolve;
};
constexpr uint64_t kResolveNoMagicLinks = 0x02;
constexpr uint64_t kResolveNoSymlinks = 0x04;
constexpr uint64_t kResolveBeneath = 0x08;
// A folder below `base` in one call, no link anywhere on the way; -1 when the kernel has no
// such call (older kernels; *oneCall goes off) or something on the way is not a plain
// folder (the walk then finds out what).
int OpenBeneath(int base, const char* relative, bool* oneCall) {
    if (!*oneCall) return -1;
    ResolveHow how = {static_cast<uint64_t>(O_PATH | O_DIRECTORY | O_CLOEXEC), 0,
                      kResolveBeneath | kResolveNoSymlinks | kResolveNoMagicLinks};
    long fd = syscall(SYS_openat2, base, relative, &how, sizeof(how));
    if (fd < 0 && (errno == ENOSYS || errno == E2BIG || errno == EPERM)) *oneCall = false;
    return static_cast<int>(fd);
}

int OpenFolderAt(int folder, const char* name) {
    return openat(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool IsLinkAt(int folder, const char* name) {
    struct stat st;
    return fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

bool IsDotDot(const char* s, size_t n) {
    return n == 2 && s[0] == '.' && s[1] == '.';
}

// Passes every folder of path[0, leaf) whose name begins at `from` or later to `note`:
// they are about to be made. "." and ".." name folders that are there.
void NoteFrom(const char* path, size_t from, size_t leaf, FolderChain::MissingNote note,
              void* context) {
    char prefix[kPathBuffer];
    size_t nameStart = from;
    for (size_t k = from; k < leaf; ++k) {
        if (!IsSeparator(path[k])) continue;
        size_t n = k - nameStart;
        bool dot = (n == 1 && path[nameStart] == '.') || IsDotDot(path + nameStart, n);
        if (n > 0 && !dot) {
            std::memcpy(prefix, path, k);
            prefix[k] = 0;
            note(context, prefix);
        }
        nameStart = k + 1;
    }
}

}  // namespace

FolderChain::FolderChain() {
    held_[0] = 0;
    base_[0] = 0;
    handles_.Resize(2);
    handles_[0] = handles_[1] = kClosed;
}

FolderChain::~FolderChain() {
    Release();
}

void FolderChain::CloseFrom(size_t level) {
    for (size_t i = handles_.Size(); i-- > level;) {
        intptr_t fd = handles_[i];
        if (fd >= 0 && (i == 0 || fd != handles_[0])) close(static_cast<int>(fd));
        handles_[i] = kClosed;
    }
}

void FolderChain::Release() {
    CloseFrom(0);
    entered_ = false;
    state_ = Failed;
    base_[0] = 0;
}

FolderChain::Result FolderChain::Enter(const char* path, const WChar*, size_t start, bool make) {
    size_t leaf = static_cast<size_t>(NameStart(path) - path);
    if (start > leaf) start = leaf;
    if (entered_ && state_ == Held && leaf == heldLength_ && start == start_ &&
        std::memcmp(path, held_, leaf) == 0)
        return Held;
    CloseFrom(1);
    entered_ = true;
    state_ = Failed;
    start_ = start;
    heldLength_ = leaf;
    std::memcpy(held_, path, leaf);
    held_[leaf] = 0;

    // The base is the destination as the user named it (links allowed); none is the
    // current folder, which the process holds itself.
    if (handles_[0] == kClosed || StrLen(base_) != start || std::memcmp(base_, path, start) != 0) {
        CloseFrom(0);
        std::memcpy(base_, path, start);
        base_[start] = 0;
        int fd = start == 0 ? AT_FDCWD : open(base_, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd == -1) {
            base_[0] = 0;
            return state_ = Failed;
        }
        handles_[0] = fd;
    }
    int base = static_cast<int>(handles_[0]);
    size_t from = start;
    while (from < leaf && IsSeparator(path[from])) ++from;
    if (from >= leaf) {
        handles_[1] = base;
        return state_ = Held;
    }

    char part[kPathBuffer];
    std::memcpy(part, path, leaf);
    part[leaf - 1] = 0;  // the separator before the last name
    int fd = OpenBeneath(base, part + from, &oneCall_);
    if (fd >= 0) {
        handles_[1] = fd;
        return state_ = Held;
    }

    // Name by name: what is missing is made or noted, and a link or a file on the way is
    // told apart.
    fd = base;
    Result result = Held;
    for (size_t i = from; i < leaf;) {
        size_t j = i;
        while (j < leaf && !IsSeparator(path[j])) ++j;
        size_t length = j - i;
        char name[kPathBuffer];
        std::memcpy(name, path + i, length);
        name[length] = 0;
        size_t nameStart = i;
        i = j + 1;
        if (length == 0 || (length == 1 && name[0] == '.')) continue;
        if (IsDotDot(name, length)) {
            result = Failed;
            break;
        }
        int sub = OpenFolderAt(fd, name);
        if (sub < 0 && errno == ENOENT && make && !HasControlCharacter(name) &&
            (mkdirat(fd, name, 0777) == 0 || errno == EEXIST))
            sub = OpenFolderAt(fd, name);
        if (sub < 0) {
            result = errno == ENOENT && !make ? Missing : IsLinkAt(fd, name) ? Link : Failed;
            if (result == Missing && note_ != nullptr)
                NoteFrom(path, nameStart, leaf, note_, noteContext_);
            break;
        }
        if (fd != base) close(fd);
        fd = sub;
    }
    if (result != Held) {
        if (fd != base) close(fd);
        return state_ = result;
    }
    handles_[1] = fd;
    return state_ = Held;
}

intptr_t FolderChain::FolderFor(const char* path) const {
    int match = Match(path);
    return match == 0 ? kNoFolder : match < 0 ? kRefused : handles_[1];
}

namespace {
// The folder and the last name of a path in a chain; false when the chain refuses it.
bool Where(const FolderChain& chain, const char* path, int* folder, const char** name) {
    intptr_t where = chain.FolderFor(path);
    if (where == FolderChain::kRefused) {
        errno = ENOENT;
        return false;
    }
    *folder = where == FolderChain::kNoFolder ? AT_FDCWD : static_cast<int>(where);
    *name = where == FolderChain::kNoFolder ? path : NameStart(path);
    // A path that ends in a separator names the folder itself.
    if (**name == 0) *name = ".";
    return true;
}
}  // namespace

NameHolder FolderChain::WhatHolds(const char* path, const WChar*) {
    int folder;
    const char* name;
    struct stat st;
    if (!Where(*this, path, &folder, &name) || fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return NameHolder::Nothing;
    return S_ISLNK(st.st_mode) ? NameHolder::Link : NameHolder::Other;
}

uint32_t FolderChain::ReadAttributes(const char* path, const WChar*) {
    int folder;
    const char* name;
    struct stat st;
    if (!Where(*this, path, &folder, &name) || fstatat(folder, name, &st, 0) != 0)
        return kInvalidAttributes;
    uint32_t attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
    if ((st.st_mode & 0200) == 0) attributes |= kAttrReadOnly;
    return attributes;
}

bool FolderChain::WriteAttributes(const char* path, const WChar*, uint32_t attributes) {
    int folder;
    const char* name;
    struct stat st;
    if (!Where(*this, path, &folder, &name) || fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // A symbolic link is never followed: its target may lie outside the destination.
    if (S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return false;
    }
    mode_t mode = static_cast<mode_t>(ModeWithAttributes(st.st_mode & 07777, attributes));
    return fchmodat(folder, name, mode, AT_SYMLINK_NOFOLLOW) == 0;
}

bool FolderChain::Remove(const char* path, const WChar*) {
    int folder;
    const char* name;
    struct stat st;
    if (!Where(*this, path, &folder, &name)) return false;
    if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return unlinkat(folder, name, 0) == 0;
}

int FolderChain::MakeFolder(const char* path, const WChar*, uint32_t) {
    int folder;
    const char* name;
    if (!Where(*this, path, &folder, &name)) return MakeDirNoParent;
    if (HasControlCharacter(path)) {
        errno = EINVAL;
        return MakeDirFailed;
    }
    if (mkdirat(folder, name, 0777) == 0) return MakeDirDone;
    return errno == ENOENT ? MakeDirNoParent : MakeDirFailed;
}

void FolderChain::SetFolderTime(const char* path, const TimeStamp* mtime) {
    int folder;
    const char* name;
    if (!Where(*this, path, &folder, &name)) return;
    timespec times[2];
    times[0] = timespec{0, UTIME_OMIT};
    times[1] =
        mtime && mtime->IsSet() ? FileTimeToTimespec(mtime->ToFileTime()) : timespec{0, UTIME_OMIT};
    utimensat(folder, name, times, AT_SYMLINK_NOFOLLOW);
}

bool FolderChain::SetUnixPermissions(const char* path, uint32_t mode) {
    int folder;
    const char* name;
    return Where(*this, path, &folder, &name) &&
           fchmodat(folder, name, static_cast<mode_t>(mode & 0777), AT_SYMLINK_NOFOLLOW) == 0;
}
