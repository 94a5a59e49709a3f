#include "front/win32/dialog_translation.h"

#include <cstdint>

#include "platform/strings.h"
#include "run/message_table.h"

namespace {

constexpr int kMaxChildren = 512;

// Percentages apply in signed 32-bit arithmetic, multiplication first, as a 32-bit
// program computes them; the product wraps instead of being undefined.
int32_t Percent(int32_t value, int32_t percent) {
    auto product =
        static_cast<int32_t>(static_cast<uint32_t>(value) * static_cast<uint32_t>(percent));
    return product / 100;
}

}  // namespace

void TranslateDialogHook(HWND window, UINT message, const char* name) {
    if (message == WM_SETFONT) ApplyTextDirection(window);
    if (message == WM_INITDIALOG) TranslateDialog(window, name);
}

void ApplyTextDirection(HWND window) {
    if (!RunMessageTable().rightToLeft) return;
    LONG style = GetWindowLongA(window, GWL_EXSTYLE);
    SetWindowLongA(window, GWL_EXSTYLE, style | WS_EX_LAYOUTRTL);
}

void TranslateDialog(HWND window, const char* name) {
    const MessageTable& table = RunMessageTable();
    char scale[kScaleTextBuffer];
    Translate(table, scale, sizeof(scale), "", name, '$');
    int32_t x = 100;
    int32_t y = 100;
    if (const char* star = FindChar(scale, '*')) {
        x = static_cast<int32_t>(ParseDecimal(scale));
        y = static_cast<int32_t>(ParseDecimal(star + 1));
    }
    bool scaled = x != 100 || y != 100;

    RECT frame;
    RECT client;
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    int32_t fw = (frame.right - frame.left + 1) - client.right;
    int32_t fh = (frame.bottom - frame.top + 1) - client.bottom;
    if (scaled)
        SetWindowPos(window, nullptr, 0, 0, Percent(client.right, x) + fw,
                     Percent(client.bottom, y) + fh, SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER);

    char text[kDialogTextBuffer];
    GetWindowTextA(window, text, sizeof(text));
    Translate(table, text, sizeof(text), text, name, '$');
    SetWindowTextA(window, text);

    fh -= GetSystemMetrics(SM_CYDLGFRAME);
    HWND first = GetWindow(window, GW_CHILD);
    HWND child = first;
    for (int n = 0; child != nullptr && n < kMaxChildren; ++n) {
        if (GetWindowTextA(child, text, sizeof(text)) > 0 && text[0] != 0) {
            Translate(table, text, sizeof(text), text, name, '$');
            SetWindowTextA(child, text);
        }
        if (scaled) {
            RECT r;
            GetWindowRect(child, &r);
            SetWindowPos(child, nullptr, Percent(r.left - frame.left - fw / 2, x),
                         Percent(r.top - frame.top - fh, y), Percent(r.right - r.left + 1, x),
                         Percent(r.bottom - r.top + 1, y), SWP_NOZORDER | SWP_NOOWNERZORDER);
        }
        child = GetWindow(child, GW_HWNDNEXT);
        if (child == first) break;
    }
}
