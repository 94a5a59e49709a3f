// The installation services on Linux: settings and shortcuts as files under the XDG
// folders, programs started with posix_spawn or handed to xdg-open.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/install_ops.h"
#include "platform/paths.h"
#include "platform/strings.h"

extern char** environ;

namespace {

// An environment value that is set and not empty.
bool NonEmptyEnv(const char* name, std::string* out) {
    const char* value = getenv(name);
    if (value == nullptr || *value == 0) return false;
    *out = value;
    return true;
}

// Whether root may take a folder named by the environment: it, or the nearest part of it
// that exists, belongs to root and nobody else (beyond root's group) may write there. A sudo that
// keeps the user's HOME or XDG folders names the user's own; root's folders made there would be the
// user's no longer.
bool RootMayUse(const std::string& folder) {
    if (geteuid() != 0) return true;
    if (folder.empty() || folder[0] != '/') return false;
    std::string path = folder;
    for (;;) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0)
            return st.st_uid == 0 && (st.st_mode & S_IWOTH) == 0 &&
                   ((st.st_mode & S_IWGRP) == 0 || st.st_gid == 0);
        if (errno != ENOENT || path == "/") return false;
        size_t slash = path.find_last_of('/');
        path.erase(slash == 0 ? 1 : slash);
    }
}

// The home folder: HOME, or, for root when HOME is not root's to use, root's own home from
// the password database.
bool HomeFolder(std::string* out) {
    if (NonEmptyEnv("HOME", out) && RootMayUse(*out)) return true;
    if (geteuid() != 0) return false;
    const passwd* root = getpwuid(0);
    if (root == nullptr || root->pw_dir == nullptr || root->pw_dir[0] != '/') return false;
    *out = root->pw_dir;
    return true;
}

// An XDG base folder: the variable when it holds an absolute path (relative ones are
// ignored, as the XDG rules say) that the user may take, else the default under the home
// folder.
bool XdgFolder(const char* variable, const char* underHome, std::string* out) {
    std::string value;
    if (NonEmptyEnv(variable, &value) && value[0] == '/' && RootMayUse(value)) {
        *out = value;
        return true;
    }
    std::string home;
    if (!HomeFolder(&home)) return false;
    *out = home + "/" + underHome;
    return true;
}

// A path that does not fit is no path: the caller fails rather than act on a cut one.
bool CopyOut(const std::string& value, char* dest, int size) {
    if (size <= 0) return false;
    return CopyWhole(dest, value.c_str(), static_cast<size_t>(size));
}

// Creates every missing folder of `path` (private ones, as for settings).
void MakeFolders(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
    }
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(const std::string& path, std::string* data) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        data->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return ok;
}

// Replaces `path` by a file holding `data`: written beside it under a fresh name and
// renamed over it, so a reader sees either the old file or the whole new one.
bool ReplaceFile(const std::string& path, const std::string& data, mode_t mode) {
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) return false;
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, data) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(name.data(), path.c_str()) == 0;
    if (!ok) unlink(name.data());
    return ok;
}

std::string SavedPathsFile(bool* ok) {
    std::string config;
    *ok = XdgFolder("XDG_CONFIG_HOME", ".config", &config);
    return config + "/zubsfx/saved-paths";
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Parameter text into words: blanks separate them, double quotes group blanks into a
// word and are dropped.
std::vector<std::string> SplitParameters(const char* text) {
    std::vector<std::string> words;
    if (text == nullptr) return words;
    const char* p = text;
    for (;;) {
        while (IsBlank(*p)) ++p;
        if (*p == 0) break;
        std::string word;
        bool quoted = false;
        while (*p != 0 && (quoted || !IsBlank(*p))) {
            if (*p == '"')
                quoted = !quoted;
            else
                word += *p;
            ++p;
        }
        words.push_back(word);
    }
    return words;
}

// The executable a bare name stands for, searched along PATH like a shell would.
bool FindOnPath(const char* name, std::string* found) {
    std::string path;
    if (!NonEmptyEnv("PATH", &path)) return false;
    size_t start = 0;
    for (;;) {
        size_t end = path.find(':', start);
        std::string dir = path.substr(start, end == std::string::npos ? end : end - start);
        // An empty entry would mean the current folder, which is the destination here:
        // only folders named outright are searched.
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            struct stat st;
            if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                access(candidate.c_str(), X_OK) == 0) {
                *found = candidate;
                return true;
            }
        }
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

bool IsExecutableFile(const char* file) {
    struct stat st;
    return stat(file, &st) == 0 && S_ISREG(st.st_mode) && access(file, X_OK) == 0;
}

// Starts `argv[0]` with the given arguments. Handlers of the installer's own end with the
// exec; signals the user had ignored (as nohup does) stay ignored, and the child starts with
// nothing blocked whatever the installer blocked for itself.
bool Spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions, pid_t* pid) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return false;
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    int rc = posix_spawn(pid, argv[0], actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0;
}

void* PidToHandle(pid_t pid) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(pid));
}
pid_t HandleToPid(void* process) {
    return static_cast<pid_t>(reinterpret_cast<intptr_t>(process));
}

// Removes what `name` names inside the folder `dirFd`: a folder with its contents, or
// anything else (a symbolic link included) as the entry itself.
bool RemoveAt(int dirFd, const char* name) {
    struct stat st;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;
    int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // A folder archived read-only has lost its write permission; its contents can only go
    // once it is back.
    if ((st.st_mode & S_IRWXU) != S_IRWXU) fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return false;
    }
    bool ok = true;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        names.push_back(e->d_name);
    }
    // Removing while reading could make readdir skip entries; the names are read first.
    for (const std::string& n : names) ok = RemoveAt(dirfd(dir), n.c_str()) && ok;
    closedir(dir);
    return unlinkat(dirFd, name, AT_REMOVEDIR) == 0 && ok;
}

// Quotes one word for the Exec key of a desktop entry: in double quotes when it holds a
// reserved character, with '"', '`', '$' and '\' escaped inside them; '%' doubled since
// a single one starts a field code.
std::string ExecWord(const std::string& word) {
    static const char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";
    bool quote = word.empty() || word.find_first_of(kReserved) != std::string::npos;
    std::string out;
    if (quote) out += '"';
    for (char c : word) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    if (quote) out += '"';
    return out;
}

// A value of a desktop entry key: backslashes and line breaks escaped, so that a value
// can never start a key or group of its own.
std::string EntryValue(const std::string& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The desktop folder as the user's desktop settings name it.
bool DesktopFromXdgUserDir(std::string* out) {
    std::string tool;
    if (!FindOnPath("xdg-user-dir", &tool)) return false;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid;
    bool started = Spawn({tool, "DESKTOP"}, &actions, &pid);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string text;
    if (started) {
        char buf[1024];
        for (;;) {
            ssize_t n = read(pipeFds[0], buf, sizeof(buf));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
        }
    }
    close(pipeFds[0]);
    if (!started) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty() || text[0] != '/') return false;
    *out = text;
    return true;
}

}  // namespace

bool ReadProgramFilesFolder(char* dest, int size) {
    // Programs of the whole machine belong to root; a user installs under the home folder.
    if (geteuid() == 0) return CopyOut("/opt", dest, size);
    std::string home;
    if (!HomeFolder(&home)) return false;
    return CopyOut(home + "/.local/opt", dest, size);
}

bool ReadSavedPath(const char* valueName, char* dest, int size) {
    if (FindAnyOf(valueName, "\t\n") != nullptr) return false;
    bool ok;
    std::string file = SavedPathsFile(&ok);
    std::string data;
    if (!ok || !ReadAll(file, &data)) return false;
    size_t nameLength = StrLen(valueName);
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        if (end == std::string::npos) end = data.size();
        if (end - start > nameLength && data.compare(start, nameLength, valueName) == 0 &&
            data[start + nameLength] == '\t') {
            std::string folder = data.substr(start + nameLength + 1, end - start - nameLength - 1);
            // A folder that does not fit is not stored, rather than being cut to another one.
            if (size <= 0 || folder.size() >= static_cast<size_t>(size)) return false;
            return CopyOut(folder, dest, size);
        }
        start = end + 1;
    }
    return false;
}

bool WriteSavedPath(const char* valueName, const char* folder) {
    // One line per value, the name and folder divided by a tab: either of them holding a
    // tab or a line break would make lines the next read takes apart differently.
    if (FindAnyOf(valueName, "\t\n") != nullptr || FindAnyOf(folder, "\t\n") != nullptr)
        return false;
    bool ok;
    std::string file = SavedPathsFile(&ok);
    if (!ok) return false;
    MakeFolders(file.substr(0, file.rfind('/')));
    std::string old;
    ReadAll(file, &old);
    std::string line = std::string(valueName) + "\t" + folder + "\n";
    std::string prefix = std::string(valueName) + "\t";
    std::string data;
    bool replaced = false;
    size_t start = 0;
    while (start < old.size()) {
        size_t end = old.find('\n', start);
        if (end == std::string::npos) end = old.size();
        if (old.compare(start, prefix.size(), prefix) == 0) {
            if (!replaced) data += line;
            replaced = true;
        } else {
            data.append(old, start, end - start);
            data += '\n';
        }
        start = end + 1;
    }
    if (!replaced) data += line;
    return ReplaceFile(file, data, 0600);
}

bool TempFolderPath(char* dest, int size) {
    std::string folder;
    if (!NonEmptyEnv("TMPDIR", &folder)) folder = "/tmp";
    if (folder.back() != '/') folder += '/';
    return CopyOut(folder, dest, size);
}

bool MakePrivateFolder(const char* path) {
    // mkdir fails on anything of that name, a dangling link included, so nothing planted
    // there beforehand is ever taken over.
    if (mkdir(path, 0700) != 0) return false;
    // The mode must not depend on the umask the installer was started with.
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fchmod(fd, 0700) == 0;
    close(fd);
    return ok;
}

bool RemoveTree(const char* path) {
    return RemoveAt(AT_FDCWD, path);
}

bool DeleteAtRestart(const char*) {
    // A file in use can be removed here at once; nothing is ever left for a restart.
    return false;
}

bool FindProgram(const char* name, char* dest, int size) {
    std::string found;
    if (FindChar(name, '/') != nullptr || !FindOnPath(name, &found)) return false;
    if (found.size() >= static_cast<size_t>(size)) return false;
    return CopyOut(found, dest, size);
}

bool StartsAsProgram(const char* file) {
    std::string program;
    return IsExecutableFile(file) || (FindChar(file, '/') == nullptr &&
                                      !PathExists(file, nullptr) && FindOnPath(file, &program));
}

bool StartProgram(const StartRequest& request, void** process) {
    // There are no verbs and no system error boxes here: `verb` and `noErrorUi` change
    // nothing. The process is handed on as its id.
    *process = nullptr;
    const char* file = request.file;
    if (file == nullptr || *file == 0) return false;
    std::vector<std::string> args;
    std::string program;
    if (IsExecutableFile(file)) {
        program = file;
    } else if (FindChar(file, '/') == nullptr && !PathExists(file, nullptr) &&
               FindOnPath(file, &program)) {
        // A bare command name, found the way the shell would find it.
    } else {
        // A document: handed to the desktop's opener, when there is one. The opener takes
        // one name and no parameters, as a document's own program decides what to do.
        if (!PathExists(file, nullptr) && strstr(file, "://") == nullptr) return false;
        std::string opener;
        if (!FindOnPath("xdg-open", &opener)) return false;
        std::string target = file;
        // A name starting with "-" would read as an option of the opener.
        if (target[0] == '-') target = "./" + target;
        args = {opener, target};
    }
    if (args.empty()) {
        args.push_back(program);
        for (std::string& w : SplitParameters(request.parameters)) args.push_back(w);
        if (request.words != nullptr)
            for (const char* const* w = request.words; *w != nullptr; ++w) args.push_back(*w);
    }
    pid_t pid;
    if (!Spawn(args, nullptr, &pid)) return false;
    *process = PidToHandle(pid);
    return true;
}

void WaitForProgram(void* process, void*) {
    // A terminal has no window to hide; waiting for the end is all there is.
    if (process == nullptr) return;
    int status;
    while (waitpid(HandleToPid(process), &status, 0) < 0 && errno == EINTR) {
    }
}

void CloseProgram(void* process) {
    // Collects a program that has ended already; one still running is left to itself (the
    // system collects it once the installer has ended).
    if (process == nullptr) return;
    int status;
    waitpid(HandleToPid(process), &status, WNOHANG);
}

void PauseMilliseconds(uint32_t milliseconds) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(milliseconds / 1000);
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

bool ShellFolderPath(ShellFolder folder, char* dest, int size) {
    std::string path;
    switch (folder) {
        case ShellFolderPrograms:
        case ShellFolderStartMenu:
            if (!XdgFolder("XDG_DATA_HOME", ".local/share", &path)) return false;
            path += "/applications";
            break;
        case ShellFolderStartup:
            if (!XdgFolder("XDG_CONFIG_HOME", ".config", &path)) return false;
            path += "/autostart";
            break;
        default:
            // The helper reads HOME and XDG_CONFIG_HOME itself: its answer is taken only
            // where those may be used.
            if (!DesktopFromXdgUserDir(&path) || !RootMayUse(path)) {
                if (!HomeFolder(&path)) return false;
                path += "/Desktop";
            }
            break;
    }
    return CopyOut(path, dest, size);
}

const char* ShortcutExtension() {
    return ".desktop";
}

bool CreateShortcut(const char* target, const char* linkPath, const char* description,
                    const char* arguments, const char* icon, const char* name) {
    std::string exec = ExecWord(target);
    for (const std::string& w : SplitParameters(arguments)) {
        exec += ' ';
        exec += ExecWord(w);
    }
    std::string folder = target;
    size_t slash = folder.rfind('/');
    folder.erase(slash == std::string::npos ? 0 : slash == 0 ? 1 : slash);
    std::string shown = name != nullptr && *name != 0 ? name : NameStart(target);
    std::string entry = "[Desktop Entry]\nType=Application\n";
    auto add = [&entry](const char* key, const std::string& value) {
        entry += key;
        entry += '=';
        entry += EntryValue(value);
        entry += '\n';
    };
    add("Name", shown);
    add("Exec", exec);
    if (!folder.empty()) add("Path", folder);
    if (description != nullptr && *description != 0) add("Comment", description);
    if (icon != nullptr && *icon != 0) add("Icon", icon);
    // A link named as on Windows, "name.lnk" in any case, is "name.desktop" here rather
    // than "name.lnk.desktop".
    std::string file = linkPath;
    constexpr char kLinkEntry[] = ".lnk.desktop";
    size_t tail = sizeof(kLinkEntry) - 1;
    if (file.size() > tail && file[file.size() - tail - 1] != '/' &&
        EqualIgnoreCase(file.c_str() + file.size() - tail, kLinkEntry) == 0)
        file.erase(file.size() - tail, 4);
    // Desktop environments start launchers from the desktop only when they are executable.
    return ReplaceFile(file, entry, 0755);
}

void NotifyFolderChanged(const char*) {
    // Desktop environments watch their folders themselves; there is nobody to tell.
}
