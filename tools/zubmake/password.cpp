#include "password.h"

#include <cstdlib>
#include <cstring>

#include "crypt/secure_wipe.h"
#include "errors.h"
#include "platform/charset.h"

#ifdef _WIN32
// After the core's headers: it defines macros over some of their names.
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace zubmake {

Secret::~Secret() {
    Wipe();
}

void Secret::Wipe() {
    SecureWipe(text_, sizeof(text_));
    size_ = 0;
}

void Secret::Assign(const char* text, size_t size) {
    Wipe();
    if (size > kMaxPasswordLength)
        throw ToolError("the password is longer than " + std::to_string(kMaxPasswordLength) +
                        " bytes, more than the installer takes");
    if (std::memchr(text, 0, size) != nullptr) throw ToolError("the password contains a zero byte");
    std::memcpy(text_, text, size);
    size_ = size;
}

bool Secret::operator==(const Secret& other) const {
    return size_ == other.size_ && std::memcmp(text_, other.text_, size_) == 0;
}

namespace {

// Keeps a scratch buffer for the password's way in and wipes it whatever happens.
template <size_t N>
struct Scratch {
    char data[N] = {};
    ~Scratch() { SecureWipe(data, N); }
};

// Without a line feed the whole text is the line. One carriage return before the end is dropped
// too, so "ab\r\n" gives 2 and "\r\n" gives 0.
size_t FirstLineLength(const char* text, size_t size) {
    size_t n = 0;
    while (n < size && text[n] != '\n') ++n;
    if (n > 0 && text[n - 1] == '\r') --n;
    return n;
}

}  // namespace

void ReadPasswordFile(const fs::path& path, Secret& out) {
    InputFile file(path);
    Scratch<1024> scratch;
    size_t size = file.Read(scratch.data, sizeof(scratch.data));
    // A UTF-8 byte order mark is not part of the password. A first line that overfills the buffer
    // still comes out longer than kMaxPasswordBytes, so Assign refuses it instead of taking a cut
    // one.
    size_t start = size >= 3 && std::memcmp(scratch.data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    size_t length = FirstLineLength(scratch.data + start, size - start);
    if (length == 0) throw ToolError("the password file " + Display(path) + " holds no password");
    out.Assign(scratch.data + start, length);
}

// Unlike the file's text, the value is taken whole, line breaks included.
void ReadPasswordEnv(const std::string& variable, Secret& out) {
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr || value[0] == 0)
        throw ToolError("the environment variable " + variable + " holds no password");
    out.Assign(value, std::strlen(value));
}

namespace {

#ifdef _WIN32
bool AskOnce(const std::string& prompt, Secret& out) {
    // These names reach the console even when standard input or output is redirected.
    HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE output =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE ||
        !GetConsoleMode(input, &mode)) {
        if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
        if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
        return false;
    }
    DWORD written = 0;
    WriteConsoleA(output, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
    SetConsoleMode(input, (mode | ENABLE_LINE_INPUT) & ~ENABLE_ECHO_INPUT);
    struct WideScratch {
        wchar_t data[512] = {};
        ~WideScratch() { SecureWipe(data, sizeof(data)); }
    } wide;
    DWORD read = 0;
    BOOL ok = ReadConsoleW(input, wide.data, 511, &read, nullptr);
    SetConsoleMode(input, mode);
    WriteConsoleA(output, "\r\n", 2, &written, nullptr);
    CloseHandle(input);
    CloseHandle(output);
    if (!ok) return false;
    while (read > 0 && (wide.data[read - 1] == L'\n' || wide.data[read - 1] == L'\r')) --read;
    wide.data[read] = 0;
    // The installer takes passwords in the ANSI code page, as its dialog reads them.
    struct UnitScratch {
        WChar data[512] = {};
        ~UnitScratch() { SecureWipe(data, sizeof(data)); }
    } units;
    // Runs up to and including read, so the terminator is copied as well.
    for (DWORD i = 0; i <= read; ++i) units.data[i] = static_cast<WChar>(wide.data[i]);
    Scratch<1024> narrow;
    WideToAnsi(units.data, narrow.data, sizeof(narrow.data));
    out.Assign(narrow.data, std::strlen(narrow.data));
    return true;
}
#else
bool AskOnce(const std::string& prompt, Secret& out) {
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return false;
    termios saved;
    if (tcgetattr(tty, &saved) != 0) {
        close(tty);
        return false;
    }
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ICANON;
    ssize_t ignored = write(tty, prompt.data(), prompt.size());
    // TCSAFLUSH drops whatever was typed before echo went off, so stray keys do not become part of
    // the password.
    tcsetattr(tty, TCSAFLUSH, &quiet);
    Scratch<1024> line;
    size_t size = 0;
    bool overlong = false;
    for (;;) {
        char c;
        ssize_t n = read(tty, &c, 1);
        if (n <= 0 || c == '\n') break;
        // An overlong line is read to its end but kept only up to the buffer's size, which is
        // still too long for Assign to accept.
        if (size < sizeof(line.data))
            line.data[size++] = c;
        else
            overlong = true;
    }
    tcsetattr(tty, TCSAFLUSH, &saved);
    ignored = write(tty, "\n", 1);
    (void)ignored;
    close(tty);
    if (overlong) size = sizeof(line.data);
    out.Assign(line.data, FirstLineLength(line.data, size));
    return true;
}
#endif

}  // namespace

void AskPasswordOnTerminal(Secret& out, bool confirm, const std::string& prompt) {
    if (!AskOnce(prompt, out))
        throw ToolError(
            "no terminal to ask for the password on: use --password-file FILE or "
            "--password-env VAR");
    if (out.empty()) throw ToolError("no password was given");
    // A second prompt that cannot be read counts as a different answer. Wiping out keeps an
    // unconfirmed password from being used.
    if (confirm) {
        Secret again;
        if (!AskOnce("Enter the password again: ", again) || !(again == out)) {
            out.Wipe();
            throw ToolError("the two passwords differ");
        }
    }
}

}  // namespace zubmake
