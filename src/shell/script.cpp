#include "shell/script.h"

#include "platform/strings.h"
#include "platform/system.h"
#include "run/install_session.h"

namespace {

// The keywords, in the order a key is compared with them.
enum Keyword : int {
#define SCRIPT_KEYWORD(id, name) id,
#include "resources/script_keywords.def"
#undef SCRIPT_KEYWORD
    KeyNone,
};

const char* const kKeywords[] = {
#define SCRIPT_KEYWORD(id, name) name,
#include "resources/script_keywords.def"
#undef SCRIPT_KEYWORD
};

Keyword FindKeyword(const char* key) {
    for (int i = 0; i < KeyNone; ++i)
        if (EqualIgnoreCase(key, kKeywords[i]) == 0) return static_cast<Keyword>(i);
    return KeyNone;
}

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// The display text as the Display pass builds it: its length and room are kept, so that
// many Text lines grow it in amortised linear time rather than copying it for every line.
struct DisplayBuilder {
    size_t length = 0;
    size_t room = 0;
};

void GrowDisplayText(InstallSession& session, DisplayBuilder& built, size_t add) {
    if (session.displayText != nullptr && built.room == 0) {
        built.length = StrLen(session.displayText);
        built.room = built.length + 1;
    }
    size_t need = built.length + add + 1;
    if (need <= built.room) return;
    size_t room = built.room * 2 > need ? built.room * 2 : need;
    auto* grown = static_cast<char*>(Reallocate(session.displayText, room));
    if (grown == nullptr) StopNoMemory();
    if (session.displayText == nullptr) grown[0] = 0;
    session.displayText = grown;
    built.room = room;
}

// Appends `text` to the display text.
void AppendDisplayText(InstallSession& session, DisplayBuilder& built, const char* text) {
    size_t add = StrLen(text);
    GrowDisplayText(session, built, add);
    CopyString(session.displayText + built.length, text);
    built.length += add;
}

// Separates the next Text line from what is there already.
void AddLineBreak(InstallSession& session, DisplayBuilder& built) {
    if (session.displayText == nullptr) return;
    AppendDisplayText(session, built, "<br>");
}

// Silent: an earlier hidden mode (from the script or the command line) stays.
void ApplySilent(InstallSession& session, const char* value) {
    if (session.silentMode == 1) return;
    session.silentMode = IsDigit(value[0]) ? value[0] - '0' : 2;
}

void ApplyOverwrite(InstallSession& session, const char* value) {
    switch (value[0]) {
        case 0:
        case '1':
            session.overwriteAll = true;
            session.skipAll = false;
            break;
        case '0':
            session.overwriteAll = false;
            session.skipAll = false;
            break;
        case '2':
            session.overwriteAll = false;
            session.skipAll = true;
            break;
        default:
            break;
    }
}

}  // namespace

const char* ReadScriptLine(const char* position, char* line, char* value, bool* hasValue) {
    if (hasValue != nullptr) *hasValue = false;
    line[0] = 0;
    if (value != nullptr) value[0] = 0;
    if (position == nullptr || *position == 0) return nullptr;
    // A longer line is cut at the buffer and the rest of it passed over.
    const char* p = position;
    int n = 0;
    while (*p != 0 && !IsLineEnd(*p)) {
        if (n < kScriptBuffer - 1) line[n++] = *p;
        ++p;
    }
    line[n] = 0;
    if (*p == '\r') {
        ++p;
        if (*p == '\n') ++p;
    } else if (*p == '\n') {
        ++p;
    }
    if (value != nullptr) {
        char* equals = const_cast<char*>(FindChar(line, '='));
        if (equals != nullptr) {
            *equals = 0;
            if (hasValue != nullptr) *hasValue = true;
            // Values are environment-expanded, cut at the buffer; blocks never are.
            ExpandEnvironment(equals + 1, value, kScriptBuffer);
        }
    }
    return p;
}

char* ReadScriptBlock(const char* position) {
    // A line adds at most one character more than it takes from the script (two for a last
    // line with no line end) and takes at least one, so a block never holds more than twice
    // what is left, plus one: a short script's many Text lines do not each take the buffer.
    size_t left = position != nullptr ? StrLen(position) : 0;
    size_t room = left < kScriptBlockBuffer / 2 ? 2 * left + 2 : kScriptBlockBuffer;
    auto* block = static_cast<char*>(Allocate(room));
    if (block == nullptr) StopNoMemory();
    block[0] = 0;
    size_t length = 0;
    char line[kScriptBuffer];
    const char* p = position;
    while ((p = ReadScriptLine(p, line, nullptr, nullptr)) != nullptr) {
        if (length == 0 && line[0] == '{') continue;
        if (line[0] == '}') break;
        // A longer block is cut at the buffer; what does not fit is dropped.
        for (const char* s = line; *s != 0 && length < room - 1; ++s) block[length++] = *s;
        while (length > 0 && block[length - 1] == ' ') --length;
        for (const char* s = "\r\n"; *s != 0 && length < room - 1; ++s) block[length++] = *s;
        block[length] = 0;
    }
    return block;
}

const char* NextParameter(const char* position, char* parameter) {
    parameter[0] = 0;
    if (position == nullptr || *position == 0) return nullptr;
    const char* start = position;
    const char* p = position;
    bool quoted = false;
    int n = 0;
    // A longer parameter is cut at the buffer; the scan still finds its end.
    auto put = [&](char c) {
        if (n < kScriptBuffer - 1) parameter[n++] = c;
    };
    while (*p != 0) {
        char c = *p;
        if (c == '"') {
            if (p[1] == '"' && (quoted || p != start || (p[2] != ',' && p[2] != 0))) {
                put('"');
                p += 2;
                continue;
            }
            if (quoted || FindChar(p + 1, '"') != nullptr) {
                quoted = !quoted;
            } else {
                // An opening quote that nothing closes is an ordinary character.
                put(c);
            }
            ++p;
            continue;
        }
        if (c == ',' && !quoted) {
            ++p;
            while (*p == ' ' || *p == '\t') ++p;
            parameter[n] = 0;
            return p;
        }
        put(c);
        ++p;
    }
    parameter[n] = 0;
    return p;
}

void RunScriptPass(ScriptPass pass, ScriptActions& actions) {
    InstallSession& session = Session();
    if (session.scriptText == nullptr || session.scriptLength == 0) return;
    // About 36 KB of buffers: kept off the stack of the dialog procedures that run passes.
    struct Buffers {
        char line[kScriptBuffer];
        char value[kScriptBuffer];
        char parameters[6][kScriptBuffer];
    };
    auto* b = static_cast<Buffers*>(Allocate(sizeof(Buffers)));
    if (b == nullptr) StopNoMemory();
    const char* parameterList[6];
    for (int i = 0; i < 6; ++i) parameterList[i] = b->parameters[i];

    DisplayBuilder built;
    const char* next = session.scriptText;
    for (;;) {
        bool hasValue = false;
        next = ReadScriptLine(next, b->line, b->value, &hasValue);
        if (next == nullptr) break;
        const char* p = b->value;
        for (int i = 0; i < 6; ++i) p = NextParameter(p, b->parameters[i]);

        switch (FindKeyword(b->line)) {
            case KeyDelete:
                if (pass == PassDelete) actions.DeleteByMask(b->value);
                break;
            case KeyText:
                if (pass == PassDisplay) {
                    AddLineBreak(session, built);
                    if (hasValue) {
                        AppendDisplayText(session, built, b->value);
                    } else {
                        char* block = ReadScriptBlock(next);
                        AppendDisplayText(session, built, block);
                        Release(block);
                    }
                }
                break;
            case KeyTitle:
                if (pass == PassDisplay) actions.SetCaption(b->value);
                break;
            case KeyPath:
                if (pass == PassDisplay) actions.SetDestinationFromScript(b->value);
                break;
            case KeySilent:
                ApplySilent(session, b->value);
                break;
            case KeyOverwrite:
                ApplyOverwrite(session, b->value);
                break;
            case KeySetup:
                if (pass == PassSetup) actions.RunProgram(b->value, false);
                break;
            case KeyTempMode:
                if (pass == PassTemp) {
                    actions.EnterTempMode(b->value, b->parameters[0], b->parameters[1]);
                } else if (pass == PassEarly) {
                    if (session.silentMode == 0) session.silentMode = 2;
                    session.tempMode = true;
                }
                break;
            case KeyLicense:
                if (pass == PassLicense) {
                    if (b->value[0] != 0) actions.SetCaption(b->value);
                    if (session.licenseText != nullptr) Release(session.licenseText);
                    session.licenseText = ReadScriptBlock(next);
                }
                break;
            case KeyPresetup:
                if (pass == PassPresetup) actions.RunProgram(b->value, true);
                break;
            case KeyShortcut:
                if (pass == PassShortcut) actions.CreateShortcutFromScript(parameterList);
                break;
            case KeySavePath:
                if (pass == PassEarly) session.savePath = true;
                break;
            case KeyExtSign:
            case KeyNone:
                break;
        }
    }
    Release(b);
}
