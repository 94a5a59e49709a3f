#include "front/win32/win_ui.h"

#include <windows.h>
// The control headers need the definitions of windows.h first.
#include <commctrl.h>
#include <richedit.h>

#include <cstring>

#include "front/win32/dialog_translation.h"
#include "front/win32/html_view.h"
#include "front/win32/prompt_dialogs.h"
#include "front/win32/system_modules.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "run/error_reporter.h"
#include "run/install_session.h"
#include "run/messages.h"
#include "run/report.h"
#include "shell/actions.h"
#include "shell/install_command.h"
#include "shell/installation.h"

namespace {

constexpr int kDestinationBox = 101;
constexpr int kBrowseButton = 102;
constexpr int kTextArea = 103;
constexpr int kProgressBar = 104;
constexpr int kMainPicture = 105;
constexpr int kLicenseText = 101;
constexpr int kLicensePicture = 102;

constexpr DWORD kPumpIntervalMs = 5;

HMODULE gRichEdit1 = nullptr;
HMODULE gRichEdit2 = nullptr;
// The text area is the rich-edit control (false: the template's plain one).
bool gRichText = false;

HWND MainWindow() {
    return static_cast<HWND>(Session().mainWindow);
}

HINSTANCE Instance() {
    return GetModuleHandleA(nullptr);
}

// Plain lines wait here and go into the list a batch at a time, when the window is next
// pumped while it shows, or when it is about to show: a re-layout per file costs more than
// the file. Error lines go in at once, after the lines before them.
char gPendingLines[16384];
size_t gPendingLength = 0;
// The last percentage the bar was given, and when messages were last pumped.
int gShownPercent = -1;
DWORD gLastPump = 0;

// The dialog whose text area is done: rich, or plain for good.
HWND gTextAreaOf = nullptr;
void ReplaceTextArea(HWND dialog);

void FlushListLines() {
    HWND dialog = MainWindow();
    if (gPendingLength == 0 || dialog == nullptr) return;
    // A hidden window's lines wait for its text area, which is made when the window shows
    // or its first error line comes.
    if (gTextAreaOf != dialog && !IsWindowVisible(dialog)) return;
    ReplaceTextArea(dialog);
    HWND list = GetDlgItem(dialog, kTextArea);
    if (list == nullptr) return;
    gPendingLines[gPendingLength] = 0;
    gPendingLength = 0;
    SendMessageA(list, EM_SETSEL, 100000000, 100000000);
    if (gRichText) {
        CHARFORMATA format = {};
        format.cbSize = sizeof(format);
        format.dwMask = CFM_BOLD;
        SendMessageA(list, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    }
    SendMessageA(list, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(gPendingLines));
}

// A hidden window keeps only the latest half of its waiting lines: laid out, the lines of a
// large installation nobody sees would take more memory than all the rest of the run. Error
// lines are never dropped.
void KeepLatestLines() {
    char* cut = gPendingLines + gPendingLength / 2;
    while (*cut++ != '\n') {
    }
    gPendingLength -= static_cast<size_t>(cut - gPendingLines);
    std::memmove(gPendingLines, cut, gPendingLength);
}

// The button that now reads Close takes the focus, so that Enter closes the dialog.
void FocusCloseButton(HWND dialog) {
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDOK)), TRUE);
}

// The text areas of the main and the license dialog.
HtmlTextView gMainView;
HtmlTextView gLicenseView;

// The plain text control becomes a rich-edit one in the same place, so that error lines
// can be emphasised and long lists fit. A hidden window does so only when it shows or gets
// its first error line: the rich-edit libraries bring the COM ones with them, megabytes a
// silent installation would hold for nothing. The plain control never holds a line.
void ReplaceTextArea(HWND dialog) {
    if (gTextAreaOf == dialog) return;
    gTextAreaOf = dialog;
    // Either may be missing; the text area then stays a plain control.
    if (gRichEdit1 == nullptr && gRichEdit2 == nullptr) {
        gRichEdit1 = LoadSystemModule("riched32.dll");
        gRichEdit2 = LoadSystemModule("riched20.dll");
    }
    HWND plain = GetDlgItem(dialog, kTextArea);
    if (plain == nullptr) return;
    RECT rect;
    GetWindowRect(plain, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE |
                  ES_AUTOVSCROLL | ES_READONLY;
    HWND rich = CreateWindowExA(0, "RichEdit", "", style, rect.left, rect.top,
                                rect.right - rect.left + 1, rect.bottom - rect.top + 1, dialog,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextArea)),
                                Instance(), nullptr);
    if (rich == nullptr) return;
    // Right after the plain control, so that the tab order stays.
    SetWindowPos(rich, plain, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    DestroyWindow(plain);
    SendMessageA(rich, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), 0);
    SendMessageA(rich, EM_EXLIMITTEXT, 0, 4194304);
    gRichText = true;
}

// The edit field of the destination box gets the file system's auto-completion when the
// shell library offers it.
void EnableAutoComplete(HWND dialog) {
    using AutoCompleteFn = HRESULT(WINAPI*)(HWND, DWORD);
    static bool looked = false;
    static AutoCompleteFn autoComplete = nullptr;
    if (WinNtVersion() < 5) return;
    if (!looked) {
        looked = true;
        HMODULE shell = GetModuleHandleA("shlwapi.dll");
        if (shell != nullptr)
            autoComplete = reinterpret_cast<AutoCompleteFn>(
                reinterpret_cast<void*>(GetProcAddress(shell, "SHAutoComplete")));
    }
    if (autoComplete == nullptr) return;
    HWND box = GetDlgItem(dialog, kDestinationBox);
    char className[16];
    GetClassNameA(box, className, sizeof(className));
    HWND edit =
        lstrcmpiA(className, "EDIT") == 0 ? box : FindWindowExA(box, nullptr, "EDIT", nullptr);
    if (edit != nullptr) autoComplete(edit, 0x00000001 /* SHACF_FILESYS_ONLY */);
}

INT_PTR CALLBACK LicenseProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    TranslateDialogHook(dialog, message, "LICENSEDLG");
    InstallSession& session = Session();
    switch (message) {
        case WM_INITDIALOG: {
            if (session.bitmap != nullptr)
                SendDlgItemMessageA(dialog, kLicensePicture, STM_SETIMAGE, IMAGE_BITMAP,
                                    reinterpret_cast<LPARAM>(session.bitmap));
            char* license = TakeLicenseText(dialog);
            if (license == nullptr) {
                // No license in the script: nothing to accept.
                EndDialog(dialog, 1);
                return TRUE;
            }
            HWND text = GetDlgItem(dialog, kLicenseText);
            ShowText(gLicenseView, Instance(), text, license);
            Release(license);
            // The system would select all of a plain text it gives the focus to: the caret
            // goes to the start instead, nothing selected.
            if ((GetWindowLongA(text, GWL_STYLE) & WS_VISIBLE) == 0) return TRUE;
            SetFocus(text);
            SendMessageA(text, EM_SETSEL, 0, 0);
            return FALSE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) EndDialog(dialog, 1);
            if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 0);
            return TRUE;
    }
    return FALSE;
}

bool InitMainDialog(HWND dialog, WinUi& ui) {
    InstallSession& session = Session();
    session.mainWindow = dialog;
    if (session.icon != nullptr)
        SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(session.icon));
    if (session.bitmap != nullptr)
        SendDlgItemMessageA(dialog, kMainPicture, STM_SETIMAGE, IMAGE_BITMAP,
                            reinterpret_cast<LPARAM>(session.bitmap));
    // A hidden window (/s) has no use for the text area's rich-edit control.
    if (session.silentMode != 1) ReplaceTextArea(dialog);
    EnableAutoComplete(dialog);
    switch (PrepareInstall(ui)) {
        case InstallClosed:
            EndDialog(dialog, 1);
            break;
        case InstallWaits:
            break;
        case InstallHidden:
            SendMessageA(dialog, WM_COMMAND, IDOK, 0);
            break;
        case InstallShown:
            // The dialog manager shows a dialog only once its queue first runs empty, which
            // the installation's own message pumping never lets happen: show it now, or the
            // whole installation would run with no window but its prompts.
            ShowWindow(dialog, SW_SHOWNORMAL);
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
            break;
    }
    return TRUE;
}

void OnInstall(HWND dialog) {
    InstallSession& session = Session();
    char folder[kPathBuffer];
    GetDlgItemTextA(dialog, kDestinationBox, folder, kPathBuffer);
    if (session.finished) {
        if (session.stoppedByError) session.cancelState = 2;
        EndDialog(dialog, 1);
        return;
    }
    // A command that reaches the dialog while the installation pumps its messages must
    // not start it a second time.
    if (session.installing) return;
    HWND text = GetDlgItem(dialog, kTextArea);
    if (session.errorLines == 0) {
        SendMessageA(text, EM_SETSEL, 0, -1);
        SendMessageA(text, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    }
    // A hidden window gets the focus where it shows; given now it would only wake the input
    // method, which loads the COM libraries.
    if (session.silentMode != 1) SetFocus(text);

    EnableControl(dialog, kBrowseButton, false);
    EnableControl(dialog, kDestinationBox, false);
    EnableControl(dialog, IDOK, false);
    bool ran = RunInstallCommand(session, folder);
    FlushListLines();
    EnableControl(dialog, IDOK, true);
    if (session.finished) {
        SetDlgItemTextA(dialog, IDOK, GetMessageText(MsgClose));
        FocusCloseButton(dialog);
    }
    if (!ran) {
        EndDialog(dialog, 0);
        return;
    }
    if (!session.finished) EndDialog(dialog, 1);
}

void OnCancel(HWND dialog) {
    InstallSession& session = Session();
    if (session.installing) session.cancelState = 1;
    if (!session.installing || session.errorLines == 0) {
        session.cancelState = 2;
        EndDialog(dialog, 0);
    }
}

INT_PTR CALLBACK MainProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    TranslateDialogHook(dialog, message, "STARTDLG");
    switch (message) {
        case WM_INITDIALOG:
            return InitMainDialog(dialog, *reinterpret_cast<WinUi*>(lParam));
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                    OnInstall(dialog);
                    return TRUE;
                case IDCANCEL:
                    OnCancel(dialog);
                    return TRUE;
                case kBrowseButton: {
                    if (Session().installing) return TRUE;
                    char folder[MAX_PATH + 1];
                    if (BrowseForFolder(GetMessageText(MsgSelectDestination), folder,
                                        sizeof(folder)))
                        SetDlgItemTextA(dialog, kDestinationBox, folder);
                    return TRUE;
                }
            }
            break;
    }
    return FALSE;
}

}  // namespace

void EnableControl(void* window, int id, bool on) {
    EnableWindow(GetDlgItem(static_cast<HWND>(window), id), on ? TRUE : FALSE);
}

void WinUi::LoadUiModules() {
    HMODULE controls = LoadSystemModule("comctl32.dll");
    if (controls == nullptr) return;
    using InitFn = void(WINAPI*)();
    using InitExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    auto init = reinterpret_cast<InitFn>(
        reinterpret_cast<void*>(GetProcAddress(controls, "InitCommonControls")));
    if (init != nullptr) init();
    auto initEx = reinterpret_cast<InitExFn>(
        reinterpret_cast<void*>(GetProcAddress(controls, "InitCommonControlsEx")));
    if (initEx != nullptr) {
        INITCOMMONCONTROLSEX classes = {8, 0x7FF};
        initEx(&classes);
    }
    // The registered classes stay; the module is still held by the loader for them.
    FreeLibrary(controls);
}

void WinUi::UnloadUiModules() {
    ReleaseView(gLicenseView);
    ReleaseView(gMainView);
    if (gRichEdit1 != nullptr) FreeLibrary(gRichEdit1);
    if (gRichEdit2 != nullptr) FreeLibrary(gRichEdit2);
    gRichEdit1 = gRichEdit2 = nullptr;
}

void WinUi::LoadImages() {
    InstallSession& session = Session();
    session.icon = LoadIconA(Instance(), MAKEINTRESOURCEA(100));
    session.bitmap = LoadBitmapA(Instance(), MAKEINTRESOURCEA(101));
}

void WinUi::ReleaseImages() {
    InstallSession& session = Session();
    if (session.bitmap != nullptr) DeleteObject(static_cast<HGDIOBJ>(session.bitmap));
    session.bitmap = nullptr;
}

void WinUi::RunMainDialog() {
    InstallSession& session = Session();
    gMainView = HtmlTextView{};
    gLicenseView = HtmlTextView{};
    gPendingLength = 0;
    gShownPercent = -1;
    session.mainView = &gMainView;
    session.licenseView = &gLicenseView;
    if (DialogBoxParamA(Instance(), "STARTDLG", nullptr, MainProc,
                        reinterpret_cast<LPARAM>(this)) == -1 &&
        Session().mainWindow == nullptr)
        RunWithoutWindows();
    session.mainView = nullptr;
    session.licenseView = nullptr;
}

void WinUi::RunWithoutWindows() {
    headless_ = true;
    RunInstallSequence(*this);
}

void WinUi::ShowText(const char* text) {
    if (HWND dialog = MainWindow())
        ::ShowText(gMainView, Instance(), GetDlgItem(dialog, kTextArea), text);
}

bool WinUi::AskLicense() {
    if (!headless_)
        return DialogBoxParamA(Instance(), "LICENSEDLG", MainWindow(), LicenseProc, 0) != 0;
    // Nobody can accept a license without the dialog.
    char* license = TakeLicenseText(nullptr);
    bool none = license == nullptr;
    Release(license);
    return none;
}

void WinUi::LockDestination(bool browse) {
    EnableControl(MainWindow(), kDestinationBox, false);
    if (browse) EnableControl(MainWindow(), kBrowseButton, false);
}

bool WinUi::InstallFolder(char* folder, size_t size, bool ask) {
    // Only the dialog asks; without it nobody can press Install, so only a silent run
    // installs.
    CopyTruncated(folder, destination_, size);
    return !ask;
}

void WinUi::SetCaption(void* window, const char* text) {
    if (window != nullptr) SetWindowTextA(static_cast<HWND>(window), text);
}

void WinUi::SetDestinationText(const char* text) {
    CopyTruncated(destination_, text, sizeof(destination_));
    if (HWND dialog = MainWindow()) SetDlgItemTextA(dialog, kDestinationBox, text);
}

void WinUi::AddDestinationChoice(const char* text) {
    if (HWND dialog = MainWindow())
        SendDlgItemMessageA(dialog, kDestinationBox, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(text));
}

void WinUi::FinishAfterStop() {
    InstallSession& session = Session();
    session.finished = true;
    HWND dialog = MainWindow();
    if (dialog != nullptr) SetDlgItemTextA(dialog, IDOK, GetMessageText(MsgClose));
    session.installing = false;
    session.stoppedByError = true;
    if (dialog != nullptr) ReplaceTextArea(dialog);
    FlushListLines();
    if (dialog != nullptr) {
        EnableControl(dialog, IDOK, true);
        ShowWindow(dialog, SW_SHOWNORMAL);
        FocusCloseButton(dialog);
        if (session.scriptLength == 0 && !session.listActive)
            SendMessageA(dialog, WM_COMMAND, IDOK, 0);
        // Sleeps between messages instead of spinning while the user reads the list.
        while (session.cancelState != 2) {
            WaitMessage();
            gLastPump = GetTickCount() - kPumpIntervalMs;
            PumpMessage();
        }
    }
    if (session.tempMode) RemoveTempFolder();
}

void WinUi::AppendListLine(const char* text, bool emphasised) {
    InstallSession& session = Session();
    HWND dialog = MainWindow();
    if (dialog == nullptr) return;
    HWND list = GetDlgItem(dialog, kTextArea);
    if (list == nullptr) return;
    if (!session.listActive) {
        // The message list takes the place of the page.
        CloseView(gMainView);
        ShowWindow(list, SW_SHOW);
        SetWindowTextA(list, "");
    }
    size_t length = StrLen(text);
    if (!emphasised && gPendingLength + length + 3 > sizeof(gPendingLines)) {
        if (IsWindowVisible(dialog))
            FlushListLines();
        else
            KeepLatestLines();
    }
    if (!emphasised && gPendingLength + length + 3 <= sizeof(gPendingLines)) {
        CopyString(gPendingLines + gPendingLength, text);
        CopyString(gPendingLines + gPendingLength + length, "\r\n");
        gPendingLength += length + 2;
        return;
    }
    ReplaceTextArea(dialog);
    FlushListLines();
    list = GetDlgItem(dialog, kTextArea);
    SendMessageA(list, EM_SETSEL, 100000000, 100000000);
    CHARFORMATA format = {};
    if (gRichText) {
        format.cbSize = sizeof(format);
        SendMessageA(list, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
        format.dwMask = CFM_BOLD;
        if (emphasised) {
            format.dwEffects = CFE_BOLD;
            format.crTextColor = RGB(0xA0, 0, 0);
            format.dwMask = CFM_BOLD | CFM_COLOR;
        }
        SendMessageA(list, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    }
    SendMessageA(list, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
    SendMessageA(list, EM_SETSEL, 100000000, 100000000);
    if (gRichText && emphasised) {
        format.dwEffects = CFE_AUTOCOLOR;
        SendMessageA(list, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    }
    SendMessageA(list, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

void WinUi::SetProgress(int percent) {
    HWND dialog = MainWindow();
    if (dialog == nullptr || percent == gShownPercent) return;
    gShownPercent = percent;
    SendDlgItemMessageA(dialog, kProgressBar, PBM_SETPOS, percent, 0);
}

void WinUi::PumpMessage() {
    // Every look at the queue is a round trip to the window system: one every few
    // milliseconds keeps the window as alive as one per block of data does, at a fraction
    // of the cost. The clock is cheap to read.
    DWORD now = GetTickCount();
    if (now - gLastPump < kPumpIntervalMs) return;
    gLastPump = now;
    HWND dialog = MainWindow();
    if (dialog != nullptr && IsWindowVisible(dialog)) FlushListLines();
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        GetMessageA(&msg, nullptr, 0, 0);
        // The dialog's keys work while the installation runs and after a stop: Esc is
        // Cancel, Enter the default button, Tab moves on.
        HWND dialog = MainWindow();
        if (dialog != nullptr && IsDialogMessageA(dialog, &msg)) return;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool WinUi::PromptRetry(const char* text, const char* caption) {
    if (headless_) return false;
    FlushListLines();
    return MessageBoxA(MainWindow(), text, caption, MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY;
}

bool WinUi::PromptYesNo(const char* text, const char* caption) {
    if (headless_) return false;
    FlushListLines();
    return MessageBoxA(MainWindow(), text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void WinUi::ShowMessage(const char* text, const char* caption) {
    if (headless_) return;
    FlushListLines();
    MessageBoxA(MainWindow(), text, caption, MB_OK | MB_ICONEXCLAMATION);
}
