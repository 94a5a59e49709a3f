// Names on the disk: scanning folders, looking up files, folders, attributes, deletion.
#pragma once

#include "platform/dyn_array.h"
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
// Calls `step` with every folder along the path, from the top (the narrow name, and the wide
// one where it reaches the system), until it answers false.
using FolderStep = bool (*)(void* context, const char* narrow, const WChar* wide);
void WalkFolders(const char* path, const WChar* pathW, FolderStep step, void* context);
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

// The folders that output goes into, below a base folder (the destination), held while names
// in the last of them are made, looked at and changed: none can be swapped for a link
// between its check and its use. No folder below the base is entered through a symbolic
// link (on Windows, any reparse point). Here the last folder is an open descriptor that
// names are made relative to; on Windows every folder of the chain is held open without
// delete sharing, so that none can be renamed or replaced meanwhile.
class FolderChain {
  public:
    enum Result { Held, Link, Missing, Failed };
    using MissingNote = void (*)(void* context, const char* folder);

    FolderChain();
    ~FolderChain();
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

    // Enters the folders of `path` after its first `start` characters (the base, taken as
    // it is; none is the current folder), leaving out the last name. Without `make` the
    // walk ends at the first folder that is not there (Missing), and the note (see
    // NoteMissing) is called with it and with every folder after it; with `make` they are
    // made.
    Result Enter(const char* path, const WChar* pathW, size_t start, bool make);
    // Where folders that are not there yet go (where folders keep modes for later).
    void NoteMissing(MissingNote note, void* context) {
        note_ = note;
        noteContext_ = context;
    }
    // Makes the missing folders of `path`: of the path entered last, through the chain,
    // of any other path (one the user typed at the replace prompt) by name.
    Result MakeParents(const char* path, const WChar* pathW);
    // Closes every folder held.
    void Release();

    // The name operations of the free functions above, for the last name of `path`: for
    // the path entered last in the folder held (and failing when that folder is not held),
    // for any other path by name, as the user gave it.
    bool Exists(const char* path, const WChar* pathW) {
        return WhatHolds(path, pathW) != NameHolder::Nothing;
    }
    NameHolder WhatHolds(const char* path, const WChar* pathW);
    uint32_t ReadAttributes(const char* path, const WChar* pathW);
    bool WriteAttributes(const char* path, const WChar* pathW, uint32_t attributes);
    bool Remove(const char* path, const WChar* pathW);
    int MakeFolder(const char* path, const WChar* pathW, uint32_t attributes);
    void SetFolderTime(const char* path, const TimeStamp* mtime);
    bool SetUnixPermissions(const char* path, uint32_t mode);
    // What FileHandle creates `path` in: the folder held (a descriptor here), kNoFolder
    // for a path of its own (by name), kRefused when the path's folder is not held.
    intptr_t FolderFor(const char* path) const;
    static constexpr intptr_t kNoFolder = -1;
    static constexpr intptr_t kRefused = -2;

  private:
    // 0: not the path entered last; 1: it is, and its folder is held; -1: it is, and its
    // folder is not held.
    int Match(const char* path) const;
    void CloseFrom(size_t level);
    static bool HoldStep(void* walk, const char* narrow, const WChar* wide);

    char held_[kPathBuffer];  // the folder part of the path entered last
    size_t heldLength_ = 0;
    size_t start_ = 0;
    Result state_ = Failed;
    bool entered_ = false;
    MissingNote note_ = nullptr;
    void* noteContext_ = nullptr;
    // Linux: the kernel resolves a whole path beneath a folder in one call (newer ones do),
    // and the base folder's name.
    bool oneCall_ = true;
    char base_[kPathBuffer];
    // Linux: [0] the base folder, [1] the folder held. Windows: one per folder of the chain.
    DynArray<intptr_t> handles_;
};

// Moves or renames a file (narrow names).
bool RenameFile(const char* from, const char* to);
// The full path of src into dest (1024 bytes); src itself, and false, when that cannot be
// had (it does not fit, or the current folder is unknown).
bool FullPathName(const char* src, char* dest);
