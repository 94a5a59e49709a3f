#include "ui/win32/win_ui.h"

#include <windows.h>

#include "platform/system.h"
#include "run/install_session.h"
#include "shell/install_command.h"
#include "shell/installation.h"

namespace {
HWND Owner() {
    return static_cast<HWND>(Session().mainWindow);
}
}  // namespace

void WinUi::LoadImages() {
    InstallSession& session = Session();
    HINSTANCE instance = GetModuleHandleA(nullptr);
    session.icon = LoadIconA(instance, MAKEINTRESOURCEA(100));
    session.bitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(101));
}

void WinUi::ReleaseImages() {
    InstallSession& session = Session();
    if (session.bitmap != nullptr) DeleteObject(static_cast<HGDIOBJ>(session.bitmap));
    session.bitmap = nullptr;
}

// The main dialog window arrives with the dialog templates. Until then the silent mode
// that installs without showing the dialog works: into the current folder, with message
// boxes for the questions and the summary; lines are lost (still counted).
void WinUi::RunMainDialog() {
    AskAndInstall(*this);
}

bool WinUi::AskDestination(char* folder, size_t) {
    char question[kPathBuffer + 64];
    wsprintfA(question, "Install into \"%s\"?", folder);
    return PromptYesNo(question, "Setup");
}
void WinUi::FinishAfterStop() {
    InstallSession& session = Session();
    session.finished = true;
    session.installing = false;
    session.stoppedByError = true;
}
void WinUi::AppendListLine(const char*, bool) {}
void WinUi::SetProgress(int) {}

void WinUi::PumpMessage() {
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        GetMessageA(&msg, nullptr, 0, 0);
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool WinUi::PromptRetry(const char* text, const char* caption) {
    return MessageBoxA(Owner(), text, caption, MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY;
}

bool WinUi::PromptYesNo(const char* text, const char* caption) {
    return MessageBoxA(Owner(), text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void WinUi::ShowMessage(const char* text, const char* caption) {
    MessageBoxA(Owner(), text, caption, MB_OK | MB_ICONEXCLAMATION);
}

// The prompt dialogs come with their templates; without them every prompt is cancelled.
bool WinUi::PromptPassword(char*, size_t, const char*) {
    return false;
}
bool WinUi::PromptNextVolume(char*) {
    return false;
}
ReplaceChoice WinUi::PromptReplace(const char*, uint32_t, uint32_t) {
    return ReplaceCancel;
}
bool WinUi::PromptNewName(char*) {
    return false;
}
bool WinUi::BrowseForFolder(const char*, char*, size_t) {
    return false;
}
