// The setup script in the archive comment. There is no parsed form: every pass scans the
// whole text again from its first line and acts only on the keywords that belong to it.
#pragma once

#include "platform/base.h"

// Lines, values and parameters live in buffers of this size: 4095 characters and a
// terminator. Blocks hold at most kScriptBlockBuffer - 1 characters.
constexpr int kScriptBuffer = 4096;
constexpr int kScriptBlockBuffer = 65536;

enum ScriptPass : int {
    PassEarly,
    PassDisplay,
    PassLicense,
    PassTemp,
    PassPresetup,
    PassDelete,
    PassShortcut,
    PassSetup,
};

// What the passes make happen beyond the session's flags. The installer's own actions
// implement it; tests record the calls.
class ScriptActions {
  public:
    virtual ~ScriptActions() = default;
    virtual void DeleteByMask(const char* mask) = 0;
    // The caption of the window the pass runs for (main or license dialog).
    virtual void SetCaption(const char* text) = 0;
    virtual void SetDestinationFromScript(const char* value) = 0;
    // `command` is a buffer of kScriptBuffer bytes, changed in place.
    virtual void RunProgram(char* command, bool presetup) = 0;
    virtual void EnterTempMode(const char* value, const char* parameter1,
                               const char* parameter2) = 0;
    virtual void CreateShortcutFromScript(const char* const parameters[6]) = 0;
};

// Reads the line at `position` into `line` (kScriptBuffer bytes). With `value` (also
// kScriptBuffer bytes) the line is split at its first "=": the key stays in `line`, the
// rest goes environment-expanded into `value`, and `hasValue` tells whether there was an
// "=". Returns the start of the next line, or null at the end of the text.
const char* ReadScriptLine(const char* position, char* line, char* value, bool* hasValue);

// The block of lines starting at `position`, up to a line beginning with "}" (leading "{"
// lines skipped), each line with its trailing blanks cut and CR LF added. A new text owned
// by the caller (Release).
char* ReadScriptBlock(const char* position);

// One comma-separated parameter of a value into `parameter` (kScriptBuffer bytes).
// Returns where the next one starts, or null when there was none left.
const char* NextParameter(const char* position, char* parameter);

// One pass over the session's script.
void RunScriptPass(ScriptPass pass, ScriptActions& actions);
