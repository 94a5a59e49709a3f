#include "extract/made_folders.h"

#include <cstring>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

// kNoMode marks a folder that was noted but whose own entry has not supplied a mode; ApplyModes
// leaves it alone.
enum : uint8_t { kNoMode, kUnixMode, kAttributes };

// 32-bit FNV-1a. It only narrows the search: Find still compares the names, so a collision does no
// harm.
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

}  // namespace

bool MadeFolders::PrepareParents(const char* path, size_t start, const WChar* pathW) {
    start_ = start;
    // Only folders that carry permission bits keep a mode for later.
    if (kUnixFolders) chain_.NoteMissing(NoteMissing, this);
    return chain_.Enter(path, pathW, start, false) != FolderChain::Link;
}

void MadeFolders::NoteMissing(void* self, const char* path) {
    static_cast<MadeFolders*>(self)->NoteMade(path);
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
    // Folders that were there before the run are not in the list, so their modes stay as they are.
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
        // Through the chain: a folder swapped for a link since it was made is left alone.
        const char* name = names_.Data() + folder.offset;
        chain_.Enter(name, nullptr, start_, false);
        if (folder.kind == kUnixMode && chain_.SetUnixPermissions(name, folder.mode)) continue;
        chain_.WriteAttributes(name, nullptr, folder.attributes);
    }
    folders_.Resize(0);
    names_.Resize(0);
    slots_.Reset();
    chain_.Release();
}

MadeFolders::Folder* MadeFolders::Find(const char* path) {
    size_t length = StrLen(path);
    uint32_t hash = HashName(path, length);
    if (slots_.Size() == 0) return nullptr;
    size_t mask = slots_.Size() - 1;
    for (size_t i = hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
        Folder& folder = folders_[slots_[i] - 1];
        if (folder.hash == hash && StringsEqual(names_.Data() + folder.offset, path))
            return &folder;
    }
    return nullptr;
}
