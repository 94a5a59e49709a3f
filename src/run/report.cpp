#include "run/report.h"

#include <cstdarg>

#include "platform/strings.h"
#include "run/install_session.h"
#include "run/messages.h"
#include "ui/ui.h"

namespace {
// Not owned: the sink must outlive its use here, and null turns it off.
LineSink* gLineSink = nullptr;

void AppendLine(const char* text, bool emphasised) {
    if (HasDisplay()) {
        Display().AppendListLine(text, emphasised);
        // The text area shows the list from now on, in place of any text.
        Session().listActive = true;
    } else if (gLineSink != nullptr) {
        gLineSink->Line(text, emphasised);
    }
}
}  // namespace

void SetLineSink(LineSink* sink) {
    gLineSink = sink;
}

void AddInfoLine(const char* text) {
    AppendLine(text, false);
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
    AppendLine(line, true);
    ++Session().errorLines;
}

bool AnnounceFile(const char* name, bool skipping) {
    char line[kPathBuffer];
    FormatText(line, GetMessageText(skipping ? MsgSkipping : MsgExtracting), name);
    AddInfoLine(line);
    PumpMessage();
    // Checked after the pump, since the message just handled may be the user's cancel.
    return Session().cancelState == 0;
}

int ProgressPercent(int64_t processed, int64_t total) {
    // Large values lose their low 8 bits: 3000000 of 12000000 becomes 11718 of 46875, which gives
    // 24, not 25.
    if (processed > 1000000) {
        processed >>= 8;
        total >>= 8;
    }
    // Tested after the shift, which turns a total below 256 into 0.
    if (total == 0) return 0;
    if (processed > total) return 100;
    return static_cast<int>(processed * 100 / total);
}

void ShowProgress(int64_t total, int64_t processed) {
    if (HasDisplay()) Display().SetProgress(ProgressPercent(processed, total));
    PumpMessage();
}

void PumpMessage() {
    if (HasDisplay()) Display().PumpMessage();
}

void FinishAfterStop() {
    if (HasDisplay()) Display().FinishAfterStop();
}
