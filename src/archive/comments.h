// The archive comment (the setup script) and the data that subblocks carry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dyn_array.h"

class ArchiveReader;
class FileHandle;

// The comment of a probed archive, without a terminating zero; true when one with text was
// found. The archive's file position is the same afterwards.
bool LoadArchiveComment(ArchiveReader& archive, DynArray<uint8_t>& text);
// The data of the current comment subblock as narrow text; its length, 0 on failure.
size_t DecodeCommentText(ArchiveReader& archive, DynArray<uint8_t>& text);
// The data of the current subblock into outArray, or into outFile when one is given.
bool ReadSubblockData(ArchiveReader& archive, DynArray<uint8_t>* outArray, FileHandle* outFile);
