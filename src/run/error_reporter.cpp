#include "run/error_reporter.h"

#include "platform/failures.h"
#include "platform/file_handle.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "run/install_session.h"
#include "run/messages.h"
#include "run/report.h"
#include "ui/ui.h"

namespace {
ErrorReporter gErrors;

// The platform's failures as the run reports them.
class RunFailures final : public FailureHandler {
  public:
    void OpenFailed(const char* name) override { gErrors.ReportOpenError(name); }
    void CreateFailed(const char* name) override {
        gErrors.RecordExitCode(ExitCreateFailed);
        gErrors.ReportCreateError(name);
    }
    bool RetryWrite(const char* name) override { return gErrors.AskWriteRetry(name); }
    [[noreturn]] void ReadFailed(const char* name) override {
        gErrors.AskReadRetry(name);
        gErrors.StopReadError(name);
    }
    [[noreturn]] void WriteFailed(const char* name) override { gErrors.StopWriteError(name); }
    [[noreturn]] void SeekFailed(const char* name) override { gErrors.StopSeekError(name); }
    [[noreturn]] void CloseFailed(const char* name) override { gErrors.StopCloseError(name); }
    [[noreturn]] void OutOfMemory() override { gErrors.StopNoMemory(); }
};
RunFailures gRunFailures;
}  // namespace

ErrorReporter& Errors() {
    return gErrors;
}

void InstallRunHandlers() {
    SetFailureHandler(&gRunFailures);
    InstallOutOfMemoryHandler();
}

void ResetRunState() {
    SetFailureHandler(&gRunFailures);
    Session() = InstallSession{};
    gErrors.ClearExitCode();
}

void ErrorReporter::RecordExitCode(int code) {
    // After a write failure (5) a fatal code (2) changes nothing, since 5 is neither success nor a
    // warning; a create failure (9) then replaces the 5. ExitSuccess also lands in the default
    // case and clears the code.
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
    // Read before formatting and output, which may change it, and put back afterwards so that the
    // caller can still ask why its call failed.
    uint32_t lastError = LastErrorCode();
    char line[kPathBuffer];
    FormatTextV(line, format, args);
    // The finished line goes through "%s" so that a percent sign in a file name is not read as a
    // conversion.
    AddErrorLine("%s", line);
    if (lastError != 0) SetLastErrorCode(lastError);
}

void ErrorReporter::Stop(int code) {
    RecordExitCode(code);
    CloseAllFiles();
    FinishAfterStop();
    // The code passed in counts here, not the recorded one: with 9 recorded, Stop(ExitFatal) ends
    // the process with 2.
    EndProcess(code);
}

void ErrorReporter::StopNoMemory() {
    // Written even after a cancel: the user must learn why the run ended.
    AddErrorLine("%s", GetMessageText(MsgNoMemory));
    Stop(ExitNoMemory);
}

void ErrorReporter::StopReadError(const char* name) {
    ReportError(GetMessageText(MsgReadError), name);
    Stop(ExitFatal);
}

void ErrorReporter::StopWriteError(const char* name) {
    ReportError(GetMessageText(MsgWriteError), name);
    Stop(ExitWriteFailed);
}

void ErrorReporter::StopCloseError(const char* name) {
    ReportError(GetMessageText(MsgCloseError), name);
    Stop(ExitFatal);
}

void ErrorReporter::StopSeekError(const char* name) {
    ReportError(GetMessageText(MsgSeekError), name);
    Stop(ExitFatal);
}

void ErrorReporter::ReportOpenError(const char* name) {
    ReportSystemError(GetMessageText(MsgCannotOpen), name);
}

void ErrorReporter::ReportCreateError(const char* name) {
    ReportSystemError(GetMessageText(MsgCannotCreate), name);
}

void ErrorReporter::ReportSystemError(const char* format, const char* name) {
    uint32_t lastError = LastErrorCode();
    const char* reason = SystemErrorReason(lastError);
    if (reason == nullptr) {
        ReportError(format, name);
        return;
    }
    char line[kPathBuffer];
    FormatText(line, format, name);
    ReportError("%s: %s", line, reason);
    // ReportError restores only the value it found on entry, which the calls above may already
    // have changed.
    SetLastErrorCode(lastError);
}

bool ErrorReporter::AskWriteRetry(const char* name) {
    uint32_t lastError = LastErrorCode();
    char text[kPathBuffer];
    FormatText(text, GetMessageText(MsgWriteError), name);
    bool retry = Prompts().PromptRetry(text, GetMessageText(MsgError));
    SetLastErrorCode(lastError);
    return retry;
}
