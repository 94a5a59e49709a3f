// Exit codes, error lines and the fatal stop.
#pragma once

#include <cstdarg>

enum ExitCode : int {
    ExitSuccess = 0,
    ExitWarning = 1,
    ExitFatal = 2,
    ExitCorrupt = 3,
    ExitWriteFailed = 5,
    ExitOpenFailed = 6,
    ExitNoMemory = 8,
    ExitCreateFailed = 9,
    ExitCancelled = 255,
};

class ErrorReporter {
  public:
    // Records a code by precedence: warnings and cancels only over nothing, a fatal code
    // over nothing or a warning, every other code always.
    void RecordExitCode(int code);
    void ClearExitCode() { code_ = ExitSuccess; }
    int RecordedCode() const { return code_; }

    // One emphasised error line; nothing after a cancel or for an empty format.
    void ReportError(const char* format, ...);
    void ReportErrorV(const char* format, va_list args);

    // Records the code, closes every file, lets the dialog finish, ends the process with
    // the given code.
    [[noreturn]] void Stop(int code);
    [[noreturn]] void StopNoMemory();
    [[noreturn]] void StopReadError(const char* name);
    [[noreturn]] void StopWriteError(const char* name);
    [[noreturn]] void StopCloseError(const char* name);
    [[noreturn]] void StopSeekError(const char* name);
    void ReportOpenError(const char* name);
    void ReportCreateError(const char* name);
    // An error line for `name` from `format`, with the system's reason for the last failure
    // where the system gives one.
    void ReportSystemError(const char* format, const char* name);
    bool AskWriteRetry(const char* name);
    bool AskReadRetry(const char* name) {
        (void)name;
        return false;
    }

  private:
    int code_ = ExitSuccess;
};

ErrorReporter& Errors();

// Makes the run the receiver of the platform's failures: files the system refuses and
// memory it does not give. Called once at start-up.
void InstallRunHandlers();

// Puts the process-wide run state back to its start: session, recorded code, the
// platform's failure handler. For tests that run several scenarios in one process.
void ResetRunState();
