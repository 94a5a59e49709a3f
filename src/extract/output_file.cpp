#include "extract/output_file.h"

#include "platform/charset.h"
#include "platform/file_handle.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "run/error_reporter.h"
#include "run/prompts.h"

namespace {

// path with its name part replaced by `part`, into dest (1024 bytes); false when too long.
bool ReplaceNamePart(const char* path, const char* part, char* dest) {
    char dir[kPathBuffer];
    CopyDirectoryPart(path, dir);
    if (StrLen(dir) + StrLen(part) >= kPathBuffer) return false;
    CopyString(dest, dir);
    AppendString(dest, part);
    return true;
}

}  // namespace

bool FreeShortNameAlias(const char* name, const WChar* wideName) {
    DirEntry entry;
    if (!LookUp(name, wideName, &entry)) return false;
    const char* longPart = NameStart(entry.narrowName);
    if (*longPart == 0 || entry.shortName[0] == 0) return false;
    if (EqualIgnoreCase(longPart, entry.shortName) == 0 ||
        EqualIgnoreCase(NameStart(name), entry.shortName) != 0)
        return false;

    char temp[kPathBuffer];
    bool free = false;
    for (int n = 0; n < 10000; n += 123) {
        char part[16];
        FormatTextTruncated(part, sizeof(part), "rtmp%d", n);
        if (!ReplaceNamePart(name, part, temp)) return false;
        if (!PathExists(temp, nullptr)) {
            free = true;
            break;
        }
    }
    if (!free) return false;

    char longName[kPathBuffer];
    if (!ReplaceNamePart(name, longPart, longName)) return false;
    if (!RenameFile(longName, temp)) return false;
    // While the short name is held, moving the file back gives it a new one.
    FileHandle placeholder;
    bool created = !PathExists(name, nullptr) && placeholder.Create(name, nullptr);
    RenameFile(temp, longName);
    if (created) placeholder.CloseAndDelete();
    return true;
}

bool CreateOutputFile(FileHandle* file, char* name, WChar* wideName, bool* rejected,
                      uint64_t unpackedSize, uint32_t dosTime, FolderChain& folders) {
    if (rejected) *rejected = false;
    // A free name (the usual case) needs no look-up first; a taken one goes the usual way.
    if (file != nullptr && file->CreateNew(name, wideName, &folders)) return true;
    bool firstTime = true;
    while (folders.Exists(name, wideName)) {
        if (firstTime) {
            firstTime = false;
            if (FreeShortNameAlias(name, wideName)) continue;
        }
        char asked[kPathBuffer];
        CopyTruncated(asked, name, sizeof(asked));
        char answer = 0;
        AskReplace(&answer, asked, static_cast<uint32_t>(unpackedSize), dosTime);
        if (answer == 'Y') break;
        if (answer == 'N') {
            if (rejected) *rejected = true;
            return false;
        }
        if (answer == 'R') {
            // A bare name keeps the file in its folder; a path replaces the whole name.
            if (NameStart(asked) == asked) {
                char renamed[kPathBuffer];
                if (ReplaceNamePart(name, asked, renamed)) CopyString(name, renamed);
            } else {
                CopyString(name, asked);
            }
            if (wideName) wideName[0] = 0;
            continue;
        }
        if (answer == 'C') Errors().Stop(ExitCancelled);
        // No answer at all (the prompt could not be shown): keep the existing file.
        if (rejected) *rejected = true;
        return false;
    }
    // A link under the name is replaced, never written through: its target may be
    // anywhere. One that cannot be removed (a link to a folder, on Windows) keeps the file
    // from being made.
    if (file != nullptr && folders.WhatHolds(name, wideName) == NameHolder::Link &&
        !folders.Remove(name, wideName))
        return false;
    if (file != nullptr && file->Create(name, wideName, &folders)) return true;
    folders.WriteAttributes(name, wideName, 0);
    folders.MakeParents(name, wideName);
    if (file != nullptr) return file->Create(name, wideName, &folders);
    return folders.Remove(name, wideName);
}
