#include "platform/failures.h"

#include "platform/system.h"

namespace {
// For programs that never install the run's handler: nothing is shown, and a fatal
// failure ends the process with the codes the run uses for it.
class QuietFailures final : public FailureHandler {
  public:
    void OpenFailed(const char*) override {}
    void CreateFailed(const char*) override {}
    bool RetryWrite(const char*) override { return false; }
    [[noreturn]] void ReadFailed(const char*) override { EndProcess(kFatal); }
    [[noreturn]] void WriteFailed(const char*) override { EndProcess(kWriteFailed); }
    [[noreturn]] void SeekFailed(const char*) override { EndProcess(kFatal); }
    [[noreturn]] void CloseFailed(const char*) override { EndProcess(kFatal); }
    [[noreturn]] void OutOfMemory() override { EndProcess(kNoMemory); }

  private:
    static constexpr int kFatal = 2;
    static constexpr int kWriteFailed = 5;
    static constexpr int kNoMemory = 8;
};

QuietFailures gQuiet;
FailureHandler* gHandler = &gQuiet;
}  // namespace

FailureHandler& Failures() {
    return *gHandler;
}

void SetFailureHandler(FailureHandler* handler) {
    gHandler = handler != nullptr ? handler : &gQuiet;
}

void StopNoMemory() {
    gHandler->OutOfMemory();
    // Not reached: every handler ends the process here.
    EndProcess(8);
}
