#include <windows.h>

#include "front/win32/system_modules.h"
#include "front/win32/win_ui.h"
#include "shell/startup.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Before any library is loaded by name: a file planted beside the installer must never
    // be picked up.
    RestrictLibrarySearch();
    WinUi ui;
    SetUi(&ui);
    RunInstaller();
}
