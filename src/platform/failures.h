// Where the platform sends the failures it cannot handle itself: files the system refuses
// and memory it does not give. The run installs its handler at start-up and turns them
// into its messages and exit codes; the platform knows neither.
#pragma once

class FailureHandler {
  public:
    // A file that could not be opened or created; the caller goes on.
    virtual void OpenFailed(const char* name) = 0;
    virtual void CreateFailed(const char* name) = 0;
    // A write the system refused; true to try the same write again.
    virtual bool RetryWrite(const char* name) = 0;
    // Failures that end the run.
    [[noreturn]] virtual void ReadFailed(const char* name) = 0;
    [[noreturn]] virtual void WriteFailed(const char* name) = 0;
    [[noreturn]] virtual void SeekFailed(const char* name) = 0;
    [[noreturn]] virtual void CloseFailed(const char* name) = 0;
    [[noreturn]] virtual void OutOfMemory() = 0;

  protected:
    ~FailureHandler() = default;
};

// The handler in use; before one is installed, fatal failures end the process quietly.
FailureHandler& Failures();
void SetFailureHandler(FailureHandler* handler);
