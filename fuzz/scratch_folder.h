// Where the targets that write files per input keep them: a memory file system when the
// machine has one, so that each input costs no disk writes (on a disk-backed /tmp the
// journal's writes took most of a run's time). The folder is removed at exit once the
// target has emptied it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

inline std::string ScratchFolder(const char* prefix) {
    std::string base = "/tmp";
    struct stat st;
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
        base = "/dev/shm";
    std::string folder = base + "/" + prefix + "-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) std::abort();
    static std::string made;
    made = folder;
    std::atexit([] { rmdir(made.c_str()); });
    return folder;
}
