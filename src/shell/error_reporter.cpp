/*
 * Holds the process's single session and error reporter, and turns failures into error lines, a
 * recorded exit code and, for the stopping methods, the end of the process. Those methods report
 * first and then go through Stop, which records the code and closes the files before the final
 * steps. ReportError writes nothing once the session's cancelState is set, but stopping still goes
 * ahead.
 */
#include "shell/error_reporter.h"

#include "platform/file_handle.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "shell/install_session.h"
#include "shell/messages.h"
#include "ui/ui.h"

namespace {
ErrorReporter gErrors;
InstallSession gSession;
}  // namespace

ErrorReporter& Errors() {
    return gErrors;
}
InstallSession& Session() {
    return gSession;
}

void ResetRunState() {
    gSession = InstallSession{};
    gErrors.ClearExitCode();
}

// ExitWarning and ExitCancelled replace only success, ExitFatal only success or a warning: fatal
// after a warning gives ExitFatal, after a cancel the cancel stays. Other codes overwrite whatever
// is recorded.
void ErrorReporter::RecordExitCode(int code) {
    switch (code) {
        case ExitWarning:
        case ExitCancelled:
            if (code_ == ExitSuccess) code_ = code;
            break;
        case ExitFatal:
            if (code_ == ExitSuccess || code_ == ExitWarning) code_ = code;
            break;
        default:
            code_ = code;
    }
}

void ErrorReporter::ReportError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    ReportErrorV(format, args);
    va_end(args);
}

void ErrorReporter::ReportErrorV(const char* format, va_list args) {
    if (Session().cancelState != 0) return;
    if (format == nullptr || *format == 0) return;
    // Formatting and writing may change the system's last error, so it is put back for the caller.
    uint32_t lastError = LastErrorCode();
    char line[kPathBuffer];
    FormatTextV(line, format, args);
    // Passed as an argument so that a percent sign in a file name is not read as a format.
    AddErrorLine("%s", line);
    if (lastError != 0) SetLastErrorCode(lastError);
}

void ErrorReporter::Stop(int code) {
    RecordExitCode(code);
    CloseAllFiles();
    FinishAfterStop();
    // The code passed in is used even when RecordExitCode kept an earlier one.
    EndProcess(code);
}

void ErrorReporter::StopNoMemory() {
    // Written even after a cancel: the user must learn why the run ended.
    AddErrorLine("%s", GetMessageText(107));
    Stop(ExitNoMemory);
}

void ErrorReporter::StopReadError(const char* name) {
    ReportError(GetMessageText(117), name);
    Stop(ExitFatal);
}

void ErrorReporter::StopWriteError(const char* name) {
    ReportError(GetMessageText(116), name);
    Stop(ExitWriteFailed);
}

void ErrorReporter::StopCloseError(const char* name) {
    ReportError(GetMessageText(118), name);
    Stop(ExitFatal);
}

void ErrorReporter::StopSeekError(const char* name) {
    ReportError(GetMessageText(516), name);
    Stop(ExitFatal);
}

void ErrorReporter::ReportOpenError(const char* name) {
    ReportError(GetMessageText(109), name);
}

void ErrorReporter::ReportCreateError(const char* name) {
    ReportError(GetMessageText(110), name);
}

bool ErrorReporter::AskWriteRetry(const char* name) {
    uint32_t lastError = LastErrorCode();
    char text[kPathBuffer];
    FormatText(text, GetMessageText(116), name);
    bool retry = Ui().AskRetry(text, GetMessageText(126));
    SetLastErrorCode(lastError);
    return retry;
}

void StopNoMemory() {
    Errors().StopNoMemory();
}
