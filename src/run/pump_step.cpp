#include "run/pump_step.h"

#include "platform/system.h"
#include "run/error_reporter.h"
#include "run/install_session.h"
#include "run/report.h"

namespace {
uint32_t gFirstTick = 0;
bool gTickRecorded = false;
constexpr uint32_t kQuietStartMs = 100;
}  // namespace

void ResetPumpStep() {
    gTickRecorded = false;
}

void PumpStep() {
    uint32_t now = TickCount();
    if (!gTickRecorded) {
        gFirstTick = now;
        gTickRecorded = true;
    }
    // The start time is never renewed: only the first moments of a run skip the pump.
    if (now - gFirstTick <= kQuietStartMs) return;
    if (Session().cancelState != 0) {
        Errors().RecordExitCode(ExitCancelled);
        Errors().Stop(ExitCancelled);
    }
    PumpMessage();
}
