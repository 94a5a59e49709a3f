/*
 * Passes over the program name, keeps what follows as the switch text, and scans that copy outside
 * quotes for the silent switch.
 */
#include "shell/command_line.h"

#include "platform/strings.h"

namespace {
// Only the blank separates here; a tab is part of the text around it.
bool IsBlank(char c) {
    return c == ' ';
}
}  // namespace

void ParseCommandLine(const char* commandLine, CommandLineInfo* out) {
    out->switchText[0] = 0;
    out->silent = false;
    const char* p = commandLine;
    if (*p == '"') {
        // Stops on the closing quote, which the loop below then passes as a non-blank.
        p = FindChar(p + 1, '"');
        if (p == nullptr) return;
    }
    while (*p && !IsBlank(*p) && *p != '/') ++p;
    if (*p == 0) return;
    CopyTruncated(out->switchText, p, sizeof(out->switchText));

    const char* text = out->switchText;
    int quotes = 0;
    for (size_t i = 0; text[i]; ++i) {
        if (text[i] == '"') ++quotes;
        if (quotes % 2 != 0) continue;
        // A slash counts anywhere, a dash only at the start or after a blank: a/s turns silent on,
        // a-s does not.
        bool switchStart = text[i] == '/' || (text[i] == '-' && (i == 0 || IsBlank(text[i - 1])));
        if (switchStart && (text[i + 1] == 's' || text[i + 1] == 'S') &&
            (text[i + 2] == 0 || IsBlank(text[i + 2]))) {
            out->silent = true;
            break;
        }
    }

    const char* q = text;
    while (IsBlank(*q)) ++q;
    if (*q == 0) out->switchText[0] = 0;
}
