#include "platform/file_system.h"
#include "platform/native_file.h"
#include "platform/win32/win_util.h"

namespace native {

namespace {
// H and FromH only reinterpret the value, so INVALID_HANDLE_VALUE from a failed open passes
// through unchanged.
HANDLE H(Handle h) {
    return reinterpret_cast<HANDLE>(h);
}
Handle FromH(HANDLE h) {
    return reinterpret_cast<Handle>(h);
}

Handle CreateByRule(const char* name, const WChar* nameW, DWORD access, DWORD share,
                    DWORD disposition, DWORD flags) {
    HANDLE h = UseWideName(nameW)
                   ? CreateFileW(W(nameW), access, share, nullptr, disposition, flags, nullptr)
                   : CreateFileA(name, access, share, nullptr, disposition, flags, nullptr);
    return FromH(h);
}
}  // namespace

// shareWrite lets others hold the file open for writing at the same time; without it such an open
// fails.
Handle OpenExisting(const char* name, const WChar* nameW, bool write, bool shareWrite) {
    DWORD access = GENERIC_READ | (write ? GENERIC_WRITE : 0);
    DWORD share = FILE_SHARE_READ | (shareWrite ? FILE_SHARE_WRITE : 0);
    return CreateByRule(name, nameW, access, share, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
}

Handle CreateAlways(const char* name, const WChar* nameW, Handle folder) {
    if (folder == FolderChain::kRefused) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return kNoHandle;
    }
    return CreateByRule(name, nameW, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS,
                        0);
}

Handle CreateNew(const char* name, const WChar* nameW, Handle folder) {
    if (folder == FolderChain::kRefused) return kNoHandle;
    return CreateByRule(name, nameW, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW, 0);
}

// At the end of a file this returns true with *done at 0, so callers must look at the count as
// well. The leading :: is needed because this namespace's function hides the Windows one.
bool ReadFile(Handle h, void* buffer, int32_t size, int32_t* done) {
    DWORD got = 0;
    BOOL ok = ::ReadFile(H(h), buffer, static_cast<DWORD>(size), &got, nullptr);
    *done = static_cast<int32_t>(got);
    return ok != 0;
}

// *done is set on failure too, from a count that starts at 0.
bool WriteFile(Handle h, const void* buffer, int32_t size, int32_t* done) {
    DWORD written = 0;
    BOOL ok = ::WriteFile(H(h), buffer, static_cast<DWORD>(size), &written, nullptr);
    *done = static_cast<int32_t>(written);
    return ok != 0;
}

bool SetPointer(Handle h, int64_t offset, SeekMethod method, int64_t* position) {
    LONG high = static_cast<LONG>(offset >> 32);
    // 0xFFFFFFFF is both the failure value and a valid low half, as in position 0x1FFFFFFFF. Only
    // the last error separates the two, so an older error must be cleared first.
    SetLastError(NO_ERROR);
    // The high half goes in and comes back through the same variable. The method is passed on as a
    // number, so SeekMethod must keep the values Windows uses.
    DWORD low = SetFilePointer(H(h), static_cast<LONG>(offset & 0xFFFFFFFF), &high,
                               static_cast<DWORD>(method));
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
    *position = (static_cast<int64_t>(high) << 32) | low;
    return true;
}

bool SetEndOfFile(Handle h) {
    return ::SetEndOfFile(H(h)) != 0;
}

// A null pointer leaves that time of the file as it is.
bool SetFileTimes(Handle h, const FileTime* creation, const FileTime* access,
                  const FileTime* write) {
    FILETIME c, a, w;
    if (creation) c = ToFileTimeStruct(*creation);
    if (access) a = ToFileTimeStruct(*access);
    if (write) w = ToFileTimeStruct(*write);
    return SetFileTime(H(h), creation ? &c : nullptr, access ? &a : nullptr,
                       write ? &w : nullptr) != 0;
}

bool IsCharOrPipe(Handle h) {
    DWORD type = GetFileType(H(h));
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

bool CloseHandle(Handle h) {
    return ::CloseHandle(H(h)) != 0;
}

bool DeleteByName(const char* name, const WChar* nameW, Handle) {
    return (UseWideName(nameW) ? DeleteFileW(W(nameW)) : DeleteFileA(name)) != 0;
}

bool SetAttributesByName(const char* name, const WChar* nameW, uint32_t attributes) {
    return (UseWideName(nameW) ? SetFileAttributesW(W(nameW), attributes)
                               : SetFileAttributesA(name, attributes)) != 0;
}

}  // namespace native
