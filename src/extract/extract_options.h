// The settings of one extraction run, and which archived entries its masks select.
#pragma once

#include "archive/format.h"
#include "common/password_limit.h"
#include "platform/base.h"
#include "platform/name_list.h"

struct FileHeader;

struct ExtractOptions {
    ExtractOptions();
    // Overwrites the password and paths before the memory goes back.
    ~ExtractOptions();
    ExtractOptions(const ExtractOptions&) = delete;
    ExtractOptions& operator=(const ExtractOptions&) = delete;

    void AddFileMask(const char* mask) { fileMasks.Append(mask); }
    void AddArchiveName(const char* name, const WChar* wideName = nullptr) {
        archiveNames.Append(name, wideName);
    }
    // The next archive file of the run (each cut to size - 1); false when none is left.
    bool NextArchiveName(char* name, WChar* wideName, size_t size) {
        return archiveNames.CopyNext(name, wideName, size);
    }
    void RestartArchiveNames() { archiveNames.Restart(); }

    // The 1-based number of the first mask that selects the entry named in the record
    // (already in the ANSI code page), 0 for none. exactMatch (may be null) tells whether
    // that mask is the entry's whole name.
    int IsSelected(const FileHeader& record, bool* exactMatch);

    char commandChar = 0;
    // Every selected entry is decoded and its CRC checked; nothing is written.
    bool testOnly = false;
    NameList fileMasks;
    NameList archiveNames;
    char archivePassword[kMaxPasswordLength + 1];
    bool restoreSecurity = false;
    bool restoreModTime = true;
    bool restoreCreateTime = false;
    bool restoreAccessTime = false;
    char destinationPath[kPathBuffer];
    WChar destinationPathW[kPathBuffer];
};

// One mask against one archived path: a folder mask selects what lies inside it, and
// entries whose name starts with "__zub_" are never selected by a wildcard.
bool MatchMask(const char* mask, const char* name);
// The installer's wildcard comparison of two names; case is ignored.
bool MatchWildcard(const char* pattern, const char* name);
