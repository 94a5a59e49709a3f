// Output files: the replace question for a name that exists, missing folders made on the
// way, and the repair of a short-name clash.
#pragma once

#include "platform/base.h"

class FileHandle;
class FolderChain;

// Creates the output file `name` (1024 units, narrow and optional wide, both in-out: a
// rename replaces them) in `file`; without a file, removes an existing file that holds the
// name of a folder entry. `rejected` (may be null) tells the caller the user kept the
// existing file, so no creation error is due. A Cancel ends the run with 255. Where the
// chain has entered the folders of `name`, everything happens in the folder it holds.
bool CreateOutputFile(FileHandle* file, char* name, WChar* wideName, bool* rejected,
                      uint64_t unpackedSize, uint32_t dosTime, FolderChain& folders);

// Moves an unrelated file's automatic short name out of the way of `name`; true when it did.
bool FreeShortNameAlias(const char* name, const WChar* wideName);
