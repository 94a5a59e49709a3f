#include "extract/made_folders.h"

#include <cstring>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

enum : uint8_t { kNoMode, kUnixMode, kAttributes };

uint32_t HashName(const char* s, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<uint8_t>(s[i])) * 16777619u;
    return h;
}

uint16_t Depth(const char* s) {
    uint16_t depth = 0;
    for (; *s; ++s)
        if (IsSeparator(*s)) ++depth;
    return depth;
}

// "." and ".." name a folder that is already there, and possibly an ancestor.
bool IsDotName(const char* s, size_t n) {
    return (n == 1 && s[0] == '.') || (n == 2 && s[0] == '.' && s[1] == '.');
}

}  // namespace

bool MadeFolders::PrepareParents(const char* path, size_t start) {
    size_t end = static_cast<size_t>(NameStart(path) - path);
    if (end <= start + 1) return true;
    --end;  // the separator before the last name
    if (checkedParent_.Size() == end + 1 && std::memcmp(checkedParent_.Data(), path, end) == 0)
        return true;

    // The folders this parent shares with the last one checked were checked with it: only
    // the rest need a look.
    size_t checked = 0;
    if (checkedParent_.Size() > 0) {
        const char* last = checkedParent_.Data();
        size_t lastEnd = checkedParent_.Size() - 1;
        for (size_t i = 0; i <= end && i <= lastEnd; ++i) {
            // path and last agree before i
            if ((i == end || IsSeparator(path[i])) && (i == lastEnd || IsSeparator(last[i])))
                checked = i;
            if (i == end || i == lastEnd || path[i] != last[i]) break;
        }
    }

    char prefix[kPathBuffer];
    bool allThere = true;
    size_t nameStart = start;
    for (size_t i = start; i <= end; ++i) {
        if (i < end && !IsSeparator(path[i])) continue;
        size_t nameLength = i - nameStart;
        bool plainName = nameLength > 0 && !IsDotName(path + nameStart, nameLength);
        nameStart = i + 1;
        if (!plainName || i <= checked) continue;
        std::memcpy(prefix, path, i);
        prefix[i] = 0;
        NameHolder holder = WhatHoldsName(prefix);
        if (holder == NameHolder::Link) return false;
        if (holder == NameHolder::Nothing) {
            NoteMade(prefix);
            allThere = false;
        }
    }
    if (allThere) {
        checkedParent_.Resize(end + 1);
        std::memcpy(checkedParent_.Data(), path, end);
        checkedParent_[end] = 0;
    }
    return true;
}

void MadeFolders::NoteMade(const char* path) {
    if (Find(path) != nullptr) return;
    if ((folders_.Size() + 1) * 2 > slots_.Size()) GrowSlots();
    size_t length = StrLen(path);
    Folder folder;
    folder.hash = HashName(path, length);
    folder.offset = static_cast<uint32_t>(names_.Size());
    folder.mode = 0;
    folder.attributes = 0;
    folder.depth = Depth(path);
    folder.kind = kNoMode;
    names_.Add(length + 1);
    std::memcpy(names_.Data() + folder.offset, path, length + 1);
    folders_.Push(folder);
    size_t mask = slots_.Size() - 1;
    size_t i = folder.hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<uint32_t>(folders_.Size());
}

void MadeFolders::GrowSlots() {
    size_t size = slots_.Size() < 64 ? 64 : slots_.Size() * 2;
    slots_.Resize(size);
    std::memset(slots_.Data(), 0, size * sizeof(uint32_t));
    size_t mask = size - 1;
    for (size_t n = 0; n < folders_.Size(); ++n) {
        size_t i = folders_[n].hash & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = static_cast<uint32_t>(n + 1);
    }
}

bool MadeFolders::SetMode(const char* path, const uint32_t* unixMode, uint32_t attributes) {
    Folder* folder = Find(path);
    if (folder == nullptr) return false;
    folder->kind = unixMode != nullptr ? kUnixMode : kAttributes;
    folder->mode = unixMode != nullptr ? *unixMode : 0;
    folder->attributes = attributes;
    return true;
}

void MadeFolders::ApplyModes() {
    // A folder that loses its owner's write permission first would refuse the changes
    // below it: deepest first, the folders sorted by depth in one counting pass.
    uint16_t deepest = 0;
    for (size_t i = 0; i < folders_.Size(); ++i)
        if (folders_[i].depth > deepest) deepest = folders_[i].depth;
    DynArray<uint32_t> starts(static_cast<size_t>(deepest) + 2);
    std::memset(starts.Data(), 0, starts.Size() * sizeof(uint32_t));
    for (size_t i = 0; i < folders_.Size(); ++i) ++starts[deepest - folders_[i].depth + 1];
    for (size_t d = 1; d < starts.Size(); ++d) starts[d] += starts[d - 1];
    DynArray<uint32_t> order(folders_.Size());
    for (size_t i = 0; i < folders_.Size(); ++i)
        order[starts[deepest - folders_[i].depth]++] = static_cast<uint32_t>(i);
    for (size_t n = 0; n < order.Size(); ++n) {
        const Folder& folder = folders_[order[n]];
        if (folder.kind == kNoMode) continue;
        const char* name = names_.Data() + folder.offset;
        if (folder.kind == kUnixMode && SetUnixPermissions(name, folder.mode)) continue;
        WriteAttributes(name, nullptr, folder.attributes);
    }
    folders_.Resize(0);
    names_.Resize(0);
    slots_.Reset();
    checkedParent_.Resize(0);
}

MadeFolders::Folder* MadeFolders::Find(const char* path) {
    size_t length = StrLen(path);
    uint32_t hash = HashName(path, length);
    if (slots_.Size() == 0) return nullptr;
    size_t mask = slots_.Size() - 1;
    for (size_t i = hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
        Folder& folder = folders_[slots_[i] - 1];
        if (folder.hash == hash && EqualStrings(names_.Data() + folder.offset, path) == 0)
            return &folder;
    }
    return nullptr;
}
