#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/win32/win_util.h"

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
    st.wMilliseconds = 0;
    FILETIME whole;
    SystemTimeToFileTime(&st, &whole);
    fraction = static_cast<int32_t>(
        static_cast<uint32_t>(FromFileTimeStruct(local) - FromFileTimeStruct(whole)));
}

FileTime TimeStamp::ToFileTime() const {
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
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
        if (EqualStrings(name, ".") != 0 && EqualStrings(name, "..") != 0) return true;
    }
}

bool LookUp(const char* name, const WChar* nameW, DirEntry* entry) {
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
        WriteAttributes(name, nameW, attributes);
        return MakeDirDone;
    }
    DWORD error = GetLastError();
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
    HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

bool SetUnixPermissions(const char*, uint32_t) {
    return false;
}

bool RenameFile(const char* from, const char* to) {
    return MoveFileA(from, to) != 0;
}

bool IsSymbolicLink(const char* name) {
    DWORD attributes = GetFileAttributesA(name);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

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
