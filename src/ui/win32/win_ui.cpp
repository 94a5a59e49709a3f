#include "ui/win32/win_ui.h"

#include <windows.h>

#include "platform/strings.h"
#include "platform/system.h"
#include "run/install_session.h"
#include "shell/actions.h"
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

// Only the bitmap is deleted: LoadIconA returns a shared icon, which the system keeps itself.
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

bool WinUi::AskDestination(char* folder, size_t, bool) {
    // A message box has no field to edit: the question names the folder.
    char question[sizeof(text_) + kPathBuffer + 64];
    wsprintfA(question, "%s%sInstall into \"%s\"?", text_, text_[0] != 0 ? "\n\n" : "", folder);
    return PromptYesNo(question, caption_);
}
void WinUi::ShowText(const char* text) {
    CopyTruncated(text_, text, sizeof(text_));
}
bool WinUi::AskLicense(const char* text) {
    return MessageBoxA(Owner(), text, licenseCaption_, MB_YESNO | MB_ICONQUESTION) == IDYES;
}
void WinUi::SetCaption(void* window, const char* text) {
    CopyTruncated(window == &licenseWindow_ ? licenseCaption_ : caption_, text, sizeof(caption_));
}
void WinUi::SetDestinationText(const char* text) {
    CopyTruncated(destination_, text, sizeof(destination_));
}
void WinUi::AddDestinationChoice(const char*) {
    // Message boxes offer no list; the question names the box's text.
}
void WinUi::DestinationText(char* folder, size_t size) {
    CopyTruncated(folder, destination_, size);
}
void WinUi::FinishAfterStop() {
    InstallSession& session = Session();
    session.finished = true;
    session.installing = false;
    session.stoppedByError = true;
    if (session.tempMode) RemoveTempFolder();
}
void WinUi::AppendListLine(const char*, bool) {}
void WinUi::SetProgress(int) {}

// Handles at most one message and does not wait for one. Buttons pressed meanwhile run their
// handlers inside this call, in the middle of whatever the caller is doing, which is why those
// handlers check session.installing.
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
