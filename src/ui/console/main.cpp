#include "platform/system.h"
#include "shell/startup.h"
#include "ui/console/console_ui.h"

int main(int argc, char** argv) {
    SetProcessArguments(argc, argv);
    ConsoleUi ui;
    SetUi(&ui);
    RunInstaller();
}
