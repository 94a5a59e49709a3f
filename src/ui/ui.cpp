#include "ui/ui.h"

#include "platform/strings.h"
#include "run/install_session.h"
#include "run/messages.h"

namespace {
UserInterface* gUi = nullptr;
}  // namespace

UserInterface& Ui() {
    return *gUi;
}
void SetUi(UserInterface* ui) {
    gUi = ui;
}

void AddInfoLine(const char* text) {
    if (gUi) gUi->AppendListLine(text, false);
}

void AddErrorLine(const char* format, ...) {
    if (format == nullptr) {
        ++Session().errorLines;
        return;
    }
    if (*format == 0) return;
    char line[kPathBuffer];
    va_list args;
    va_start(args, format);
    FormatTextV(line, format, args);
    va_end(args);
    // Lines written after the dialog has gone are lost, but still counted.
    if (gUi) gUi->AppendListLine(line, true);
    ++Session().errorLines;
}

bool AnnounceFile(const char* name, bool skipping) {
    char line[kPathBuffer];
    FormatText(line, GetMessageText(skipping ? MsgSkipping : MsgExtracting), name);
    AddInfoLine(line);
    PumpMessage();
    return Session().cancelState == 0;
}

int ProgressPercent(int64_t processed, int64_t total) {
    if (processed > 1000000) {
        processed >>= 8;
        total >>= 8;
    }
    if (total == 0) return 0;
    if (processed > total) return 100;
    return static_cast<int>(processed * 100 / total);
}

void ShowProgress(int64_t total, int64_t processed) {
    if (gUi) gUi->SetProgress(ProgressPercent(processed, total));
    PumpMessage();
}

void PumpMessage() {
    if (gUi) gUi->PumpMessage();
}

void FinishAfterStop() {
    if (gUi) gUi->FinishAfterStop(Session());
}
