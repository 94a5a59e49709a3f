// Every file the program reads or writes. Failures of reading, writing, positioning and
// closing become the program's standard reports and fatal stops; every open file is
// registered so that a fatal stop can close all of them and remove unfinished output.
#pragma once

#include "platform/time_stamp.h"

class FolderChain;

class FileHandle {
  public:
    FileHandle();
    virtual ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Names: the narrow name is always given; the wide form reaches the system on NT when
    // it is not empty.
    bool Open(const char* name, const WChar* nameW, bool update = false, bool shared = false);
    bool OpenOrReport(const char* name, const WChar* nameW);
    // A read-only input held in memory (an archive a test or a fuzzer made): reading and
    // positioning work as on a file; `name` stands for it in reports. The bytes must stay
    // until the handle is closed.
    void OpenMemory(const void* data, size_t size, const char* name);
    // With a chain, a name of the folder it holds is made there: a link in the place of a
    // folder is never passed through, and an unfinished file is deleted there too.
    bool Create(const char* name, const WChar* nameW, const FolderChain* chain = nullptr);
    // Creates the file only where nothing holds the name yet, in one call; false when the
    // name is taken, the file cannot be made, or the system has no such call (the caller
    // then looks the name up and uses Create).
    bool CreateNew(const char* name, const WChar* nameW, const FolderChain* chain = nullptr);
    // Made by CreateNew and still open.
    bool MadeNew() const { return madeNew_; }
    bool CreateOrReport(const char* name, const WChar* nameW);

    // Bytes read, 0 at the end of the file; a failure stops the run unless reportErrors is
    // off, when it gives -1.
    int32_t Read(void* buffer, int32_t size);
    int32_t ReadOnce(void* buffer, int32_t size);
    uint8_t ReadByte();
    void Write(const void* buffer, int32_t size);

    bool Seek(int64_t offset, SeekMethod method);
    bool SeekOnce(int64_t offset, SeekMethod method);
    int64_t Tell();
    int64_t CurrentLength();
    bool Truncate();
    // Sizes a file just created, whose position is at the start and stays there.
    void Preallocate(int64_t size);

    bool SetTimes(const TimeStamp* mtime, const TimeStamp* ctime, const TimeStamp* atime);
    bool SetAttributes(uint32_t attributes);
    // Through the open file, where the system allows it (false otherwise, and the caller
    // sets them by name): Unix permission bits (0777 mask) or the read-only attribute.
    bool SetPermissionsOpen(uint32_t mode);
    bool SetAttributesOpen(uint32_t attributes);
    bool IsCharDeviceOrPipe();

    bool Close();
    bool CloseAndDelete();

    bool IsOpen() const { return handle_ != kNoHandle; }
    const char* NarrowName() const { return narrowName_; }
    const WChar* WideName() const { return wideName_; }
    uint32_t TimesClosed() const { return timesClosed_; }

    bool createdForWrite = false;
    bool deleteIfUnfinished = true;
    bool reportErrors = true;
    bool shareWrite = false;

    using Handle = intptr_t;
    static constexpr Handle kNoHandle = -1;

  private:
    void StoreNames(const char* name, const WChar* nameW);
    void KeepFolderOf(const char* name, const FolderChain* chain);
    void Register();
    void Unregister();

    // What handle_ holds while the input is in memory.
    static constexpr Handle kMemoryHandle = -2;

    Handle handle_ = kNoHandle;
    const uint8_t* memory_ = nullptr;
    int64_t memorySize_ = 0;
    int64_t memoryPosition_ = 0;
    char narrowName_[kPathBuffer];
    WChar wideName_[kPathBuffer];
    uint32_t timesClosed_ = 0;
    // Made by CreateNew: a plain file, no device or pipe.
    bool madeNew_ = false;
    // The folder the file was made in, held for its deletion (kNoHandle: by name).
    Handle folder_ = kNoHandle;

    friend bool CloseAllFiles();
};

// Closes every registered file; unfinished created files are deleted. False when some
// file could not be closed.
bool CloseAllFiles();

// Puts the file back where it was, unless it was closed in the meantime.
class FilePositionGuard {
  public:
    explicit FilePositionGuard(FileHandle& file)
        : file_(file), position_(file.Tell()), timesClosed_(file.TimesClosed()) {}
    ~FilePositionGuard() {
        if (file_.TimesClosed() == timesClosed_) file_.Seek(position_, SeekBegin);
    }
    FilePositionGuard(const FilePositionGuard&) = delete;
    FilePositionGuard& operator=(const FilePositionGuard&) = delete;

  private:
    FileHandle& file_;
    int64_t position_;
    uint32_t timesClosed_;
};
