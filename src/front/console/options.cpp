#include "front/console/options.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/version.h"

namespace {

void PrintUsage(const char* program) {
    printf(
        "Usage: %s [options] [/s] [switches for the setup program]\n"
        "\n"
        "Installs the files this installer carries and runs its setup script.\n"
        "\n"
        "  --target DIR   install into DIR (made if missing) without asking for a folder\n"
        "  --check        only check that this installer is intact: OK, or exit code 3\n"
        "                 when it is damaged; nothing is installed\n"
        "  --list         list the files (size, time of change, name); install nothing\n"
        "  --info         show the title, the number of files and their size, and whether\n"
        "                 there is a license, a Setup program, TempMode or encryption\n"
        "  --accept       take the license as accepted without asking (still printed)\n"
        "  --noexec       install the files but start no Presetup or Setup program\n"
        "  --quiet        print only errors and the last line\n"
        "  --password-file FILE\n"
        "                 the password of an encrypted installer: the file's first line;\n"
        "                 others must have no access to the file (chmod 600 FILE)\n"
        "  /s             silent: no questions, no text, no line per file; files install\n"
        "                 into the current folder, or where the script or --target says\n"
        "  --help, -h     this text\n"
        "  --version      the installer's version\n"
        "\n"
        "These options count only as the first arguments. Everything else is handed on to\n"
        "the programs the setup script starts.\n"
        "\n"
        "Exit codes: 0 installed; 1 warnings (a folder could not be used, nothing to\n"
        "extract); 2 a fatal error or a bad option; 3 damaged data or a wrong password;\n"
        "5 a file could not be written; 6 a file could not be opened; 8 out of memory;\n"
        "9 a file could not be created; 255 cancelled (Ctrl+C, a declined license, a\n"
        "question without a terminal).\n"
        "An installer that finds itself damaged installs nothing and ends with 3.\n",
        program);
}

// The value of `--name VALUE` or `--name=VALUE` at argv[*at], moving *at past a separate
// value; null when the argument is another one, or when the value is missing (`*missing`).
const char* OptionValue(const char* name, int argc, char** argv, int* at, bool* missing) {
    const char* arg = argv[*at];
    size_t n = strlen(name);
    *missing = false;
    if (strncmp(arg, name, n) != 0) return nullptr;
    if (arg[n] == '=') return arg + n + 1;
    if (arg[n] != 0) return nullptr;
    if (*at + 1 >= argc) {
        *missing = true;
        return nullptr;
    }
    return argv[++*at];
}

}  // namespace

int ParseConsoleOptions(int argc, char** argv, ConsoleOptions* options, int* first) {
    int at = 1;
    for (; at < argc; ++at) {
        const char* arg = argv[at];
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            PrintUsage(argv[0]);
            return 0;
        }
        if (strcmp(arg, "--version") == 0) {
            printf("zubsfx %s\n", ZUBSFX_VERSION);
            return 0;
        }
        struct Flag {
            const char* name;
            bool* set;
        } flags[] = {
            {"--check", &options->check},   {"--list", &options->list},     {"--info", &options->info},
            {"--accept", &options->accept}, {"--noexec", &options->noexec},
            {"--quiet", &options->quiet},
        };
        bool known = false;
        for (const Flag& flag : flags) {
            if (strcmp(arg, flag.name) == 0) {
                *flag.set = true;
                known = true;
            }
        }
        if (known) continue;
        bool missing = false;
        if (const char* folder = OptionValue("--target", argc, argv, &at, &missing)) {
            if (*folder == 0) {
                fprintf(stderr, "--target: the folder name is empty\n");
                return 2;
            }
            options->target = folder;
            continue;
        }
        if (missing) {
            fprintf(stderr, "--target needs a folder\n");
            return 2;
        }
        if (const char* file = OptionValue("--password-file", argc, argv, &at, &missing)) {
            options->passwordFile = file;
            continue;
        }
        if (missing) {
            fprintf(stderr, "--password-file needs a file\n");
            return 2;
        }
        break;
    }
    *first = at;
    return -1;
}

bool ReadPasswordFile(const char* path, char* out, size_t size) {
    int fd = open(path, O_RDONLY | O_NOCTTY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
        fprintf(stderr, "--password-file: cannot read %s: %s\n", path, strerror(errno));
        if (fd >= 0) close(fd);
        return false;
    }
    // A password others can read is no secret, and one others can change is not the user's.
    if ((info.st_mode & 077) != 0) {
        fprintf(stderr,
                "--password-file: permissions %04o for %s are too open; others must have no "
                "access to it (chmod 600 %s)\n",
                static_cast<unsigned>(info.st_mode & 07777), path, path);
        close(fd);
        return false;
    }
    size_t used = 0;
    bool whole = false;
    bool failed = false;
    for (;;) {
        char c;
        ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            failed = got < 0;
            whole = !failed;
            break;
        }
        if (c == '\n') {
            whole = true;
            break;
        }
        if (used + 1 >= size) break;
        out[used++] = c;
    }
    int error = errno;
    close(fd);
    if (used > 0 && out[used - 1] == '\r') --used;
    out[used] = 0;
    if (!whole) {
        memset(out, 0, size);
        if (failed)
            fprintf(stderr, "--password-file: cannot read %s: %s\n", path, strerror(error));
        else
            fprintf(stderr, "--password-file: the first line of %s is too long for a password\n",
                    path);
        return false;
    }
    return true;
}
