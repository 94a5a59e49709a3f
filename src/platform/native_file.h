// The system calls behind FileHandle; one implementation per platform.
#pragma once

#include "platform/file_handle.h"

namespace native {
using Handle = FileHandle::Handle;
constexpr Handle kNoHandle = FileHandle::kNoHandle;

Handle OpenExisting(const char* name, const WChar* nameW, bool write, bool shareWrite);
// `folder` is where a FolderChain holds the name's folder (FolderFor), or kNoHandle: the
// name alone says where.
Handle CreateAlways(const char* name, const WChar* nameW, Handle folder = kNoHandle);
// Like the system read: false on failure, *done the count.
bool ReadFile(Handle h, void* buffer, int32_t size, int32_t* done);
// All or failure; *done the count written even on failure.
bool WriteFile(Handle h, const void* buffer, int32_t size, int32_t* done);
// Moves the position; false on failure. *position receives the new absolute position.
bool SetPointer(Handle h, int64_t offset, SeekMethod method, int64_t* position);
bool SetEndOfFile(Handle h);
// Null pointers leave a time unchanged.
bool SetFileTimes(Handle h, const FileTime* creation, const FileTime* access,
                  const FileTime* write);
bool IsCharOrPipe(Handle h);
bool CloseHandle(Handle h);
bool DeleteByName(const char* name, const WChar* nameW, Handle folder = kNoHandle);
bool SetAttributesByName(const char* name, const WChar* nameW, uint32_t attributes);

// Shortcuts some systems have; where one is missing, the caller takes the longer way.
// Creates a file only where nothing holds the name yet (a link or a short-name alias
// included), in one call, so that a free name needs no look-up first.
Handle CreateNew(const char* name, const WChar* nameW, Handle folder = kNoHandle);
#ifdef _WIN32
inline bool SetSizeAtStart(Handle, int64_t) {
    return false;
}
inline bool SetPermissionsOf(Handle, uint32_t) {
    return false;
}
// Asked only of a file just made by CreateNew, which carries the archive attribute alone.
inline bool SetAttributesOf(Handle, uint32_t attributes) {
    return attributes == kAttrArchive;
}
// Every folder of a chain stays held while the chain lasts, which outlives the files made
// in it: a file's name is enough to delete it.
inline Handle KeepFolder(Handle) {
    return kNoHandle;
}
inline void DropFolder(Handle) {}
#else
// Sizes a file in one call, its position staying where it is (instead of SetPointer and
// SetEndOfFile).
bool SetSizeAtStart(Handle h, int64_t size);
// Permissions set through an open handle: Unix permission bits (0777 mask) or the
// read-only attribute.
bool SetPermissionsOf(Handle h, uint32_t mode);
bool SetAttributesOf(Handle h, uint32_t attributes);
// A folder of a FolderChain kept for as long as a file made in it is open (the chain moves
// on meanwhile), and let go.
Handle KeepFolder(Handle folder);
void DropFolder(Handle folder);
#endif
}  // namespace native
