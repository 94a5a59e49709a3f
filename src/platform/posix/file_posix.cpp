#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/native_file.h"
#include "platform/posix/posix_util.h"

namespace native {

namespace {
int Fd(Handle h) {
    return static_cast<int>(h);
}
}  // namespace

Handle OpenExisting(const char* name, const WChar*, bool write, bool) {
    int fd = open(name, (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return kNoHandle;
    struct stat st;
    // Folders are not files here, as on Windows.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return kNoHandle;
    }
    return fd;
}

Handle CreateAlways(const char* name, const WChar*) {
    if (HasControlCharacter(name)) {
        errno = EINVAL;
        return kNoHandle;
    }
    int fd = open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    // A symbolic link is replaced, never written through: its target may be anywhere.
    if (fd < 0 && errno == ELOOP && unlink(name) == 0)
        fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    return fd < 0 ? kNoHandle : fd;
}

bool ReadFile(Handle h, void* buffer, int32_t size, int32_t* done) {
    *done = 0;
    if (h == kNoHandle || size < 0) {
        errno = EBADF;
        return false;
    }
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
    int whence = method == SeekBegin ? SEEK_SET : method == SeekCurrent ? SEEK_CUR : SEEK_END;
    off_t r = lseek(Fd(h), static_cast<off_t>(offset), whence);
    if (r < 0) return false;
    *position = r;
    return true;
}

bool SetEndOfFile(Handle h) {
    off_t pos = lseek(Fd(h), 0, SEEK_CUR);
    return pos >= 0 && ftruncate(Fd(h), pos) == 0;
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
    return close(Fd(h)) == 0;
}

bool DeleteByName(const char* name, const WChar*) {
    struct stat st;
    if (lstat(name, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return unlink(name) == 0;
}

bool SetAttributesByName(const char* name, const WChar*, uint32_t attributes) {
    return ApplyAttributes(name, attributes);
}

}  // namespace native
