#include <stdio.h>
#include <string.h>

#include "front/console/console_ui.h"
#include "platform/system.h"
#include "platform/version.h"
#include "shell/startup.h"

namespace {

void PrintUsage(const char* program) {
    printf(
        "Usage: %s [--target DIR] [/s] [switches for the setup program]\n"
        "       %s --check\n"
        "\n"
        "Installs the files this installer carries and runs its setup script.\n"
        "\n"
        "  --target DIR   install into DIR (made if missing) without asking for a folder\n"
        "  /s             silent: no questions, no text; files install into the current\n"
        "                 folder, or where the script or --target says\n"
        "  --check        only check that this installer is intact: OK, or exit code 3\n"
        "                 when it is damaged; nothing is installed\n"
        "  --help, -h     this text\n"
        "  --version      the installer's version\n"
        "\n"
        "These options count only as the first arguments. Everything else is handed on to\n"
        "the programs the setup script starts.\n"
        "\n"
        "Exit codes: 0 installed; 1 warnings (a folder could not be used, nothing to\n"
        "extract); 2 a fatal error; 3 damaged data; 5 a file could not be written;\n"
        "6 a file could not be opened; 8 out of memory; 9 a file could not be created;\n"
        "255 cancelled (Ctrl+C, a declined license, a question without a terminal).\n"
        "An installer that finds itself damaged installs nothing and ends with 3.\n",
        program, program);
}

}  // namespace

int main(int argc, char** argv) {
    ConsoleUi ui;
    // Options of the Linux installer itself, before anything the script's programs receive.
    int first = 1;
    for (; first < argc; ++first) {
        const char* arg = argv[first];
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            PrintUsage(argv[0]);
            return 0;
        }
        if (strcmp(arg, "--check") == 0) {
            SetUi(&ui);
            SelfCheckResult result = CheckInstallerOnly();
            if (result == SelfCheckDamaged) return 3;
            printf(result == SelfCheckIntact ? "OK\n"
                                             : "OK: this installer carries no record to check\n");
            return 0;
        }
        if (strcmp(arg, "--version") == 0) {
            printf("zubsfx %s\n", ZUBSFX_VERSION);
            return 0;
        }
        if (strcmp(arg, "--target") == 0 || strncmp(arg, "--target=", 9) == 0) {
            const char* folder = arg[8] == '=' ? arg + 9 : nullptr;
            if (folder == nullptr) {
                if (first + 1 >= argc) {
                    fprintf(stderr, "--target needs a folder\n");
                    return 2;
                }
                folder = argv[++first];
            }
            if (*folder == 0 || !ui.SetTarget(folder)) {
                fprintf(stderr, "--target: the folder name is empty or too long\n");
                return 2;
            }
            continue;
        }
        break;
    }
    // The program's own path stays first; the options taken above are gone.
    argv[first - 1] = argv[0];
    SetProcessArguments(argc - first + 1, argv + first - 1);
    SetUi(&ui);
    RunInstaller();
}
