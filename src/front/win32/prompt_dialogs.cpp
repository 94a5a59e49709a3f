// The prompts shown during an installation and the system's folder and file choosers.
#include "front/win32/prompt_dialogs.h"

#include <windows.h>
// The dialog and shell headers need the definitions of windows.h first.
#include <cderr.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include "front/win32/dialog_translation.h"
#include "front/win32/win_ui.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "run/install_session.h"
#include "run/messages.h"

namespace {

constexpr int kPasswordField = 101;
constexpr int kPasswordFileName = 102;
constexpr int kVolumeField = 101;
constexpr int kVolumeBrowse = 102;
constexpr int kRenameOld = 101;
constexpr int kRenameNew = 102;
// A new name holds at most 79 characters.
constexpr int kNewNameBuffer = 80;

HWND Owner() {
    return static_cast<HWND>(Session().mainWindow);
}

HINSTANCE Instance() {
    return GetModuleHandleA(nullptr);
}

struct PasswordRequest {
    char* out;
    size_t size;
    const char* fileName;
};

INT_PTR CALLBACK PasswordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    TranslateDialogHook(dialog, message, "GETPASSWORD1");
    auto* request = reinterpret_cast<PasswordRequest*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            request = reinterpret_cast<PasswordRequest*>(lParam);
            SetDlgItemTextA(dialog, kPasswordFileName, request->fileName);
            // The field takes no more than the password holds.
            SendDlgItemMessageA(dialog, kPasswordField, EM_LIMITTEXT, request->size - 1, 0);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                GetDlgItemTextA(dialog, kPasswordField, request->out,
                                static_cast<int>(request->size));
                // No copy of the secret stays in the window.
                SetDlgItemTextA(dialog, kPasswordField, "");
                EndDialog(dialog, 1);
            } else if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, 0);
            }
            return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK NextVolumeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    TranslateDialogHook(dialog, message, "ASKNEXTVOL");
    auto* name = reinterpret_cast<char*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            SendDlgItemMessageA(dialog, kVolumeField, EM_LIMITTEXT, kPathBuffer - 1, 0);
            SetDlgItemTextA(dialog, kVolumeField, reinterpret_cast<char*>(lParam));
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                    GetDlgItemTextA(dialog, kVolumeField, name, kPathBuffer);
                    EndDialog(dialog, 1);
                    break;
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    break;
                case kVolumeBrowse:
                    if (BrowseForVolume(dialog, GetMessageText(MsgNextVolume), name,
                                        NameStart(name)))
                        SetDlgItemTextA(dialog, kVolumeField, name);
                    break;
            }
            return TRUE;
    }
    return FALSE;
}

struct ReplaceRequest {
    const char* name;
    uint32_t newSize;
    uint32_t newDosTime;
};

// The dates and times the system writes hold up to 49 characters; a size up to 19.
constexpr int kDateBuffer = 50;
constexpr int kNumberBuffer = 20;
// A line of the replace prompt: "modified on" with a date and a time, or a size and
// "bytes"; a translation of either text is held to kReplaceLabelLimit, so all of it fits.
constexpr size_t kReplaceLine = kReplaceLabelLimit + 2 * kDateBuffer + 1;

// "modified on", the date and the time, as the user's locale writes them.
void FormatModified(const SYSTEMTIME& time, char* out, size_t size) {
    char date[kDateBuffer];
    char clock[kDateBuffer];
    if (GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, sizeof(date)) == 0)
        date[0] = 0;
    if (GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, sizeof(clock)) ==
        0)
        clock[0] = 0;
    FormatTextTruncated(out, size, "%s %s %s", GetMessageText(MsgModifiedOn), date, clock);
}

void FormatSize(uint32_t size, char* out, size_t outSize) {
    char number[kNumberBuffer];
    FormatNumber(size, number);
    FormatTextTruncated(out, outSize, "%s %s", number, GetMessageText(MsgBytes));
}

void FillReplaceDialog(HWND dialog, const ReplaceRequest& request) {
    char name[kPathBuffer];
    CopyTruncated(name, request.name, sizeof(name));
    SlashesToBackslashes(name, nullptr, 0);
    SetDlgItemTextA(dialog, 101, name);
    SHFILEINFOA info = {};
    if (SHGetFileInfoA(name, 0, &info, sizeof(info), SHGFI_ICON) != 0 && info.hIcon != nullptr)
        SendDlgItemMessageA(dialog, 102, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);

    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(name, &found);
    if (find == INVALID_HANDLE_VALUE) return;
    FindClose(find);
    char text[kReplaceLine];
    FILETIME local;
    SYSTEMTIME time;
    FileTimeToLocalFileTime(&found.ftLastWriteTime, &local);
    FileTimeToSystemTime(&local, &time);
    FormatModified(time, text, sizeof(text));
    SetDlgItemTextA(dialog, 106, text);
    bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!folder) {
        FormatSize(found.nFileSizeLow, text, sizeof(text));
        SetDlgItemTextA(dialog, 104, text);
    }
    if (info.hIcon != nullptr)
        SendDlgItemMessageA(dialog, 103, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);

    // An archived time is local time already.
    FILETIME newTime;
    DosDateTimeToFileTime(static_cast<WORD>(request.newDosTime >> 16),
                          static_cast<WORD>(request.newDosTime & 0xFFFF), &newTime);
    FileTimeToSystemTime(&newTime, &time);
    FormatModified(time, text, sizeof(text));
    SetDlgItemTextA(dialog, 107, text);
    if (!(folder && request.newSize == 0)) {
        FormatSize(request.newSize, text, sizeof(text));
        SetDlgItemTextA(dialog, 105, text);
    }
}

INT_PTR CALLBACK ReplaceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    TranslateDialogHook(dialog, message, "REPLACEFILEDLG");
    switch (message) {
        case WM_INITDIALOG:
            FillReplaceDialog(dialog, *reinterpret_cast<ReplaceRequest*>(lParam));
            return TRUE;
        case WM_COMMAND: {
            int result;
            switch (LOWORD(wParam)) {
                case 108:
                    result = ReplaceYes;
                    break;
                case 109:
                    result = ReplaceNo;
                    break;
                case 111:
                    result = ReplaceYesToAll;
                    break;
                case 110:
                    result = ReplaceRename;
                    break;
                case 113:
                case IDCANCEL:
                    result = ReplaceCancel;
                    break;
                case 112:
                    result = ReplaceNoToAll;
                    break;
                default:
                    return FALSE;
            }
            auto icon =
                reinterpret_cast<HICON>(SendDlgItemMessageA(dialog, 102, STM_GETICON, 0, 0));
            if (icon != nullptr) DestroyIcon(icon);
            EndDialog(dialog, result);
            return TRUE;
        }
    }
    return FALSE;
}

INT_PTR CALLBACK RenameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    TranslateDialogHook(dialog, message, "RENAMEDLG");
    auto* name = reinterpret_cast<char*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            SetDlgItemTextA(dialog, kRenameOld, reinterpret_cast<char*>(lParam));
            SendDlgItemMessageA(dialog, kRenameNew, EM_LIMITTEXT, kNewNameBuffer - 1, 0);
            SetDlgItemTextA(dialog, kRenameNew, reinterpret_cast<char*>(lParam));
            // The system would give the focus to the first field, the read-only old name:
            // the new name takes it, selected, ready to be typed over.
            SendMessageA(dialog, WM_NEXTDLGCTL,
                         reinterpret_cast<WPARAM>(GetDlgItem(dialog, kRenameNew)), TRUE);
            SendDlgItemMessageA(dialog, kRenameNew, EM_SETSEL, 0, -1);
            return FALSE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                GetDlgItemTextA(dialog, kRenameNew, name, kNewNameBuffer);
                EndDialog(dialog, 1);
            } else if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, 0);
            }
            return TRUE;
    }
    return FALSE;
}

}  // namespace

void FormatNumber(uint32_t value, char* out) {
    static char separator[2];
    static bool separatorRead = false;
    if (!separatorRead) {
        char thousand[8];
        if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thousand, sizeof(thousand)) > 0)
            separator[0] = thousand[0];
        separatorRead = true;
    }
    char digits[16];
    wsprintfA(digits, "%u", value);
    NUMBERFMTA format = {};
    format.Grouping = 3;
    format.lpDecimalSep = const_cast<char*>(".");
    format.lpThousandSep = separator;
    if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits, &format, out, 20) == 0)
        CopyString(out, digits);
}

bool BrowseForVolume(void* owner, const char* title, char* path, const char* pattern) {
    char filters[512];
    size_t used = 0;
    auto add = [&](const char* text) {
        size_t length = StrLen(text) + 1;
        if (used + length >= sizeof(filters)) return false;
        for (size_t i = 0; i < length; ++i) filters[used + i] = text[i];
        used += length;
        return true;
    };
    // A pattern too long for the list is left out; "All files" still finds the volume.
    if (pattern != nullptr && *pattern != 0) {
        size_t length = StrLen(pattern) + 1;
        const char* all = GetMessageText(MsgAllFiles);
        if (2 * length + StrLen(all) + 1 + 2 + 1 <= sizeof(filters)) {
            add(pattern);
            add(pattern);
        }
    }
    add(GetMessageText(MsgAllFiles));
    add("*");
    filters[used] = 0;

    char folder[kPathBuffer];
    OPENFILENAMEA request = {};
    request.lStructSize = sizeof(request);
    request.hwndOwner = static_cast<HWND>(owner);
    request.hInstance = Instance();
    request.lpstrFilter = filters;
    request.lpstrFile = path;
    request.nMaxFile = kPathBuffer;
    request.lpstrTitle = title;
    if (NameStart(path) == path && GetCurrentDirectoryA(sizeof(folder), folder) > 0)
        request.lpstrInitialDir = folder;
    request.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
    if (GetOpenFileNameA(&request)) return true;
    if (CommDlgExtendedError() != FNERR_INVALIDFILENAME) return false;
    path[0] = 0;
    return GetOpenFileNameA(&request) != 0;
}

bool WinUi::PromptPassword(char* out, size_t size, const char* fileName) {
    if (headless_ || size == 0) return false;
    PasswordRequest request = {out, size, fileName};
    return DialogBoxParamA(Instance(), "GETPASSWORD1", Owner(), PasswordProc,
                           reinterpret_cast<LPARAM>(&request)) == 1;
}

bool WinUi::PromptNextVolume(char* name) {
    if (headless_) return false;
    return DialogBoxParamA(Instance(), "ASKNEXTVOL", Owner(), NextVolumeProc,
                           reinterpret_cast<LPARAM>(name)) == 1;
}

ReplaceChoice WinUi::PromptReplace(const char* name, uint32_t newSize, uint32_t newDosTime) {
    if (headless_) return ReplaceCancel;
    ReplaceRequest request = {name, newSize, newDosTime};
    INT_PTR result = DialogBoxParamA(Instance(), "REPLACEFILEDLG", Owner(), ReplaceProc,
                                     reinterpret_cast<LPARAM>(&request));
    return result >= ReplaceYes && result <= ReplaceNoToAll ? static_cast<ReplaceChoice>(result)
                                                            : static_cast<ReplaceChoice>(0);
}

bool WinUi::PromptNewName(char* name) {
    if (headless_) return false;
    return DialogBoxParamA(Instance(), "RENAMEDLG", Owner(), RenameProc,
                           reinterpret_cast<LPARAM>(name)) == 1;
}

bool BrowseForFolder(const char* title, char* out, size_t size) {
    IMalloc* allocator = nullptr;
    if (FAILED(SHGetMalloc(&allocator))) return false;
    // The folder browser's new style is built on COM; it needs the apartment of this thread.
    HRESULT com = OleInitialize(nullptr);
    char display[MAX_PATH];
    BROWSEINFOA info = {};
    info.hwndOwner = Owner();
    info.pszDisplayName = display;
    info.lpszTitle = title;
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    LPITEMIDLIST selection = SHBrowseForFolderA(&info);
    bool found = false;
    if (selection != nullptr) {
        char path[MAX_PATH];
        found = SHGetPathFromIDListA(selection, path) != 0;
        if (found) CopyTruncated(out, path, size);
        allocator->Free(selection);
    }
    if (SUCCEEDED(com)) OleUninitialize();
    allocator->Release();
    return found;
}
