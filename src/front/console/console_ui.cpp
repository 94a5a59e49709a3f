#include "front/console/console_ui.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "front/console/archive_overview.h"
#include "front/console/options.h"
#include "front/console/pager.h"
#include "front/console/text_wrap.h"
#include "platform/dyn_array.h"
#include "platform/html_text.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "platform/time_stamp.h"
#include "platform/visible_text.h"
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

enum ConsoleText : int {
#define CONSOLE_TEXT(name, text) name,
#include "front/console/console_texts.def"
#undef CONSOLE_TEXT
};

const char* const kConsoleTexts[] = {
#define CONSOLE_TEXT(name, text) text,
#include "front/console/console_texts.def"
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

// A folder as typed or dropped: one pair of surrounding quotes goes (terminals add them on
// drag-and-drop) and a leading ~ is the home folder. False when the result does not fit.
bool TypedFolder(const char* answer, char* out, size_t size) {
    std::string folder = answer;
    if (folder.size() >= 2 && (folder[0] == '"' || folder[0] == '\'') && folder.back() == folder[0])
        folder = folder.substr(1, folder.size() - 2);
    const char* home = getenv("HOME");
    if (home != nullptr && *home != 0 && !folder.empty() && folder[0] == '~' &&
        (folder.size() == 1 || folder[1] == '/'))
        folder = home + folder.substr(1);
    if (folder.size() >= size) return false;
    CopyString(out, folder.c_str());
    return true;
}

// Why a folder cannot be installed into, or null when it looks usable: the nearest part
// of it that exists must be a folder the user may write in.
const char* FolderProblem(const char* folder) {
    std::string path = folder;
    for (;;) {
        struct stat info;
        if (stat(path.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return strerror(ENOTDIR);
            if (access(path.c_str(), W_OK | X_OK) != 0) return strerror(errno);
            return nullptr;
        }
        if (errno != ENOENT) return strerror(errno);
        size_t slash = path.find_last_of('/');
        if (slash == std::string::npos) return nullptr;  // below the current folder
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

// Why files cannot be installed into `folder`, found by doing what the installation is
// about to do: the missing folders are made, and a file is made and removed in the folder.
// Null when it can be used; `*existed` tells whether the folder was there before.
const char* DestinationProblem(const char* folder, bool* existed) {
    struct stat info;
    *existed = stat(folder, &info) == 0 && S_ISDIR(info.st_mode);
    if (!*existed) {
        std::string path = folder;
        for (size_t at = 1; at <= path.size(); ++at) {
            if (at < path.size() && path[at] != '/') continue;
            std::string part = path.substr(0, at);
            if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return strerror(errno);
        }
        if (stat(folder, &info) != 0) return strerror(errno);
        if (!S_ISDIR(info.st_mode)) return strerror(ENOTDIR);
    }
    std::string probe = std::string(folder) + "/.zubsfx-XXXXXX";
    int fd = mkstemp(&probe[0]);
    if (fd < 0) return strerror(errno);
    close(fd);
    unlink(probe.c_str());
    return nullptr;
}

// ASCII letters in lower case; other characters stay.
std::string Lowered(const char* text) {
    std::string lowered = text;
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return lowered;
}

// Whether `answer` (lower case) is the word `english`, its translation `translated`, or the
// translation's first letter.
bool IsAnswerWord(const std::string& answer, const char* english, const char* translated) {
    if (answer == english) return true;
    std::string word = Lowered(translated);
    if (word.empty() || word == english) return false;
    size_t letter = 1;
    while (letter < word.size() && (static_cast<unsigned char>(word[letter]) & 0xC0) == 0x80)
        ++letter;
    return answer == word || answer == word.substr(0, letter);
}

// The start of a message format up to its first "%s": the lines made from it begin so.
std::string FormatStart(const char* format) {
    std::string start = format;
    size_t at = start.find("%s");
    return at == std::string::npos ? start : start.substr(0, at);
}

// A DOS date and time (local) as the terminal shows dates.
void FormatDosTime(uint32_t dos, char* out, size_t size) {
    TimeStamp time;
    time.FromDosTime(dos);
    snprintf(out, size, "%04u-%02u-%02u %02u:%02u", static_cast<unsigned>(time.year),
             static_cast<unsigned>(time.month), static_cast<unsigned>(time.day),
             static_cast<unsigned>(time.hour), static_cast<unsigned>(time.minute));
}

}  // namespace

ConsoleUi::ConsoleUi() {
    interactive_ = isatty(STDIN_FILENO) != 0;
    stderrTerminal_ = isatty(STDERR_FILENO) != 0;
}

bool ConsoleUi::TakeOptions(const ConsoleOptions& options) {
    if (options.target != nullptr && !SetTarget(options.target)) {
        fprintf(stderr, "--target: the folder name is empty or too long\n");
        return false;
    }
    list_ = options.list;
    info_ = options.info;
    accept_ = options.accept;
    noexec_ = options.noexec;
    quiet_ = options.quiet;
    if (options.passwordFile != nullptr) {
        if (!ReadPasswordFile(options.passwordFile, filePassword_, sizeof(filePassword_)))
            return false;
        hasFilePassword_ = true;
    }
    return true;
}

ConsoleUi::~ConsoleUi() {
    memset(filePassword_, 0, sizeof(filePassword_));
}

void ConsoleUi::RunMainDialog() {
    InstallSession& session = Session();
    // Listing or describing installs nothing and starts nothing.
    session.startsNoPrograms = noexec_ || list_ || info_;
    cannotCreate_ = FormatStart(GetMessageText(MsgCannotCreate));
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
    if (list_) {
        ListOwnArchive();
    } else if (info_) {
        DescribeOwnArchive(caption_);
    } else {
        // The dialog waits for Close so that its list can be read; a terminal keeps the lines
        // on screen after the program has ended, so nothing waits here.
        RunInstallSequence(*this);
    }
    // A complete installation leaves its full bar behind; any other end takes it away.
    if (barShown_ && session.cancelState == 0 && session.errorLines == 0) {
        shownPercent_ = 100;
        DrawBar();
        fputs("\n", stderr);
        barShown_ = false;
    }
    EndProgressLine();
    SayIfCancelled();
    SayInstalled(session);
    if (noexec_ && session.cancelState == 0 && !list_ && !info_) {
        printf("%s\n", Say(TextNoProgramStarted));
        fflush(stdout);
    }
    session.mainWindow = nullptr;
}

bool ConsoleUi::InstallFolder(char* folder, size_t size, bool ask) {
    // The text stands once Install is pressed or the installation starts by itself, before
    // anything the installation writes or starts.
    ShowPendingText();
    CopyTruncated(folder, destination_, size);
    // A silent run asks nothing: the folder it goes into is looked at here.
    if (!ask && Session().silentMode != 0) NameUnusableDestination(folder);
    return !ask || AskDestination(folder, size);
}

bool ConsoleUi::AskDestination(char* folder, size_t size) {
    // The folder given on the command line needs no question.
    if (target_[0] != 0 && !locked_) {
        CopyTruncated(folder, target_, size);
        NameUnusableDestination(folder);
        return true;
    }
    // The Install button. Without a terminal nobody presses it: that is Cancel.
    if (!interactive_) {
        CannotAsk(Say("&Destination folder", "STARTDLG"), Say(TextHintSilent));
        return false;
    }
    char prompt[kPathBuffer + kDialogTextBuffer + 8];
    if (locked_)
        snprintf(prompt, sizeof(prompt), "%s ", VisibleText(Say(TextPressEnterToInstall)).Text());
    else
        snprintf(prompt, sizeof(prompt),
                 "%s [%s]: ", VisibleText(Say("&Destination folder", "STARTDLG")).Text(),
                 VisibleText(folder).Text());
    size_t room = size < kPathBuffer ? size : kPathBuffer;
    for (;;) {
        char answer[kPathBuffer];
        bool tooLong = false;
        if (!ReadAnswer(prompt, answer, sizeof(answer), true, &tooLong)) return false;
        if (locked_) return true;
        char chosen[kPathBuffer];
        if (tooLong || !TypedFolder(answer[0] != 0 ? answer : folder, chosen, room)) {
            fprintf(stderr, "%s %u\n", Say(TextPathTooLong), static_cast<unsigned>(room - 1));
            continue;
        }
        if (const char* problem = FolderProblem(chosen)) {
            fprintf(stderr, "%s %s: %s\n", Say(TextCannotInstallInto), VisibleText(chosen).Text(),
                    problem);
            continue;
        }
        CopyString(folder, chosen);
        return true;
    }
}

void ConsoleUi::CannotAsk(const char* question, const char* hint) {
    EndProgressLine();
    fprintf(stderr, "%s\n%s %s\n", VisibleText(question, true).Text(), Say(TextNoTerminal), hint);
}

char ConsoleUi::Choose(const char* prompt, const char* keys, char byDefault,
                       const char* enterTakes) {
    std::string asked = prompt;
    if (enterTakes != nullptr) {
        // The prompt ends in a blank; what Enter takes follows it.
        asked += "(";
        asked += VisibleText(Say(TextEnterTakes)).Text();
        asked += " ";
        asked += VisibleText(enterTakes).Text();
        asked += ") ";
    }
    for (;;) {
        char line[64];
        if (!ReadAnswer(asked.c_str(), line, sizeof(line))) return 0;
        if (line[0] == 0) return byDefault;
        std::string answer = Lowered(line);
        if (answer.size() == 1 && strchr(keys, answer[0]) != nullptr) return answer[0];
        // Yes and no also as words, English or translated, and by the translation's letter.
        if (strchr(keys, 'y') != nullptr &&
            IsAnswerWord(answer, kConsoleTexts[TextYes], Say(TextYes)))
            return 'y';
        if (strchr(keys, 'n') != nullptr &&
            IsAnswerWord(answer, kConsoleTexts[TextNo], Say(TextNo)))
            return 'n';
        fprintf(stderr, "%s\n", Say(TextAnswerAgain));
    }
}

void ConsoleUi::SayIfCancelled() {
    if (Session().cancelState == 0 || saidCancelled_) return;
    saidCancelled_ = true;
    fprintf(stderr, "%s\n", Say(TextCancelled));
}

void ConsoleUi::ShowText(const char* text) {
    // The dialog's text area shows the last text it was given. A terminal cannot take back
    // what it has printed: the text waits until something else is written.
    if (quiet_) return;
    pendingText_ = text;
    textPending_ = true;
}

bool ConsoleUi::AskLicense() {
    char* text = TakeLicenseText(&licenseWindow_);
    // A script without a license shows nothing and counts as accepted.
    if (text == nullptr) return true;
    // --accept: the license is taken as accepted; it is still shown unless --quiet.
    if (accept_) {
        if (!quiet_) ShowHeadedText(licenseCaption_, text, false);
        Release(text);
        return true;
    }
    ShowHeadedText(licenseCaption_, text);
    Release(text);
    // Ctrl+C in the pager cancels: no question follows.
    if (Session().cancelState != 0) return false;
    char prompt[kDialogTextBuffer + 8];
    snprintf(prompt, sizeof(prompt), "%s ", VisibleText(Say(TextAcceptLicense)).Text());
    if (!interactive_) {
        CannotAsk(Say(TextAcceptLicense), Say(TextHintTerminal));
        return false;
    }
    return Choose(prompt, "yn", 'n') == 'y';
}

void ConsoleUi::ShowHeadedText(const char* heading, const char* text, bool paged) {
    EndProgressLine();
    // The same plain text the dialogs show where no page can be shown.
    char* converted = TextForPlainControl(text);
    std::string plain = converted != nullptr ? converted : "";
    Release(converted);
    int rows = 0;
    int columns = 0;
    winsize size;
    if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
        columns = size.ws_col;
        if (interactive_ && paged) rows = size.ws_row;
    }
    // The author's lines stay broken; each is wrapped at the terminal's width.
    std::vector<std::string> lines = WrapLine(VisibleText(heading).Text(), columns);
    lines.push_back(std::string(StrLen(heading), '='));
    lines.push_back("");
    size_t start = 0;
    while (start < plain.size()) {
        size_t end = plain.find('\n', start);
        if (end == std::string::npos) end = plain.size();
        size_t stop = end > start && plain[end - 1] == '\r' ? end - 1 : end;
        for (std::string& line :
             WrapLine(VisibleText(plain.substr(start, stop - start).c_str()).Text(), columns))
            lines.push_back(line);
        start = end + 1;
    }
    // A text longer than the terminal waits for the reader at each page; the line the
    // prompt takes is kept free.
    int left = rows > 2 ? rows - 1 : -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (left == 0) {
            fflush(stdout);
            PagerKey key = ReadPagerKey(Say(TextMore));
            if (key == PagerPage) {
                left = rows - 1;
            } else if (key == PagerLine) {
                left = 1;
            } else {
                break;
            }
        }
        printf("%s\n", lines[i].c_str());
        if (left > 0) --left;
    }
    printf("\n");
    fflush(stdout);
}

void ConsoleUi::SetCaption(void* window, const char* text) {
    CopyTruncated(window == &licenseWindow_ ? licenseCaption_ : caption_, text, sizeof(caption_));
}

bool ConsoleUi::SetTarget(const char* folder) {
    if (StrLen(folder) >= sizeof(target_)) return false;
    CopyString(target_, folder);
    CopyString(destination_, folder);
    return true;
}

void ConsoleUi::SetDestinationText(const char* text) {
    // A TempMode script installs into its private temporary folder, --target or not.
    if (target_[0] != 0 && !Session().tempMode) return;
    CopyTruncated(destination_, text, sizeof(destination_));
}

void ConsoleUi::AddDestinationChoice(const char*) {
    // A terminal has no drop-down list; the question offers the box's text.
}

void ConsoleUi::NameUnusableDestination(const char* folder) {
    if (Session().tempMode) return;
    bool existed = false;
    const char* problem = DestinationProblem(folder, &existed);
    if (problem == nullptr) return;
    std::string line;
    VisibleText shown(folder);
    if (existed) {
        line = Say(TextCannotInstallInto);
        line += " ";
        line += shown.Text();
    } else {
        const char* english = "Cannot create folder %s";
        const char* format = GetMessageText(MsgCannotCreateFolder);
        if (!SameConversions(format, english)) format = english;
        char text[kPathBuffer * 4 + 300];
        snprintf(text, sizeof(text), format, shown.Text());
        line = text;
    }
    line += ": ";
    line += problem;
    AppendListLine(line.c_str(), true);
    // The installation goes on to fail as it would have; its lines about each file, and
    // its box about the folder, would only say the same again.
    destinationRefused_ = true;
}

void ConsoleUi::ShowErrorSummary(const char* text, const char* caption, int exitCode) {
    // The dialogs' texts speak of Windows and of their list; the terminal has its own.
    if (exitCode == ExitCreateFailed)
        text = Say(TextSummaryNotCreated);
    else if (exitCode != ExitCorrupt)
        text = Say(TextSummaryErrors);
    ShowMessage(text, caption);
}

void ConsoleUi::SayInstalled(const InstallSession& session) {
    // Where everything went, unless it went into a temporary folder that is gone by now.
    if (!session.installing && session.cancelState == 0 && session.errorLines == 0 &&
        !session.stoppedByError && !session.tempMode && session.installFolder[0] != 0) {
        bool one = session.filesInstalled == 1;
        const char* english = kConsoleTexts[one ? TextInstalledOne : TextInstalledMany];
        const char* format = Say(one ? TextInstalledOne : TextInstalledMany);
        // A translation that asks for other arguments than the English text is not used.
        if (!SameConversions(format, english)) format = english;
        VisibleText folder(session.installFolder);
        if (one)
            printf(format, folder.Text());
        else
            printf(format, session.filesInstalled, folder.Text());
        putchar('\n');
        fflush(stdout);
    }
}

void ConsoleUi::FinishAfterStop() {
    InstallSession& session = Session();
    session.finished = true;
    session.installing = false;
    session.stoppedByError = true;
    EndProgressLine();
    SayIfCancelled();
    if (session.tempMode) RemoveTempFolder();
}

void ConsoleUi::EndProgressLine() {
    // The bar is taken off the last line; the next line is written where it stood.
    if (barShown_ && stderrTerminal_) fputs("\r\033[K", stderr);
    barShown_ = false;
    ShowPendingText();
}

void ConsoleUi::ShowPendingText() {
    if (!textPending_) return;
    textPending_ = false;
    ShowHeadedText(caption_, pendingText_.c_str());
}

void ConsoleUi::AppendListLine(const char* text, bool emphasised) {
    // --quiet and /s print no line per file, --list and --info none of the reader's notes;
    // the errors still show.
    if (!emphasised && (quiet_ || list_ || info_ || Session().commandLineSilent)) return;
    if (emphasised && destinationRefused_ &&
        strncmp(text, cannotCreate_.c_str(), cannotCreate_.size()) == 0)
        return;
    EndProgressLine();
    if (!emphasised) {
        printf("%s\n", VisibleText(text).Text());
        fflush(stdout);
    } else {
        fflush(stdout);
        if (stderrTerminal_)
            fprintf(stderr, "\033[1;31m%s\033[0m\n", VisibleText(text).Text());
        else
            fprintf(stderr, "%s\n", VisibleText(text).Text());
    }
    if (shownPercent_ >= 0) DrawBar();
}

void ConsoleUi::SetProgress(int percent) {
    if (!stderrTerminal_ || quiet_) return;
    // The first amount reported is where the archive's data begins (the program before it
    // is not the user's data): the bar counts from there.
    if (progressStart_ < 0) progressStart_ = percent >= 100 ? 0 : percent;
    int shown =
        percent <= progressStart_ ? 0 : (percent - progressStart_) * 100 / (100 - progressStart_);
    if (shown > 100) shown = 100;
    if (shown == shownPercent_ && barShown_) return;
    shownPercent_ = shown;
    DrawBar();
}

void ConsoleUi::DrawBar() {
    int columns = 80;
    winsize size;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) columns = size.ws_col;
    // "[", the bar, "] ", "100%", and one column kept free so that the line never wraps.
    int width = columns - 9;
    if (width > 60) width = 60;
    char bar[64];
    if (width < 1) width = 0;
    int filled = shownPercent_ * width / 100;
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[width] = 0;
    fprintf(stderr, "\r[%s] %3d%%", bar, shownPercent_);
    fflush(stderr);
    barShown_ = true;
}

void ConsoleUi::PumpMessage() {}

bool ConsoleUi::ReadAnswer(const char* prompt, char* out, size_t size, bool echo, bool* tooLong) {
    EndProgressLine();
    if (tooLong != nullptr) *tooLong = false;
    // After Ctrl+C no question waits for an answer.
    if (!interactive_ || Session().cancelState != 0) return false;
    termios saved;
    bool restore = false;
    // Echo goes off before the prompt shows: switching it drops what was typed before, which
    // must never be an answer typed to the prompt.
    if (!echo && tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        restore = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    fprintf(stderr, "%s", prompt);
    fflush(stderr);
    // The whole line is read, however long: nothing of it may stay for the shell.
    size_t used = 0;
    bool got = false;
    bool cut = false;
    for (;;) {
        int c = getc(stdin);
        if (c == EOF) break;
        got = true;
        if (c == '\n') break;
        if (used + 1 < size)
            out[used++] = static_cast<char>(c);
        else
            cut = true;
    }
    out[used] = 0;
    if (restore) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        fputs("\n", stderr);
    }
    if (!got) return false;
    StripLineEnd(out);
    if (tooLong != nullptr) *tooLong = cut;
    return true;
}

bool ConsoleUi::PromptRetry(const char* text, const char* caption) {
    char prompt[kPathBuffer + kDialogTextBuffer + 64];
    // The text names a file: no line of it is the program's own.
    snprintf(prompt, sizeof(prompt), "%s: %s\n%s ", VisibleText(caption).Text(),
             VisibleText(text).Text(), VisibleText(Say(TextRetryOrCancel)).Text());
    // Without a terminal nobody can free the disk: the answer is Cancel, and the error that
    // ends the run names the file.
    if (!interactive_) return false;
    return Choose(prompt, "rc", 'r', Say(TextRetry)) == 'r';
}

bool ConsoleUi::PromptYesNo(const char* text, const char* caption) {
    char prompt[kPathBuffer + kDialogTextBuffer + 64];
    snprintf(prompt, sizeof(prompt), "%s: %s\n%s ", VisibleText(caption).Text(),
             VisibleText(text, true).Text(), VisibleText(Say(TextYesOrNo)).Text());
    if (!interactive_) {
        CannotAsk(text, Say(TextHintTerminal));
        return false;
    }
    return Choose(prompt, "yn", 'y', Say(TextYes)) == 'y';
}

void ConsoleUi::ShowMessage(const char* text, const char* caption) {
    // The folder that cannot be entered has been named with its reason already.
    if (destinationRefused_ && strstr(text, GetMessageText(MsgFolderNotAccessible)) != nullptr)
        return;
    EndProgressLine();
    fprintf(stderr, "%s: %s\n", VisibleText(caption).Text(), VisibleText(text, true).Text());
}

bool ConsoleUi::PromptPassword(char* out, size_t size, const char* fileName) {
    if (hasFilePassword_) {
        CopyTruncated(out, filePassword_, size);
        return true;
    }
    char prompt[kPathBuffer + kDialogTextBuffer + 32];
    snprintf(prompt, sizeof(prompt), "%s %s: ", VisibleText(Say(TextPasswordFor)).Text(),
             VisibleText(fileName).Text());
    if (!interactive_) {
        CannotAsk(prompt, Say(TextHintTerminal));
        return false;
    }
    char line[256];
    bool got = ReadAnswer(prompt, line, sizeof(line), false);
    if (got) CopyTruncated(out, line, size);
    memset(line, 0, sizeof(line));
    return got;
}

bool ConsoleUi::PromptNextVolume(char* name) {
    char prompt[kPathBuffer + kDialogTextBuffer + 300];
    snprintf(prompt, sizeof(prompt), "%s: %s\n%s ",
             VisibleText(GetMessageText(MsgNextVolume)).Text(), VisibleText(name).Text(),
             VisibleText(Say(TextVolumeFile)).Text());
    if (!interactive_) {
        CannotAsk(prompt, Say(TextHintVolume));
        return false;
    }
    char line[kPathBuffer];
    if (!ReadAnswer(prompt, line, sizeof(line))) return false;
    if (line[0] != 0) CopyTruncated(name, line, kPathBuffer);
    return true;
}

ReplaceChoice ConsoleUi::PromptReplace(const char* name, uint32_t newSize, uint32_t newDosTime) {
    if (!interactive_) {
        EndProgressLine();
        fprintf(stderr, "%s %s\n", VisibleText(name).Text(), Say(TextExistsNoTerminal));
        return ReplaceCancel;
    }
    // Both files as the dialog shows them: size and time of change.
    char existing[kDialogTextBuffer + 64] = "";
    struct stat info;
    if (stat(name, &info) == 0) {
        tm local;
        char when[32] = "";
        if (localtime_r(&info.st_mtime, &local) != nullptr)
            strftime(when, sizeof(when), "%Y-%m-%d %H:%M", &local);
        snprintf(existing, sizeof(existing), " (%llu %s, %s)",
                 static_cast<unsigned long long>(info.st_size),
                 VisibleText(GetMessageText(MsgBytes)).Text(), when);
    }
    char newWhen[32];
    FormatDosTime(newDosTime, newWhen, sizeof(newWhen));
    char prompt[kPathBuffer + 5 * kDialogTextBuffer + 300];
    snprintf(
        prompt, sizeof(prompt), "%s: %s\n%s%s\n%s (%u %s, %s)\n%s ",
        VisibleText(Say("The following file already exists", "REPLACEFILEDLG")).Text(),
        VisibleText(name).Text(),
        VisibleText(Say("Would you like to replace the existing file", "REPLACEFILEDLG")).Text(),
        existing, VisibleText(Say("with this one ?", "REPLACEFILEDLG")).Text(), newSize,
        VisibleText(GetMessageText(MsgBytes)).Text(), newWhen,
        VisibleText(Say(TextReplaceChoices)).Text());
    switch (Choose(prompt, "ynaerc", 'y', Say(TextYes))) {
        case 'y':
            return ReplaceYes;
        case 'n':
            return ReplaceNo;
        case 'a':
            return ReplaceYesToAll;
        case 'e':
            return ReplaceNoToAll;
        case 'r':
            return ReplaceRename;
        default:
            return ReplaceCancel;
    }
}

bool ConsoleUi::PromptNewName(char* name) {
    char line[kPathBuffer];
    char prompt[kDialogTextBuffer + 8];
    snprintf(prompt, sizeof(prompt), "%s ", VisibleText(Say(TextNewName)).Text());
    if (!ReadAnswer(prompt, line, sizeof(line)) || line[0] == 0) return false;
    // The rename prompt takes at most 79 characters, wherever it is shown.
    constexpr size_t kNewNameBuffer = 80;
    CopyTruncated(name, line, kNewNameBuffer);
    return true;
}
