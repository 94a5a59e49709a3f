#include <cstring>

#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/win32/win_util.h"

// Converts to local time, splits it into fields, and takes what lies below a whole second as the
// fraction. A time ending in .25 seconds gives 2 500 000.
void TimeStamp::FromFileTime(FileTime utc) {
    FILETIME ft = ToFileTimeStruct(utc);
    FILETIME local;
    SYSTEMTIME st;
    FileTimeToLocalFileTime(&ft, &local);
    FileTimeToSystemTime(&local, &st);
    year = st.wYear;
    month = st.wMonth;
    day = st.wDay;
    hour = st.wHour;
    minute = st.wMinute;
    second = st.wSecond;
    // Without this the milliseconds would be part of `whole` and be missing from the fraction.
    st.wMilliseconds = 0;
    FILETIME whole;
    SystemTimeToFileTime(&st, &whole);
    fraction = static_cast<int32_t>(
        static_cast<uint32_t>(FromFileTimeStruct(local) - FromFileTimeStruct(whole)));
}

// The reverse of FromFileTime: the fields give whole seconds, the fraction is added as 100-ns
// units, and the sum is turned into UTC.
FileTime TimeStamp::ToFileTime() const {
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    // Stays zero when the fields form no valid date and the conversion fails.
    FILETIME local = {};
    SystemTimeToFileTime(&st, &local);
    FILETIME withFraction =
        ToFileTimeStruct(FromFileTimeStruct(local) + static_cast<uint32_t>(fraction));
    FILETIME utc = {};
    LocalFileTimeToFileTime(&withFraction, &utc);
    return FromFileTimeStruct(utc);
}

namespace {

void FillTimes(DirEntry* entry, const FILETIME& write, const FILETIME& creation,
               const FILETIME& access) {
    entry->mtime.FromFileTime(FromFileTimeStruct(write));
    entry->ctime.FromFileTime(FromFileTimeStruct(creation));
    entry->atime.FromFileTime(FromFileTimeStruct(access));
}

// One step of a search; starts it when handle is null. Returns the handle, or null when
// nothing (more) was found.
HANDLE SearchStep(HANDLE handle, const char* pattern, const WChar* patternW, DirEntry* entry) {
    if (WinNtVersion() != 0) {
        WChar wide[kPathBuffer];
        if (patternW != nullptr && *patternW != 0)
            CopyTruncated(wide, patternW, kPathBuffer);
        else
            AnsiToWide(pattern, wide, kPathBuffer);
        WIN32_FIND_DATAW data;
        WChar* name = NameStartW(wide);
        bool opened = handle == nullptr;
        // A name that does not fit beside the pattern's folder is passed over: cut, the
        // path would name another file.
        for (;;) {
            if (handle == nullptr) {
                handle = FindFirstFileW(W(wide), &data);
                if (handle == INVALID_HANDLE_VALUE) return nullptr;
            } else if (!FindNextFileW(handle, &data)) {
                if (opened) FindClose(handle);
                return nullptr;
            }
            const auto* found = reinterpret_cast<const WChar*>(data.cFileName);
            if (StrLen(found) >= static_cast<size_t>(wide + kPathBuffer - name)) continue;
            CopyString(name, found);
            CopyString(entry->wideName, wide);
            if (WideToAnsi(entry->wideName, entry->narrowName, kPathBuffer)) break;
        }
        entry->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        entry->attributes = data.dwFileAttributes;
        WideToAnsi(reinterpret_cast<const WChar*>(data.cAlternateFileName), entry->shortName,
                   sizeof(entry->shortName));
        FillTimes(entry, data.ftLastWriteTime, data.ftCreationTime, data.ftLastAccessTime);
        if (IsPlainAscii(entry->wideName)) entry->wideName[0] = 0;
        return handle;
    }
    char narrow[kPathBuffer];
    if (*pattern != 0)
        CopyTruncated(narrow, pattern, kPathBuffer);
    else
        WideToAnsi(patternW, narrow, kPathBuffer);
    WIN32_FIND_DATAA data;
    char* name = NameStart(narrow);
    bool opened = handle == nullptr;
    for (;;) {
        if (handle == nullptr) {
            handle = FindFirstFileA(narrow, &data);
            if (handle == INVALID_HANDLE_VALUE) return nullptr;
        } else if (!FindNextFileA(handle, &data)) {
            if (opened) FindClose(handle);
            return nullptr;
        }
        if (StrLen(data.cFileName) < static_cast<size_t>(narrow + kPathBuffer - name)) break;
    }
    CopyString(name, data.cFileName);
    CopyString(entry->narrowName, narrow);
    AnsiToWide(entry->narrowName, entry->wideName, kPathBuffer);
    entry->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    entry->attributes = data.dwFileAttributes;
    CopyTruncated(entry->shortName, data.cAlternateFileName, sizeof(entry->shortName));
    FillTimes(entry, data.ftLastWriteTime, data.ftCreationTime, data.ftLastAccessTime);
    if (IsPlainAscii(entry->narrowName)) entry->wideName[0] = 0;
    return handle;
}

}  // namespace

DirScanner::DirScanner() {
    pattern_[0] = 0;
    patternW_[0] = 0;
}

DirScanner::~DirScanner() {
    if (search_ != nullptr) FindClose(static_cast<HANDLE>(search_));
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
        HANDLE handle = firstCall_ ? nullptr : static_cast<HANDLE>(search_);
        HANDLE found = SearchStep(handle, pattern_, patternW_, entry);
        if (found == nullptr) return false;
        search_ = found;
        entry->isDirectory = IsDirectoryAttr(entry->attributes);
        firstCall_ = false;
        const char* name = NameStart(entry->narrowName);
        if (!StringsEqual(name, ".") && !StringsEqual(name, "..")) return true;
    }
}

bool LookUp(const char* name, const WChar* nameW, DirEntry* entry) {
    // A search would accept a pattern and report its first match as if that were the name asked
    // for.
    if (HasWildcards(name, nameW)) return false;
    HANDLE handle = SearchStep(nullptr, name, nameW, entry);
    if (handle == nullptr) return false;
    FindClose(handle);
    entry->isDirectory = IsDirectoryAttr(entry->attributes);
    return true;
}

int MakeDirectory(const char* name, const WChar* nameW, uint32_t attributes) {
    BOOL ok =
        UseWideName(nameW) ? CreateDirectoryW(W(nameW), nullptr) : CreateDirectoryA(name, nullptr);
    if (ok) {
        // Attributes are set after creation, and a failure to set them does not change the result.
        WriteAttributes(name, nameW, attributes);
        return MakeDirDone;
    }
    DWORD error = GetLastError();
    // A missing parent is told apart so that a caller can react to it. Other errors, an existing
    // name among them, give MakeDirFailed.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? MakeDirNoParent
                                                                          : MakeDirFailed;
}

void SetDirectoryTimes(const char* name, const TimeStamp* mtime, const TimeStamp* ctime,
                       const TimeStamp* atime) {
    // Folders cannot be opened on the 95 family.
    if (WinNtVersion() == 0) return;
    uint32_t attributes = ReadAttributes(name, nullptr);
    bool cleared = attributes != kInvalidAttributes && (attributes & kAttrReadOnly) != 0;
    if (cleared) ClearAttributes(name, nullptr);
    // A reparse point gets its own times, never its target's.
    HANDLE h =
        CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        FILETIME m, c, a;
        bool hasM = mtime && mtime->IsSet(), hasC = ctime && ctime->IsSet(),
             hasA = atime && atime->IsSet();
        if (hasM) m = ToFileTimeStruct(mtime->ToFileTime());
        if (hasC) c = ToFileTimeStruct(ctime->ToFileTime());
        if (hasA) a = ToFileTimeStruct(atime->ToFileTime());
        SetFileTime(h, hasC ? &c : nullptr, hasA ? &a : nullptr, hasM ? &m : nullptr);
        CloseHandle(h);
    }
    if (cleared) WriteAttributes(name, nullptr, attributes);
}

// Windows has no such permission bits, so nothing is applied and the answer is false.
bool SetUnixPermissions(const char*, uint32_t) {
    return false;
}

bool RenameFile(const char* from, const char* to) {
    // Fails when a file named `to` already exists; it is not replaced.
    return MoveFileA(from, to) != 0;
}

bool IsSymbolicLink(const char* name) {
    DWORD attributes = GetFileAttributesA(name);
    // Any reparse point counts, so a junction is reported as a link too.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The attributes are those of the name itself, so a link whose target is gone is still a Link and
// not Nothing.
NameHolder WhatHoldsName(const char* name) {
    DWORD attributes = GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) return NameHolder::Nothing;
    return attributes & FILE_ATTRIBUTE_REPARSE_POINT ? NameHolder::Link : NameHolder::Other;
}

bool PathExists(const char* name, const WChar* nameW) {
    return ReadAttributes(name, nameW) != kInvalidAttributes;
}

uint32_t ReadAttributes(const char* name, const WChar* nameW) {
    return UseWideName(nameW) ? GetFileAttributesW(W(nameW)) : GetFileAttributesA(name);
}

bool WriteAttributes(const char* name, const WChar* nameW, uint32_t attributes) {
    return (UseWideName(nameW) ? SetFileAttributesW(W(nameW), attributes)
                               : SetFileAttributesA(name, attributes)) != 0;
}

bool FullPathName(const char* src, char* dest) {
    char buffer[kPathBuffer];
    char* namePart;
    DWORD n = GetFullPathNameA(src, kPathBuffer, buffer, &namePart);
    bool ok = n != 0 && n < kPathBuffer;
    if (ok)
        CopyString(dest, buffer);
    else if (dest != src)
        CopyTruncated(dest, src, kPathBuffer);
    return ok;
}

// Every folder of the chain is held open without delete sharing: while it is, it cannot be
// renamed, removed or replaced, so its name keeps naming the folder that was checked.
namespace {

bool IsReparse(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

DWORD AttributesOf(const char* name, const WChar* nameW) {
    return UseWideName(nameW) ? GetFileAttributesW(W(nameW)) : GetFileAttributesA(name);
}

HANDLE OpenFolder(const char* name, const WChar* nameW, DWORD access) {
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
    return nameW != nullptr
               ? CreateFileW(W(nameW), access, share, nullptr, OPEN_EXISTING, flags, nullptr)
               : CreateFileA(name, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

// One folder of the chain, by its name: held first, then checked by that name, which no one
// can rename or replace while it is held. Some systems show a link for what it is only by
// its name.
FolderChain::Result HoldFolder(const char* name, const WChar* nameW, bool make, HANDLE* held) {
    // A folder that is there already is passed over, as in MakePath.
    if (make) MakeDirectory(name, nameW, 0);
    // Only an open with access to the folder's contents takes part in sharing; attributes
    // alone would not keep anyone from renaming it.
    HANDLE h = OpenFolder(name, nameW, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES);
    DWORD attributes = AttributesOf(name, nameW);
    // Folders cannot be opened on the 95 family, which has no reparse points either: there
    // the attributes alone decide.
    FolderChain::Result result = attributes == INVALID_FILE_ATTRIBUTES
                                     ? (make ? FolderChain::Failed : FolderChain::Missing)
                                 : IsReparse(attributes) ? FolderChain::Link
                                 : (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
                                         (h == INVALID_HANDLE_VALUE && WinNtVersion() != 0)
                                     ? FolderChain::Failed
                                     : FolderChain::Held;
    if (result != FolderChain::Held && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    *held = result == FolderChain::Held ? h : INVALID_HANDLE_VALUE;
    return result;
}

}  // namespace

FolderChain::FolderChain() {}

FolderChain::~FolderChain() {
    Release();
}

void FolderChain::CloseFrom(size_t level) {
    for (size_t i = level; i < handles_.Size(); ++i) {
        HANDLE h = reinterpret_cast<HANDLE>(handles_[i]);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    if (level < handles_.Size()) handles_.Resize(level);
}

void FolderChain::Release() {
    CloseFrom(0);
    entered_ = false;
    state_ = Failed;
}

namespace {
struct HoldWalk {
    FolderChain* chain;
    size_t start;
    size_t shared;  // the folders this path shares with the one entered before
    size_t level;
    bool make;
    FolderChain::Result result;
};
}  // namespace

bool FolderChain::HoldStep(void* context, const char* narrow, const WChar* wide) {
    HoldWalk& walk = *static_cast<HoldWalk*>(context);
    FolderChain& chain = *walk.chain;
    size_t end = StrLen(narrow);
    const char* name = NameStart(narrow);
    // "." names the folder before it; ".." is no folder of the chain.
    bool dots = name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
    if (end <= walk.start || *name == 0 || (dots && name[1] == 0)) return true;
    if (dots) {
        walk.result = Failed;
        return false;
    }
    // The folders before this one are the same as before: so is this one, while the two
    // paths agree past its name.
    if (walk.level < chain.handles_.Size() && end < walk.shared) {
        ++walk.level;
        return true;
    }
    chain.CloseFrom(walk.level);
    HANDLE h;
    walk.result = HoldFolder(narrow, wide, walk.make, &h);
    if (walk.result != Held) return false;
    chain.handles_.Push(reinterpret_cast<intptr_t>(h));
    ++walk.level;
    return true;
}

FolderChain::Result FolderChain::Enter(const char* path, const WChar* pathW, size_t start,
                                       bool make) {
    // Folders keep no modes for later on this system: nothing is noted.
    size_t leaf = static_cast<size_t>(NameStart(path) - path);
    if (entered_ && state_ == Held && leaf == heldLength_ && start == start_ &&
        std::memcmp(path, held_, leaf) == 0)
        return Held;
    HoldWalk walk = {this, start, 0, 0, make, Held};
    // A run has one base: a path of another length starts the chain anew.
    if (entered_ && start == start_)
        while (walk.shared < leaf && walk.shared < heldLength_ &&
               path[walk.shared] == held_[walk.shared])
            ++walk.shared;
    else
        CloseFrom(0);
    entered_ = true;
    start_ = start;
    heldLength_ = leaf;
    std::memcpy(held_, path, leaf);
    held_[leaf] = 0;
    WalkFolders(path, pathW, HoldStep, &walk);
    if (walk.result == Held) CloseFrom(walk.level);
    return state_ = walk.result;
}

intptr_t FolderChain::FolderFor(const char* path) const {
    int match = Match(path);
    return match == 0 ? kNoFolder : match < 0 ? kRefused : 0;
}

// The folders are held: the names themselves are safe to use.
NameHolder FolderChain::WhatHolds(const char* path, const WChar* pathW) {
    DWORD attributes = Match(path) >= 0 ? AttributesOf(path, pathW) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES) return NameHolder::Nothing;
    return IsReparse(attributes) ? NameHolder::Link : NameHolder::Other;
}

uint32_t FolderChain::ReadAttributes(const char* path, const WChar* pathW) {
    return Match(path) >= 0 ? ::ReadAttributes(path, pathW) : kInvalidAttributes;
}

bool FolderChain::WriteAttributes(const char* path, const WChar* pathW, uint32_t attributes) {
    return Match(path) >= 0 && ::WriteAttributes(path, pathW, attributes);
}

bool FolderChain::Remove(const char* path, const WChar* pathW) {
    return Match(path) >= 0 && RemoveFile(path, pathW);
}

int FolderChain::MakeFolder(const char* path, const WChar* pathW, uint32_t attributes) {
    return Match(path) >= 0 ? MakeDirectory(path, pathW, attributes) : MakeDirNoParent;
}

void FolderChain::SetFolderTime(const char* path, const TimeStamp* mtime) {
    if (Match(path) >= 0) SetDirectoryTimes(path, mtime, nullptr, nullptr);
}

bool FolderChain::SetUnixPermissions(const char*, uint32_t) {
    return false;
}
