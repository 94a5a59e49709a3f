#include "ui/console/console_ui.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <initializer_list>
#include <string>

#include "platform/dyn_array.h"
#include "platform/html_text.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "run/error_reporter.h"
#include "run/install_session.h"
#include "run/message_table.h"
#include "run/messages.h"
#include "shell/actions.h"
#include "shell/install_command.h"
#include "shell/installation.h"

namespace {

void OnInterrupt(int) {
    // The Cancel button: the running work notices it at its next pump step, stops, and
    // deletes what it left unfinished.
    if (Session().cancelState == 0) Session().cancelState = 1;
}

// A line nobody can read any more (a closed pipe) is no reason to end the installation.
// Caught rather than ignored, so the programs the script starts get the default again.
void OnBrokenPipe(int) {}

// A text as the terminal may show it: a control character becomes \xNN, so that a name
// from an archive can neither drive the terminal nor fake a line. Line breaks stay only
// where the text is the program's own and spans lines.
class Visible {
  public:
    explicit Visible(const char* text, bool keepLineBreaks = false) {
        static const char kHex[] = "0123456789ABCDEF";
        for (const char* p = text; *p; ++p) {
            auto c = static_cast<unsigned char>(*p);
            if (c >= 32 || (keepLineBreaks && c == '\n')) {
                text_.Push(*p);
            } else if (keepLineBreaks && c == '\r' && p[1] == '\n') {
                continue;
            } else {
                text_.Push('\\');
                text_.Push('x');
                text_.Push(kHex[c >> 4]);
                text_.Push(kHex[c & 15]);
            }
        }
        text_.Push(0);
    }
    const char* Text() { return text_.Data(); }

  private:
    DynArray<char> text_;
};

enum ConsoleText : int {
#define CONSOLE_TEXT(name, text) name,
#include "ui/console/console_texts.def"
#undef CONSOLE_TEXT
};

const char* const kConsoleTexts[] = {
#define CONSOLE_TEXT(name, text) text,
#include "ui/console/console_texts.def"
#undef CONSOLE_TEXT
};

// A text of a dialog (context: its name) or of the terminal ("CONSOLE"), translated by the
// run's table, with the dialogs' "&" accelerator marks taken out. Held in one of 8 buffers
// used in turn, like the message texts.
const char* Say(const char* text, const char* context) {
    static char buffers[8][kDialogTextBuffer];
    static int next = 0;
    char* out = buffers[next];
    next = (next + 1) % 8;
    char translated[kDialogTextBuffer];
    Translate(RunMessageTable(), translated, sizeof(translated), text, context, '$');
    char* w = out;
    for (const char* p = translated; *p != 0; ++p) {
        if (*p == '&') {
            if (p[1] != '&') continue;
            ++p;
        }
        *w++ = *p;
    }
    *w = 0;
    return out;
}

const char* Say(ConsoleText id) {
    return Say(kConsoleTexts[id], "CONSOLE");
}

void StripLineEnd(char* s) {
    size_t n = StrLen(s);
    while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r')) s[--n] = 0;
}

}  // namespace

ConsoleUi::ConsoleUi() {
    interactive_ = isatty(STDIN_FILENO) != 0;
    stderrTerminal_ = isatty(STDERR_FILENO) != 0;
}

void ConsoleUi::RunMainDialog() {
    InstallSession& session = Session();
    // Ctrl+C, a closed terminal and a plain kill all ask to cancel.
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    struct sigaction broken = {};
    broken.sa_handler = OnBrokenPipe;
    sigaction(SIGPIPE, &broken, nullptr);
    session.mainWindow = this;
    // The table is loaded by now; the script may still set captions of its own.
    CopyTruncated(caption_, Say("Tovrin self-extracting archive", "STARTDLG"), sizeof(caption_));
    CopyTruncated(licenseCaption_, Say("License", "LICENSEDLG"), sizeof(licenseCaption_));
    RunDialog(session);
    EndProgressLine();
    session.mainWindow = nullptr;
}

bool ConsoleUi::AskDestination(char* folder, size_t size, bool locked) {
    // The Install button. Without a terminal nobody presses it: that is Cancel.
    char prompt[kPathBuffer + 128];
    if (locked)
        snprintf(prompt, sizeof(prompt), "%s ", Visible(Say(TextPressEnterToInstall)).Text());
    else
        snprintf(prompt, sizeof(prompt),
                 "%s [%s]: ", Visible(Say("&Destination folder", "STARTDLG")).Text(),
                 Visible(folder).Text());
    char answer[kPathBuffer];
    if (!ReadAnswer(prompt, answer, sizeof(answer))) return false;
    if (!locked && answer[0] != 0) CopyTruncated(folder, answer, size);
    return true;
}

void ConsoleUi::ShowText(const char* text) {
    ShowHeadedText(caption_, text);
}

bool ConsoleUi::AskLicense(const char* text) {
    ShowHeadedText(licenseCaption_, text);
    char answer[16];
    char prompt[kDialogTextBuffer + 8];
    snprintf(prompt, sizeof(prompt), "%s ", Visible(Say(TextAcceptLicense)).Text());
    return ReadAnswer(prompt, answer, sizeof(answer)) && (answer[0] == 'y' || answer[0] == 'Y');
}

void ConsoleUi::ShowHeadedText(const char* heading, const char* text) {
    EndProgressLine();
    // The same plain text the dialogs show where no page can be shown.
    char* converted = TextForPlainControl(text);
    std::string plain = converted != nullptr ? converted : "";
    Release(converted);
    printf("%s\n", Visible(heading).Text());
    for (size_t i = StrLen(heading); i > 0; --i) putchar('=');
    printf("\n\n");
    int rows = 0;
    winsize size;
    if (interactive_ && isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0)
        rows = size.ws_row;
    int shown = 0;
    size_t start = 0;
    while (start < plain.size()) {
        size_t end = plain.find('\n', start);
        if (end == std::string::npos) end = plain.size();
        size_t stop = end > start && plain[end - 1] == '\r' ? end - 1 : end;
        printf("%s\n", Visible(plain.substr(start, stop - start).c_str()).Text());
        start = end + 1;
        // A text longer than the terminal waits for the reader at each page.
        if (rows > 2 && ++shown >= rows - 1 && start < plain.size()) {
            fflush(stdout);
            char ignored[16];
            if (!ReadAnswer(Say(TextMore), ignored, sizeof(ignored))) break;
            shown = 0;
        }
    }
    printf("\n");
    fflush(stdout);
}

void ConsoleUi::SetCaption(void* window, const char* text) {
    CopyTruncated(window == &licenseWindow_ ? licenseCaption_ : caption_, text, sizeof(caption_));
}

void ConsoleUi::SetDestinationText(const char* text) {
    CopyTruncated(destination_, text, sizeof(destination_));
}

void ConsoleUi::AddDestinationChoice(const char*) {
    // A terminal has no drop-down list; the question offers the box's text.
}

void ConsoleUi::DestinationText(char* folder, size_t size) {
    CopyTruncated(folder, destination_, size);
}

void ConsoleUi::RunDialog(InstallSession& session) {
    if (AskAndInstall(*this) && session.finished) {
        // Close: with a terminal the user reads the list first.
        char ignored[16];
        char prompt[kDialogTextBuffer + 8];
        snprintf(prompt, sizeof(prompt), "%s ", Visible(Say(TextPressEnterToClose)).Text());
        ReadAnswer(prompt, ignored, sizeof(ignored));
    }
}

void ConsoleUi::FinishAfterStop() {
    InstallSession& session = Session();
    session.finished = true;
    session.installing = false;
    session.stoppedByError = true;
    EndProgressLine();
    if (session.tempMode) RemoveTempFolder();
}

void ConsoleUi::EndProgressLine() {
    if (shownPercent_ >= 0 && stderrTerminal_) fputs("\n", stderr);
    shownPercent_ = -1;
}

void ConsoleUi::AppendListLine(const char* text, bool emphasised) {
    EndProgressLine();
    if (!emphasised) {
        printf("%s\n", Visible(text).Text());
        fflush(stdout);
        return;
    }
    fflush(stdout);
    if (stderrTerminal_)
        fprintf(stderr, "\033[1;31m%s\033[0m\n", Visible(text).Text());
    else
        fprintf(stderr, "%s\n", Visible(text).Text());
}

void ConsoleUi::SetProgress(int percent) {
    if (!stderrTerminal_ || percent == shownPercent_) return;
    shownPercent_ = percent;
    char bar[41];
    int filled = percent * 40 / 100;
    for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
    bar[40] = 0;
    fprintf(stderr, "\r[%s] %3d%%", bar, percent);
    fflush(stderr);
}

void ConsoleUi::PumpMessage() {}

bool ConsoleUi::ReadAnswer(const char* prompt, char* out, size_t size, bool echo) {
    EndProgressLine();
    if (!interactive_) return false;
    fprintf(stderr, "%s", prompt);
    fflush(stderr);
    termios saved;
    bool restore = false;
    if (!echo && tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        restore = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    bool got = fgets(out, static_cast<int>(size), stdin) != nullptr;
    if (restore) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        fputs("\n", stderr);
    }
    if (!got) return false;
    StripLineEnd(out);
    return true;
}

bool ConsoleUi::PromptRetry(const char* text, const char* caption) {
    char line[16];
    char prompt[kPathBuffer + kDialogTextBuffer + 64];
    // The text names a file: no line of it is the program's own.
    snprintf(prompt, sizeof(prompt), "%s: %s\n%s ", Visible(caption).Text(), Visible(text).Text(),
             Visible(Say(TextRetryOrCancel)).Text());
    // Without a terminal nobody can free the disk: the answer is Cancel.
    return ReadAnswer(prompt, line, sizeof(line)) && (line[0] == 'r' || line[0] == 'R');
}

bool ConsoleUi::PromptYesNo(const char* text, const char* caption) {
    char line[16];
    char prompt[kPathBuffer + kDialogTextBuffer + 64];
    snprintf(prompt, sizeof(prompt), "%s: %s\n%s ", Visible(caption).Text(),
             Visible(text, true).Text(), Visible(Say(TextYesOrNo)).Text());
    return ReadAnswer(prompt, line, sizeof(line)) && (line[0] == 'y' || line[0] == 'Y');
}

void ConsoleUi::ShowMessage(const char* text, const char* caption) {
    EndProgressLine();
    fprintf(stderr, "%s: %s\n", Visible(caption).Text(), Visible(text, true).Text());
}

bool ConsoleUi::PromptPassword(char* out, size_t size, const char* fileName) {
    char prompt[kPathBuffer + kDialogTextBuffer + 32];
    snprintf(prompt, sizeof(prompt), "%s %s: ", Visible(Say(TextPasswordFor)).Text(),
             Visible(fileName).Text());
    char line[256];
    bool got = ReadAnswer(prompt, line, sizeof(line), false);
    if (got) CopyTruncated(out, line, size);
    memset(line, 0, sizeof(line));
    return got;
}

bool ConsoleUi::PromptNextVolume(char* name) {
    char prompt[kPathBuffer + kDialogTextBuffer + 300];
    snprintf(prompt, sizeof(prompt), "%s: %s\n%s ", Visible(GetMessageText(MsgNextVolume)).Text(),
             Visible(name).Text(), Visible(Say(TextVolumeFile)).Text());
    char line[kPathBuffer];
    if (!ReadAnswer(prompt, line, sizeof(line))) return false;
    if (line[0] != 0) CopyTruncated(name, line, kPathBuffer);
    return true;
}

ReplaceChoice ConsoleUi::PromptReplace(const char* name, uint32_t newSize, uint32_t) {
    char prompt[kPathBuffer + 5 * kDialogTextBuffer + 300];
    snprintf(prompt, sizeof(prompt), "%s: %s\n%s %s (%u %s)\n%s ",
             Visible(Say("The following file already exists", "REPLACEFILEDLG")).Text(),
             Visible(name).Text(),
             Visible(Say("Would you like to replace the existing file", "REPLACEFILEDLG")).Text(),
             Visible(Say("with this one ?", "REPLACEFILEDLG")).Text(), newSize,
             Visible(GetMessageText(MsgBytes)).Text(), Visible(Say(TextReplaceChoices)).Text());
    char line[16];
    if (!ReadAnswer(prompt, line, sizeof(line))) return ReplaceCancel;
    switch (line[0]) {
        case 'y':
        case 'Y':
            return ReplaceYes;
        case 'n':
        case 'N':
            return ReplaceNo;
        case 'a':
        case 'A':
            return ReplaceYesToAll;
        case 'e':
        case 'E':
            return ReplaceNoToAll;
        case 'r':
        case 'R':
            return ReplaceRename;
        default:
            return ReplaceCancel;
    }
}

bool ConsoleUi::PromptNewName(char* name) {
    char line[kPathBuffer];
    char prompt[kDialogTextBuffer + 8];
    snprintf(prompt, sizeof(prompt), "%s ", Visible(Say(TextNewName)).Text());
    if (!ReadAnswer(prompt, line, sizeof(line)) || line[0] == 0) return false;
    // The rename prompt takes at most 79 characters, wherever it is shown.
    constexpr size_t kNewNameBuffer = 80;
    CopyTruncated(name, line, kNewNameBuffer);
    return true;
}

bool ConsoleUi::BrowseForFolder(const char* title, char* out, size_t size) {
    char prompt[512];
    snprintf(prompt, sizeof(prompt), "%s: ", Visible(title).Text());
    char line[kPathBuffer];
    if (!ReadAnswer(prompt, line, sizeof(line)) || line[0] == 0) return false;
    CopyTruncated(out, line, size);
    return true;
}
