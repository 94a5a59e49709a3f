#include <windows.h>

#include "shell/startup.h"
#include "ui/win32/win_ui.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    WinUi ui;
    SetUi(&ui);
    RunInstaller();
}
