// The installation actions the setup script asks for. They work in the process's current
// folder, which the installation has made the destination.
#pragma once

#include "shell/script.h"

// The actions of the installer itself, for the passes run with `window` (the main or the
// license dialog, or none for the Setup pass).
class InstallActions : public ScriptActions {
  public:
    explicit InstallActions(void* window) : window_(window) {}
    void DeleteByMask(const char* mask) override;
    void SetCaption(const char* text) override;
    void SetDestinationFromScript(const char* value) override;
    void RunProgram(char* command, bool presetup) override;
    void EnterTempMode(const char* value, const char* parameter1, const char* parameter2) override;
    void CreateShortcutFromScript(const char* const parameters[6]) override;

  private:
    void* window_;
};

// One pass of the session's script with the installer's actions.
void RunScriptPass(void* window, ScriptPass pass);

// The destination named by a Path value: ".\"-relative, absolute, or under the program
// files folder. Sets `scriptPath`, applies a remembered folder and fills the destination
// box.
void SetDestinationFromScript(const char* value);
// The name a destination is remembered under: `scriptPath` with ':', '\' and '/' as '%'.
void SavedPathValueName(const char* scriptPath, char* name);
// With SavePath, `path` (kPathBuffer bytes) becomes the folder remembered for it.
void LoadSavedPath(char* path);
void SaveChosenPath(const char* folder);

// Chooses a new temporary folder as the destination and asks the TempMode question.
void EnterTempMode(const char* value, const char* parameter1, const char* parameter2);
// Leaves and removes the current folder when it is one of this program's temporary ones.
void RemoveTempFolder();

// Deletes what `mask` matches inside the current folder, never anything outside it.
void DeleteByMask(const char* mask);

// Starts a Setup or Presetup command (a buffer of kScriptBuffer bytes, changed in place)
// with the installer's switches appended, waiting where the installation must.
void RunProgram(char* command, bool presetup);

// A shortcut from the six Shortcut parameters.
void CreateShortcutFromScript(const char* const parameters[6]);

// The installation sequence into the entered folder: remembered path, Presetup, Delete,
// extraction, shortcuts.
void InstallInto(const char* folder);
