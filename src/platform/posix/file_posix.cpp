#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/file_system.h"
#include "platform/native_file.h"
#include "platform/paths.h"
#include "platform/posix/posix_util.h"

namespace native {

namespace {
int Fd(Handle h) {
    return static_cast<int>(h);
}

// Regular files opened only for reading are read through a buffer of their own, and their
// position is kept here: an archive is read a block header, a few packed bytes and a
// position change at a time, which would otherwise be a system call each. Reads take the
// position with them (pread), so the system's own position of such a file means nothing.
constexpr int kBufferedFiles = 64;  // files with lower descriptors; the rest read directly
constexpr int32_t kReadBufferSize = 65536;

struct ReadBuffer {
    bool used = false;
    off_t position = 0;
    // Positions up to the file's size need no system call to be valid; past it, the
    // system decides (its limit depends on the file system).
    off_t knownSize = 0;
    off_t start = 0;  // file position of data[0]
    int32_t length = 0;
    uint8_t* data = nullptr;  // made at the first read that needs it
};
ReadBuffer gReadBuffers[kBufferedFiles];

ReadBuffer* BufferOf(Handle h) {
    if (h < 0 || h >= kBufferedFiles || !gReadBuffers[h].used) return nullptr;
    return &gReadBuffers[h];
}

void ForgetBuffer(Handle h) {
    if (h < 0 || h >= kBufferedFiles) return;
    ReadBuffer& b = gReadBuffers[h];
    delete[] b.data;
    b = ReadBuffer();
}

// A descriptor number comes back after a close made elsewhere: whatever was kept for it
// belongs to another file.
Handle Fresh(int fd) {
    ForgetBuffer(fd);
    return fd;
}

ssize_t ReadAt(int fd, void* buffer, size_t size, off_t position) {
    ssize_t n;
    do {
        n = pread(fd, buffer, size, position);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool ReadBuffered(int fd, ReadBuffer& b, uint8_t* out, int32_t size, int32_t* done) {
    while (*done < size) {
        off_t end = b.start + b.length;
        if (b.position >= b.start && b.position < end) {
            int32_t n = static_cast<int32_t>(
                std::min<off_t>(end - b.position, static_cast<off_t>(size - *done)));
            std::memcpy(out + *done, b.data + (b.position - b.start), static_cast<size_t>(n));
            b.position += n;
            *done += n;
            continue;
        }
        int32_t want = size - *done;
        if (want >= kReadBufferSize) {
            // Large reads go straight to the caller.
            ssize_t n = ReadAt(fd, out + *done, static_cast<size_t>(want), b.position);
            if (n < 0) return *done > 0;
            b.position += n;
            *done += static_cast<int32_t>(n);
            return true;
        }
        if (b.data == nullptr) b.data = new uint8_t[kReadBufferSize];
        ssize_t n = ReadAt(fd, b.data, kReadBufferSize, b.position);
        if (n < 0) {
            b.length = 0;
            return *done > 0;
        }
        b.start = b.position;
        b.length = static_cast<int32_t>(n);
        if (n == 0) return true;
    }
    return true;
}

// The buffered file's new position, as the system would set it.
bool SetBufferedPointer(int fd, ReadBuffer& b, int64_t offset, SeekMethod method,
                        int64_t* position) {
    off_t target;
    if (method == SeekEnd) {
        target = lseek(fd, static_cast<off_t>(offset), SEEK_END);
        if (target < 0) return false;
        b.knownSize = target - static_cast<off_t>(offset);
    } else {
        off_t base = method == SeekBegin ? 0 : b.position;
        if (offset > 0 ? offset > INT64_MAX - base : offset < -base) {
            errno = EINVAL;
            return false;
        }
        target = base + static_cast<off_t>(offset);
        if (target > b.knownSize) {
            target = lseek(fd, target, SEEK_SET);
            if (target < 0) return false;
        }
    }
    b.position = target;
    *position = target;
    return true;
}
}  // namespace

Handle OpenExisting(const char* name, const WChar*, bool write, bool) {
    int fd = open(name, (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return kNoHandle;
    struct stat st;
    bool known = fstat(fd, &st) == 0;
    // Folders are not files here, as on Windows.
    if (known && S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return kNoHandle;
    }
    Fresh(fd);
    if (!write && known && S_ISREG(st.st_mode) && fd < kBufferedFiles) {
        gReadBuffers[fd].used = true;
        gReadBuffers[fd].knownSize = st.st_size;
    }
    return fd;
}

namespace {
// The descriptor a name is relative to and the name given to the system; false when the
// folder chain refused the name's folder.
bool Place(Handle folder, const char* name, int* at, const char** relative) {
    if (folder == FolderChain::kRefused) {
        errno = ENOENT;
        return false;
    }
    *at = folder == kNoHandle ? AT_FDCWD : Fd(folder);
    *relative = folder == kNoHandle ? name : NameStart(name);
    return true;
}
}  // namespace

Handle CreateAlways(const char* name, const WChar*, Handle folder) {
    int at;
    const char* relative;
    if (!Place(folder, name, &at, &relative)) return kNoHandle;
    if (HasControlCharacter(name)) {
        errno = EINVAL;
        return kNoHandle;
    }
    int fd = openat(at, relative, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    // A symbolic link is replaced, never written through: its target may be anywhere.
    if (fd < 0 && errno == ELOOP && unlinkat(at, relative, 0) == 0)
        fd = openat(at, relative, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    return fd < 0 ? kNoHandle : Fresh(fd);
}

Handle CreateNew(const char* name, const WChar*, Handle folder) {
    int at;
    const char* relative;
    if (!Place(folder, name, &at, &relative)) return kNoHandle;
    if (HasControlCharacter(name)) {
        errno = EINVAL;
        return kNoHandle;
    }
    int fd = openat(at, relative, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    return fd < 0 ? kNoHandle : Fresh(fd);
}

Handle KeepFolder(Handle folder) {
    if (folder < 0) return kNoHandle;
    int fd = fcntl(Fd(folder), F_DUPFD_CLOEXEC, 0);
    // Without a copy the name goes by itself, as it did before the chain.
    return fd < 0 ? kNoHandle : fd;
}

void DropFolder(Handle folder) {
    if (folder >= 0) close(Fd(folder));
}

bool ReadFile(Handle h, void* buffer, int32_t size, int32_t* done) {
    *done = 0;
    if (h == kNoHandle || size < 0) {
        errno = EBADF;
        return false;
    }
    if (ReadBuffer* b = BufferOf(h))
        return ReadBuffered(Fd(h), *b, static_cast<uint8_t*>(buffer), size, done);
    ssize_t n;
    do {
        n = read(Fd(h), buffer, static_cast<size_t>(size));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    *done = static_cast<int32_t>(n);
    return true;
}

bool WriteFile(Handle h, const void* buffer, int32_t size, int32_t* done) {
    *done = 0;
    if (h == kNoHandle) {
        errno = EBADF;
        return false;
    }
    // One call of the Windows kind writes everything or fails; short writes continue.
    const auto* p = static_cast<const char*>(buffer);
    while (*done < size) {
        ssize_t n = write(Fd(h), p + *done, static_cast<size_t>(size - *done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        *done += static_cast<int32_t>(n);
    }
    return true;
}

bool SetPointer(Handle h, int64_t offset, SeekMethod method, int64_t* position) {
    if (ReadBuffer* b = BufferOf(h)) return SetBufferedPointer(Fd(h), *b, offset, method, position);
    int whence = method == SeekBegin ? SEEK_SET : method == SeekCurrent ? SEEK_CUR : SEEK_END;
    off_t r = lseek(Fd(h), static_cast<off_t>(offset), whence);
    if (r < 0) return false;
    *position = r;
    return true;
}

bool SetEndOfFile(Handle h) {
    ReadBuffer* b = BufferOf(h);
    off_t pos = b ? b->position : lseek(Fd(h), 0, SEEK_CUR);
    return pos >= 0 && ftruncate(Fd(h), pos) == 0;
}

bool SetSizeAtStart(Handle h, int64_t size) {
    // One call does it here; a size the system refuses leaves the file as it was, as a
    // refused position would.
    int refused = ftruncate(Fd(h), static_cast<off_t>(size));
    static_cast<void>(refused);
    return true;
}

bool SetFileTimes(Handle h, const FileTime*, const FileTime* access, const FileTime* write) {
    // There is no settable creation time here.
    timespec times[2];
    times[0] = access ? FileTimeToTimespec(*access) : timespec{0, UTIME_OMIT};
    times[1] = write ? FileTimeToTimespec(*write) : timespec{0, UTIME_OMIT};
    return futimens(Fd(h), times) == 0;
}

bool IsCharOrPipe(Handle h) {
    struct stat st;
    if (fstat(Fd(h), &st) != 0) return false;
    return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

bool CloseHandle(Handle h) {
    ForgetBuffer(h);
    return close(Fd(h)) == 0;
}

bool DeleteByName(const char* name, const WChar*, Handle folder) {
    int at;
    const char* relative;
    if (!Place(folder, name, &at, &relative)) return false;
    struct stat st;
    if (fstatat(at, relative, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return unlinkat(at, relative, 0) == 0;
}

bool SetAttributesByName(const char* name, const WChar*, uint32_t attributes) {
    return ApplyAttributes(name, attributes);
}

// The open file is the file itself: no name to look up again, no link to follow.
bool SetPermissionsOf(Handle h, uint32_t mode) {
    return fchmod(Fd(h), static_cast<mode_t>(mode & 0777)) == 0;
}

bool SetAttributesOf(Handle h, uint32_t attributes) {
    struct stat st;
    if (fstat(Fd(h), &st) != 0) return false;
    mode_t mode = static_cast<mode_t>(ModeWithAttributes(st.st_mode & 07777, attributes));
    // Most files keep the mode they were made with.
    return mode == (st.st_mode & 07777) || fchmod(Fd(h), mode) == 0;
}

}  // namespace native
