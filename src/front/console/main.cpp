#include <stdio.h>
#include <string.h>

#include "front/console/console_ui.h"
#include "front/console/options.h"
#include "platform/system.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
    ConsoleUi ui;
    // Options of the Linux installer itself, before anything the script's programs receive.
    ConsoleOptions options;
    int first = 1;
    int ended = ParseConsoleOptions(argc, argv, &options, &first);
    if (ended >= 0) return ended;
    if (options.check) {
        SetUi(&ui);
        SelfCheckResult result = CheckInstallerOnly();
        if (result == SelfCheckDamaged) return 3;
        printf(result == SelfCheckIntact ? "OK\n"
                                         : "OK: this installer carries no record to check\n");
        return 0;
    }
    if (!ui.TakeOptions(options)) return 2;
    // The program's own path stays first; the options taken above are gone.
    argv[first - 1] = argv[0];
    SetProcessArguments(argc - first + 1, argv + first - 1);
    SetUi(&ui);
    RunInstaller();
}
