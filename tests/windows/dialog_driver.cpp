// Drives the installer's windows for the dialog tests, the way a person would: finds a
// window by its caption, reads its controls, clicks buttons, types into fields and takes
// pictures of it. Runs the commands given as arguments in order and stops at the first
// that fails, with exit code 1 and the reason on stderr.
//
//   wait CAPTION                  a visible window with this caption appears
//   gone CAPTION                  no visible window has this caption any more
//   absent CAPTION MS             no such window shows up within MS milliseconds
//   click CAPTION ID              the button's command, as a click sends it
//   close CAPTION                 the close box
//   type CAPTION ID TEXT          the control's text becomes TEXT
//   text CAPTION ID TEXT          the control's text is TEXT
//   has CAPTION ID TEXT           the control's text contains TEXT (waits for it a while)
//   enabled CAPTION ID 0|1        the control is disabled / enabled
//   layout CAPTION RCFILE NAME    every control with an id sits where template NAME puts it
//   etched CAPTION W H WIDTH      the etched line of a dialog of W x H units is WIDTH units
//                                 wide, as the dialog manager would make it
//   shot CAPTION FILE.bmp         a picture of the window as the screen shows it
//   shows CAPTION ID TEXT         the text area shows its text: either the control is visible
//                                 and contains TEXT, or it is hidden behind a visible page
//   rtl CAPTION 0|1               the window is (not) laid out right to left
//   rects CAPTION FILE            writes the window's, its client area's and every child's
//                                 rectangle (screen coordinates) to FILE, one a line
//   key CAPTION VK                the key VK (a number) pressed and let go where the window's
//                                 focus is, as the keyboard delivers it
//   press CAPTION ID VK           the button's command and the key queued right behind it,
//                                 so that the key arrives while the command is at work
//   focus CAPTION ID              the focus is on the control (a box's own field counts as
//                                 the box; waits for it a while)
//   selection CAPTION ID FROM TO  the edit control's selection runs from FROM to TO
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr DWORD kTimeoutMs = 60000;

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "driver: %s\n", why.c_str());
    std::exit(1);
}

std::string Caption(HWND window) {
    char text[512];
    GetWindowTextA(window, text, sizeof(text));
    return text;
}

struct Search {
    const std::string* caption;
    HWND found;
};

// An enumeration callback of the system's calling convention, which a lambda cannot have on
// 32-bit Windows.
BOOL CALLBACK MatchVisible(HWND window, LPARAM data) {
    auto* s = reinterpret_cast<Search*>(data);
    if (!IsWindowVisible(window) || Caption(window) != *s->caption) return TRUE;
    s->found = window;
    return FALSE;
}

HWND FindVisible(const std::string& caption) {
    Search search = {&caption, nullptr};
    EnumWindows(MatchVisible, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitFor(const std::string& caption) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < kTimeoutMs; Sleep(50))
        if (HWND window = FindVisible(caption)) return window;
    Fail("no window \"" + caption + "\"");
}

HWND Control(const std::string& caption, const char* id) {
    HWND window = WaitFor(caption);
    HWND control = GetDlgItem(window, std::atoi(id));
    if (control == nullptr) Fail("\"" + caption + "\" has no control " + id);
    return control;
}

// The window that has the keyboard focus in the thread of `window`, or none.
HWND FocusOf(HWND window) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

// Posts what a key press and release put in the queue of the focused window.
void PostKey(HWND window, int key) {
    HWND target = FocusOf(window);
    if (target == nullptr) target = window;
    UINT scan = MapVirtualKeyA(key, 0 /* MAPVK_VK_TO_VSC */);
    PostMessageA(target, WM_KEYDOWN, key, 1 | (scan << 16));
    PostMessageA(target, WM_KEYUP, key, 1 | (scan << 16) | (3u << 30));
}

void PostClick(const std::string& caption, const char* id);

std::string Text(HWND control) {
    std::vector<char> text(65536);
    SendMessageA(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    return text.data();
}

// The dialog's base units, found from its client area and the template's size (the
// system's MapDialogRect only works inside the dialog's own process).
struct BaseUnits {
    int x, y;
};

BaseUnits UnitsOf(HWND dialog, int width, int height) {
    RECT client;
    GetClientRect(dialog, &client);
    return {static_cast<int>((client.right * 4.0) / width + 0.5),
            static_cast<int>((client.bottom * 8.0) / height + 0.5)};
}

RECT ToPixels(BaseUnits units, int x, int y, int w, int h) {
    return {MulDiv(x, units.x, 4), MulDiv(y, units.y, 8), MulDiv(x + w, units.x, 4),
            MulDiv(y + h, units.y, 8)};
}

void CheckLayout(const std::string& caption, const char* rcFile, const char* name) {
    HWND dialog = WaitFor(caption);
    std::ifstream in(rcFile);
    if (!in) Fail(std::string("cannot read ") + rcFile);
    std::string line;
    bool inside = false;
    int checked = 0;
    BaseUnits units = {0, 0};
    // The statements of a template: optional "text", then the id (CONTROL: then the class
    // and style), then x, y, width, height.
    std::regex withText(R"(^\s*(\w+)\s+"(?:[^"]|"")*"\s*,\s*(-?\w+)\s*,(.*)$)");
    std::regex noText(R"(^\s*(EDITTEXT|COMBOBOX|LISTBOX)\s+(-?\w+)\s*,(.*)$)");
    while (std::getline(in, line)) {
        if (!inside) {
            inside = line.rfind(std::string(name) + " DIALOGEX", 0) == 0;
            if (inside) {
                int x, y, w, h;
                if (std::sscanf(line.c_str() + std::strlen(name) + 9, " %d , %d , %d , %d", &x, &y,
                                &w, &h) != 4)
                    Fail("cannot read the size of " + line);
                units = UnitsOf(dialog, w, h);
            }
            continue;
        }
        if (line.rfind("END", 0) == 0) break;
        std::smatch m;
        std::string kind, rest, idText;
        if (std::regex_match(line, m, withText) || std::regex_match(line, m, noText)) {
            kind = m[1];
            idText = m[2];
            rest = m[3];
        } else {
            continue;
        }
        int id = idText == "IDOK"       ? IDOK
                 : idText == "IDCANCEL" ? IDCANCEL
                                        : std::atoi(idText.c_str());
        if (id <= 0) continue;
        std::vector<std::string> fields;
        std::stringstream parts(rest);
        for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
        if (kind == "CONTROL") fields.erase(fields.begin(), fields.begin() + 2);
        if (fields.size() < 4) Fail("cannot read the template line: " + line);
        int x = std::atoi(fields[0].c_str()), y = std::atoi(fields[1].c_str());
        int w = std::atoi(fields[2].c_str()), h = std::atoi(fields[3].c_str());
        RECT expected = ToPixels(units, x, y, w, h);
        HWND control = GetDlgItem(dialog, id);
        if (control == nullptr) Fail(caption + ": no control " + std::to_string(id));
        RECT actual;
        GetWindowRect(control, &actual);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&actual), 2);
        // A drop-down box is as tall as its edit field; the template's height includes the
        // list. The text area is recreated one pixel larger.
        bool combo = kind == "COMBOBOX";
        auto off = [](LONG a, LONG b) { return std::labs(a - b) > 1; };
        if (off(actual.left, expected.left) || off(actual.top, expected.top) ||
            off(actual.right, expected.right) || (!combo && off(actual.bottom, expected.bottom))) {
            char why[400];
            std::snprintf(why, sizeof(why),
                          "%s: control %d at %.1f,%.1f size %.1f x %.1f units, the template "
                          "says %d,%d size %d x %d",
                          caption.c_str(), id, actual.left * 4.0 / units.x,
                          actual.top * 8.0 / units.y, (actual.right - actual.left) * 4.0 / units.x,
                          (actual.bottom - actual.top) * 8.0 / units.y, x, y, w, h);
            Fail(why);
        }
        ++checked;
    }
    if (checked == 0) Fail(std::string("no controls of ") + name + " in " + rcFile);
}

void CheckEtchedLine(const std::string& caption, int width, int height, int lineWidth) {
    HWND dialog = WaitFor(caption);
    BaseUnits units = UnitsOf(dialog, width, height);
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        char name[16];
        GetClassNameA(child, name, sizeof(name));
        if (lstrcmpiA(name, "Static") != 0 ||
            (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ETCHEDHORZ)
            continue;
        RECT r;
        GetWindowRect(child, &r);
        LONG want = MulDiv(lineWidth, units.x, 4);
        if (std::labs((r.right - r.left) - want) > 1) {
            char why[200];
            std::snprintf(why, sizeof(why), "%s: the etched line is %.1f units wide, not %d",
                          caption.c_str(), (r.right - r.left) * 4.0 / units.x, lineWidth);
            Fail(why);
        }
        return;
    }
    Fail(caption + " has no etched line");
}

void Shot(const std::string& caption, const char* file) {
    HWND window = WaitFor(caption);
    // Let the window finish painting.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(400);
    RECT rect;
    GetWindowRect(window, &rect);
    int w = rect.right - rect.left, h = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, rect.left, rect.top, SRCCOPY);
    GdiFlush();
    DWORD rowBytes = (w * 3 + 3) & ~3u;
    BITMAPFILEHEADER header = {};
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof(header) + sizeof(info.bmiHeader);
    header.bfSize = header.bfOffBits + rowBytes * h;
    FILE* out = std::fopen(file, "wb");
    if (out == nullptr) Fail(std::string("cannot write ") + file);
    std::fwrite(&header, sizeof(header), 1, out);
    std::fwrite(&info.bmiHeader, sizeof(info.bmiHeader), 1, out);
    std::fwrite(bits, rowBytes, h, out);
    std::fclose(out);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

void PostClick(const std::string& caption, const char* id) {
    HWND button = Control(caption, id);
    if (!IsWindowEnabled(button)) Fail(caption + ": control " + id + " is disabled");
    PostMessageA(GetParent(button), WM_COMMAND, MAKEWPARAM(std::atoi(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc;) {
        std::string command = argv[i++];
        auto arg = [&]() -> const char* {
            if (i >= argc) Fail("missing argument of " + command);
            return argv[i++];
        };
        if (command == "wait") {
            WaitFor(arg());
        } else if (command == "gone") {
            std::string caption = arg();
            DWORD start = GetTickCount();
            while (FindVisible(caption) != nullptr) {
                if (GetTickCount() - start > kTimeoutMs) Fail("window \"" + caption + "\" stays");
                Sleep(50);
            }
        } else if (command == "absent") {
            std::string caption = arg();
            DWORD ms = std::atoi(arg());
            for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(50))
                if (FindVisible(caption) != nullptr) Fail("window \"" + caption + "\" appeared");
        } else if (command == "click") {
            std::string caption = arg();
            PostClick(caption, arg());
            // The window that handled it may be replaced by another one with the same
            // caption: let this one go first.
            Sleep(300);
        } else if (command == "cancel") {
            // Sent, not posted: it returns once the installer has handled it, in whatever
            // it was doing.
            SendMessageA(WaitFor(arg()), WM_COMMAND, IDCANCEL, 0);
        } else if (command == "press") {
            std::string caption = arg();
            PostClick(caption, arg());
            PostKey(WaitFor(caption), std::atoi(arg()));
            Sleep(300);
        } else if (command == "key") {
            std::string caption = arg();
            PostKey(WaitFor(caption), std::atoi(arg()));
            Sleep(300);
        } else if (command == "focus") {
            std::string caption = arg();
            const char* id = arg();
            HWND window = WaitFor(caption);
            auto focusedId = [&]() {
                HWND focus = FocusOf(window);
                if (focus == nullptr) return -1;
                HWND parent = GetParent(focus);
                char name[16];
                // The field of a drop-down box is the box's.
                if (parent != nullptr && parent != window &&
                    GetClassNameA(parent, name, sizeof(name)) > 0 &&
                    lstrcmpiA(name, "ComboBox") == 0)
                    focus = parent;
                return GetParent(focus) == window ? GetDlgCtrlID(focus) : -1;
            };
            int got = focusedId();
            for (DWORD start = GetTickCount();
                 got != std::atoi(id) && GetTickCount() - start < 5000; Sleep(100))
                got = focusedId();
            if (got != std::atoi(id))
                Fail(caption + ": the focus is on control " + std::to_string(got) + ", not " + id);
        } else if (command == "selection") {
            std::string caption = arg();
            const char* id = arg();
            HWND control = Control(caption, id);
            int from = std::atoi(arg());
            int to = std::atoi(arg());
            DWORD got = static_cast<DWORD>(SendMessageA(control, EM_GETSEL, 0, 0));
            if (static_cast<int>(LOWORD(got)) != from || static_cast<int>(HIWORD(got)) != to)
                Fail(caption + ": control " + id + " has " + std::to_string(LOWORD(got)) + " to " +
                     std::to_string(HIWORD(got)) + " selected, not " + std::to_string(from) +
                     " to " + std::to_string(to));
        } else if (command == "close") {
            PostMessageA(WaitFor(arg()), WM_CLOSE, 0, 0);
            Sleep(300);
        } else if (command == "type") {
            std::string caption = arg();
            HWND control = Control(caption, arg());
            SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(arg()));
        } else if (command == "text" || command == "has") {
            std::string caption = arg();
            const char* id = arg();
            std::string want = arg();
            HWND control = Control(caption, id);
            std::string got = Text(control);
            if (command == "has") {
                for (DWORD start = GetTickCount();
                     got.find(want) == std::string::npos && GetTickCount() - start < kTimeoutMs;
                     Sleep(100))
                    got = Text(control);
            }
            if (command == "text" ? got != want : got.find(want) == std::string::npos)
                Fail(caption + ": control " + id + " reads \"" + got + "\", not \"" + want + "\"");
        } else if (command == "enabled") {
            std::string caption = arg();
            const char* id = arg();
            bool want = std::atoi(arg()) != 0;
            if ((IsWindowEnabled(Control(caption, id)) != 0) != want)
                Fail(caption + ": control " + id + (want ? " is disabled" : " is enabled"));
        } else if (command == "layout") {
            std::string caption = arg();
            const char* file = arg();
            CheckLayout(caption, file, arg());
        } else if (command == "etched") {
            std::string caption = arg();
            int width = std::atoi(arg());
            int height = std::atoi(arg());
            CheckEtchedLine(caption, width, height, std::atoi(arg()));
        } else if (command == "shows") {
            std::string caption = arg();
            const char* id = arg();
            std::string want = arg();
            HWND control = Control(caption, id);
            HWND page = FindWindowExA(GetParent(control), nullptr, "ZubHtmlClassName", nullptr);
            bool pageShown = page != nullptr && IsWindowVisible(page);
            bool textShown = IsWindowVisible(control) != 0;
            if (pageShown == textShown)
                Fail(caption + ": the page and the text control are both " +
                     (pageShown ? "visible" : "hidden"));
            if (textShown && Text(control).find(want) == std::string::npos)
                Fail(caption + ": control " + id + " reads \"" + Text(control) + "\", not \"" +
                     want + "\"");
            std::printf("%s\n", pageShown ? "page" : "plain text");
        } else if (command == "rtl") {
            std::string caption = arg();
            bool want = std::atoi(arg()) != 0;
            bool rtl = (GetWindowLongA(WaitFor(caption), GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
            if (rtl != want) Fail(caption + (want ? " is not" : " is") + " laid out right to left");
        } else if (command == "rects") {
            HWND window = WaitFor(arg());
            FILE* out = std::fopen(arg(), "w");
            if (out == nullptr) Fail("cannot write the rectangles");
            RECT r;
            GetWindowRect(window, &r);
            std::fprintf(out, "window %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
            GetClientRect(window, &r);
            std::fprintf(out, "client %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
            std::fprintf(out, "dlgframe %d\n", GetSystemMetrics(SM_CYDLGFRAME));
            for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
                 child = GetWindow(child, GW_HWNDNEXT)) {
                GetWindowRect(child, &r);
                char name[64];
                GetClassNameA(child, name, sizeof(name));
                std::fprintf(out, "child %d %s %ld %ld %ld %ld\n", GetDlgCtrlID(child), name,
                             r.left, r.top, r.right, r.bottom);
            }
            std::fclose(out);
        } else if (command == "shot") {
            std::string caption = arg();
            Shot(caption, arg());
        } else {
            Fail("unknown command " + command);
        }
    }
    return 0;
}
