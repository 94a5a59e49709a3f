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
    if (!ui.TakeOptions(options)) return 2;
    // The program's own path stays first; the options taken above are gone.
    argv[first - 1] = argv[0];
    SetProcessArguments(argc - first + 1, argv + first - 1);
    SetUi(&ui);
    RunInstaller();
}
