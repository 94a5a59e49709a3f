#include "platform/file_handle.h"

#include <cstring>

#include "platform/charset.h"
#include "platform/failures.h"
#include "platform/file_system.h"
#include "platform/native_file.h"
#include "platform/strings.h"

namespace {
constexpr int kRegistrySlots = 256;
// Holds plain pointers and owns nothing; an object has to leave the list before its memory goes
// away.
FileHandle* gRegistry[kRegistrySlots];
// Above zero while CloseAllFiles runs; Close reads it to decide whether a failed file keeps its
// slot.
int gClosingAll = 0;
// A pipe or console may refuse large reads; this size always goes through.
constexpr int32_t kDeviceReadSize = 20000;
}  // namespace

FileHandle::FileHandle() {
    narrowName_[0] = 0;
    wideName_[0] = 0;
}

FileHandle::~FileHandle() {
    if (IsOpen()) {
        // CloseAndDelete returns false without closing when deleteIfUnfinished is off, and the
        // Close here then releases the handle. If just the delete failed, the handle is already
        // gone and Close finds nothing to close.
        if (!createdForWrite || !CloseAndDelete()) Close();
    }
    Unregister();
}

// The wide name is stored first because the narrow one is converted from it when the caller gave
// none.
void FileHandle::StoreNames(const char* name, const WChar* nameW) {
    CopyTruncated(wideName_, nameW ? nameW : u"", kPathBuffer);
    if (name != nullptr && *name != 0)
        CopyTruncated(narrowName_, name, kPathBuffer);
    else
        WideToAnsi(wideName_, narrowName_, kPathBuffer);
}

void FileHandle::Register() {
    // An object opened again may still hold its slot; a second one would outlive Unregister, which
    // clears a single slot.
    for (FileHandle* slot : gRegistry)
        if (slot == this) return;
    for (FileHandle*& slot : gRegistry) {
        if (slot == nullptr) {
            slot = this;
            return;
        }
    }
    // All slots taken: the file works but a fatal stop will not close it.
}

void FileHandle::Unregister() {
    for (FileHandle*& slot : gRegistry) {
        if (slot == this) {
            slot = nullptr;
            return;
        }
    }
}

namespace {
// The narrow name the system gets when the caller gave only the wide one.
const char* NarrowFor(const char* name, const WChar* nameW, char* buffer) {
    if (name != nullptr && *name != 0) return name;
    buffer[0] = 0;
    if (nameW != nullptr) WideToAnsi(nameW, buffer, kPathBuffer);
    return buffer;
}
}  // namespace

bool FileHandle::Open(const char* name, const WChar* nameW, bool update, bool shared) {
    createdForWrite = false;
    char converted[kPathBuffer];
    Handle h = native::OpenExisting(NarrowFor(name, nameW, converted), nameW, update,
                                    shareWrite || shared);
    if (h == kNoHandle) return false;
    handle_ = h;
    StoreNames(name, nameW);
    Register();
    return true;
}

bool FileHandle::OpenOrReport(const char* name, const WChar* nameW) {
    if (Open(name, nameW)) return true;
    Failures().OpenFailed(name);
    return false;
}

// The bytes are not copied: data must stay valid until the file is closed.
void FileHandle::OpenMemory(const void* data, size_t size, const char* name) {
    createdForWrite = false;
    handle_ = kMemoryHandle;
    memory_ = static_cast<const uint8_t*>(data);
    memorySize_ = static_cast<int64_t>(size);
    memoryPosition_ = 0;
    StoreNames(name, nullptr);
    Register();
}

void FileHandle::KeepFolderOf(const char* name, const FolderChain* chain) {
    native::DropFolder(folder_);
    folder_ = kNoHandle;
    if (kUnixFolders && chain != nullptr && handle_ != kNoHandle)
        folder_ = native::KeepFolder(chain->FolderFor(name));
}

bool FileHandle::Create(const char* name, const WChar* nameW, const FolderChain* chain) {
    char converted[kPathBuffer];
    const char* narrow = NarrowFor(name, nameW, converted);
    handle_ = native::CreateAlways(narrow, nameW,
                                   chain != nullptr ? chain->FolderFor(narrow) : kNoHandle);
    createdForWrite = true;
    StoreNames(name, nameW);
    KeepFolderOf(narrow, chain);
    if (handle_ != kNoHandle) Register();
    return handle_ != kNoHandle;
}

bool FileHandle::CreateNew(const char* name, const WChar* nameW, const FolderChain* chain) {
    char converted[kPathBuffer];
    const char* narrow = NarrowFor(name, nameW, converted);
    Handle h =
        native::CreateNew(narrow, nameW, chain != nullptr ? chain->FolderFor(narrow) : kNoHandle);
    if (h == kNoHandle) return false;
    handle_ = h;
    createdForWrite = true;
    madeNew_ = true;
    StoreNames(name, nameW);
    KeepFolderOf(narrow, chain);
    Register();
    return true;
}

bool FileHandle::CreateOrReport(const char* name, const WChar* nameW) {
    if (Create(name, nameW)) return true;
    Failures().CreateFailed(name);
    return false;
}

int32_t FileHandle::Read(void* buffer, int32_t size) {
    int32_t got = ReadOnce(buffer, size);
    if (got == -1 && reportErrors) Failures().ReadFailed(narrowName_);
    return got;
}

// Returns the count read, 0 at the end, or -1 on failure without reporting it. In memory, a
// position past the end makes left negative, which also reads as 0.
int32_t FileHandle::ReadOnce(void* buffer, int32_t size) {
    if (handle_ == kMemoryHandle) {
        int64_t left = memorySize_ - memoryPosition_;
        int32_t got = left <= 0 ? 0 : left < size ? static_cast<int32_t>(left) : size;
        if (got > 0) std::memcpy(buffer, memory_ + memoryPosition_, static_cast<size_t>(got));
        memoryPosition_ += got;
        return got;
    }
    // The data pipe asks for nothing once a file's packed bytes are all read, once per
    // decoder refill; that answer needs no system call.
    if (size == 0) return 0;
    int32_t got = 0;
    if (native::ReadFile(handle_, buffer, size, &got)) return got;
    // The smaller read is tried only after the full one failed, so a device may return fewer bytes
    // than asked with more still to come.
    if (IsCharDeviceOrPipe() && size > kDeviceReadSize &&
        native::ReadFile(handle_, buffer, kDeviceReadSize, &got))
        return got;
    return -1;
}

// Gives 0 at the end of the file too, so the caller cannot tell that from a zero byte.
uint8_t FileHandle::ReadByte() {
    uint8_t byte = 0;
    Read(&byte, 1);
    return byte;
}

void FileHandle::Write(const void* buffer, int32_t size) {
    if (size == 0) return;
    for (;;) {
        int32_t written = 0;
        // With reportErrors off a failed write returns just like a successful one.
        if (native::WriteFile(handle_, buffer, size, &written) || !reportErrors) return;
        if (!Failures().RetryWrite(narrowName_)) Failures().WriteFailed(narrowName_);
        // The whole buffer goes again from where the failed call began.
        if (written > 0 && written < size) Seek(Tell() - written, SeekBegin);
    }
}

bool FileHandle::Seek(int64_t offset, SeekMethod method) {
    if (SeekOnce(offset, method)) return true;
    if (reportErrors) Failures().SeekFailed(narrowName_);
    return false;
}

bool FileHandle::SeekOnce(int64_t offset, SeekMethod method) {
    if (!IsOpen()) return true;
    // A negative relative offset is turned into an absolute one: -20 from the end of a 100-byte
    // file becomes 80 from the start. CurrentLength seeks with offset 0, which skips this branch,
    // so the two do not call each other endlessly.
    if (offset < 0 && method != SeekBegin) {
        offset += method == SeekCurrent ? Tell() : CurrentLength();
        method = SeekBegin;
    }
    if (handle_ == kMemoryHandle) {
        int64_t base = method == SeekBegin     ? 0
                       : method == SeekCurrent ? memoryPosition_
                                               : memorySize_;
        // As on a file: anywhere from the start on, also past the end, where reads give 0.
        if (offset < -base) return false;
        memoryPosition_ = base + offset;
        return true;
    }
    int64_t position;
    return native::SetPointer(handle_, offset, method, &position);
}

// Returns -1 on failure when errors are not reported.
int64_t FileHandle::Tell() {
    if (handle_ == kMemoryHandle) return memoryPosition_;
    int64_t position;
    if (native::SetPointer(handle_, 0, SeekCurrent, &position)) return position;
    if (reportErrors) Failures().SeekFailed(narrowName_);
    return -1;
}

int64_t FileHandle::CurrentLength() {
    FilePositionGuard guard(*this);
    Seek(0, SeekEnd);
    return Tell();
}

bool FileHandle::Truncate() {
    return native::SetEndOfFile(handle_);
}

// When the direct call fails, the file is sized by seeking to the wanted length, setting the end
// there and going back to the start. Call it before writing, as the position ends at 0 on this
// path. SeekOnce keeps a refused size from being reported as a seek failure.
void FileHandle::Preallocate(int64_t size) {
    if (native::SetSizeAtStart(handle_, size)) return;
    if (SeekOnce(size, SeekBegin)) {
        Truncate();
        Seek(0, SeekBegin);
    }
}

bool FileHandle::SetTimes(const TimeStamp* mtime, const TimeStamp* ctime, const TimeStamp* atime) {
    // These locals hold the converted values the pointers refer to, so they must live until the
    // call below. A missing or unset stamp is passed as null.
    FileTime m, c, a;
    const FileTime* pm = nullptr;
    const FileTime* pc = nullptr;
    const FileTime* pa = nullptr;
    if (mtime && mtime->IsSet()) pm = &(m = mtime->ToFileTime());
    if (ctime && ctime->IsSet()) pc = &(c = ctime->ToFileTime());
    if (atime && atime->IsSet()) pa = &(a = atime->ToFileTime());
    return native::SetFileTimes(handle_, pc, pa, pm);
}

bool FileHandle::SetAttributes(uint32_t attributes) {
    return native::SetAttributesByName(narrowName_, wideName_, attributes);
}

bool FileHandle::SetPermissionsOpen(uint32_t mode) {
    return IsOpen() && handle_ != kMemoryHandle && native::SetPermissionsOf(handle_, mode);
}

bool FileHandle::SetAttributesOpen(uint32_t attributes) {
    return IsOpen() && handle_ != kMemoryHandle && native::SetAttributesOf(handle_, attributes);
}

bool FileHandle::IsCharDeviceOrPipe() {
    // CreateNew succeeds only for a name nothing held, so the file cannot be a device or pipe and
    // the system call is saved.
    if (madeNew_) return false;
    return IsOpen() && handle_ != kMemoryHandle && native::IsCharOrPipe(handle_);
}

bool FileHandle::Close() {
    bool ok = true;
    if (IsOpen()) {
        ok = handle_ == kMemoryHandle || native::CloseHandle(handle_);
        memory_ = nullptr;
        // While closing everything, a failed close keeps its slot so the caller sees it.
        if (ok || gClosingAll == 0) Unregister();
        handle_ = kNoHandle;
    }
    native::DropFolder(folder_);
    folder_ = kNoHandle;
    madeNew_ = false;
    ++timesClosed_;
    if (!ok && reportErrors) Failures().CloseFailed(narrowName_);
    return ok;
}

bool FileHandle::CloseAndDelete() {
    if (!deleteIfUnfinished) return false;
    // Close lets the folder go: the deletion needs it still.
    Handle folder = folder_;
    folder_ = kNoHandle;
    if (IsOpen()) Close();
    bool deleted = native::DeleteByName(narrowName_, wideName_, folder);
    native::DropFolder(folder);
    return deleted;
}

bool CloseAllFiles() {
    bool allClosed = true;
    ++gClosingAll;
    for (FileHandle*& slot : gRegistry) {
        FileHandle* file = slot;
        if (file == nullptr) continue;
        // CloseFailed does not return, so reporting here would end the process at the first bad
        // file and leave the later slots unvisited.
        file->reportErrors = false;
        bool ok = file->createdForWrite ? file->CloseAndDelete() : file->Close();
        if (ok)
            slot = nullptr;
        else
            allClosed = false;
    }
    --gClosingAll;
    return allClosed;
}
