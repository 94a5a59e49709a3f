// Names on the disk: scanning folders, looking up files, folders, attributes, deletion.
#pragma once

#include "platform/time_stamp.h"

struct DirEntry {
    char narrowName[kPathBuffer];
    WChar wideName[kPathBuffer];  // empty when the name is plain ASCII
    uint64_t size;
    uint32_t attributes;
    bool isDirectory;
    TimeStamp mtime, ctime, atime;
    char shortName[14];
};

class DirScanner {
  public:
    DirScanner();
    ~DirScanner();
    DirScanner(const DirScanner&) = delete;
    DirScanner& operator=(const DirScanner&) = delete;
    void SetPattern(const char* pattern);
    void SetPatternW(const WChar* pattern);
    // The next entry matching the pattern; "." and ".." are passed over.
    bool NextEntry(DirEntry* entry);

  private:
    char pattern_[kPathBuffer];
    WChar patternW_[kPathBuffer];
    bool firstCall_ = true;
    void* search_ = nullptr;
};

// Information about one file; fails for names with wildcards without touching the disk.
bool LookUp(const char* name, const WChar* nameW, DirEntry* entry);

enum MakeDirResult { MakeDirDone = 0, MakeDirFailed = 1, MakeDirNoParent = 2 };
int MakeDirectory(const char* name, const WChar* nameW, uint32_t attributes);
// Creates every missing folder along the path; with skipLast the last component is a
// file name and is left alone.
void MakePath(const char* path, const WChar* pathW, bool skipLast);
// Sets the times of a named file or folder; null or unset stamps are left alone.
void SetDirectoryTimes(const char* name, const TimeStamp* mtime, const TimeStamp* ctime,
                       const TimeStamp* atime);

bool PathExists(const char* name, const WChar* nameW);
uint32_t ReadAttributes(const char* name, const WChar* nameW);
bool WriteAttributes(const char* name, const WChar* nameW, uint32_t attributes);
inline bool ClearAttributes(const char* name, const WChar* nameW) {
    return WriteAttributes(name, nameW, 0);
}
inline bool IsDirectoryAttr(uint32_t attributes) {
    return attributes != kInvalidAttributes && (attributes & kAttrDirectory) != 0;
}
bool RemoveFile(const char* name, const WChar* nameW);
// Sets the permission bits of an entry archived on Unix (set-uid and the like never);
// false where the system has no such bits.
bool SetUnixPermissions(const char* name, uint32_t mode);
// A symbolic link (or, on Windows, any reparse point) stands under this name; the link
// itself is looked at, not what it points to.
bool IsSymbolicLink(const char* name);
// IsSymbolicLink and PathExists in one look-up.
enum class NameHolder { Nothing, Link, Other };
NameHolder WhatHoldsName(const char* name);

#ifdef _WIN32
constexpr bool kUnixFolders = false;
#else
// Folders here carry permission bits that bind their owner too, and a destination may hold
// symbolic links that extraction must not pass through.
constexpr bool kUnixFolders = true;
#endif

// Moves or renames a file (narrow names).
bool RenameFile(const char* from, const char* to);
// The full path of src into dest (1024 bytes); src itself, and false, when that cannot be
// had (it does not fit, or the current folder is unknown).
bool FullPathName(const char* src, char* dest);
