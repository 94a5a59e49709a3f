// The folders an extraction run makes, on systems whose folders carry permission bits.
// A folder's archived mode may take away its owner's write or search permission (0555, or
// the read-only bit), which would keep the run from making the folder's own contents: the
// modes are applied when the run is over, deepest folder first. A folder that existed
// before the run never takes an archived mode: an entry such as "." names the destination
// itself. Output never passes through a symbolic link (on Windows, a reparse point) inside
// the destination: the folders of the file being made are held by a FolderChain.
#pragma once

#include "platform/dyn_array.h"
#include "platform/file_system.h"

class MadeFolders {
  public:
    // Enters the folders of `path` after its first `start` characters (the destination),
    // leaving out the last name, and notes those that do not exist yet: the run is about
    // to make them. False when one of them is a symbolic link.
    bool PrepareParents(const char* path, size_t start, const WChar* pathW = nullptr);
    // The folders entered last, for making names in the last of them.
    FolderChain& Chain() { return chain_; }
    // Notes a folder the run has just made.
    void NoteMade(const char* path);
    // The mode a made folder receives at the end: Unix permission bits when `unixMode`
    // is given (entries archived on Unix), else `attributes`. False, and nothing kept,
    // when the run did not make the folder.
    bool SetMode(const char* path, const uint32_t* unixMode, uint32_t attributes);
    // Applies the kept modes, deepest folder first, forgets every folder and lets the
    // chain go.
    void ApplyModes();

  private:
    struct Folder {
        uint32_t hash;
        uint32_t offset;  // of the name in names_
        uint32_t mode;
        uint32_t attributes;
        uint16_t depth;
        uint8_t kind;  // kNoMode, kUnixMode or kAttributes
    };
    Folder* Find(const char* path);
    void GrowSlots();
    static void NoteMissing(void* self, const char* path);

    DynArray<Folder> folders_;
    DynArray<char> names_;
    // An open-addressing table of folder numbers plus one (0: empty), a power of two in size
    // and never more than half full: installers with a hundred thousand folders exist.
    DynArray<uint32_t> slots_;
    FolderChain chain_;
    size_t start_ = 0;
};
