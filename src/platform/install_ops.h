// The system services the installation actions use: the settings store, the temporary
// folder, removing trees, starting and waiting for programs, shell folders and links.
// Windows makes the registry, shell and OLE calls; POSIX maps them to files under the
// XDG folders, posix_spawn/xdg-open and .desktop files.
#pragma once

#include "platform/base.h"

// The base folder of a relative script destination, cut to the buffer; false when it
// cannot be read (the relative destination is then used unchanged).
bool ReadProgramFilesFolder(char* dest, int size);

// The remembered destination stored under `valueName`; false when there is none.
bool ReadSavedPath(const char* valueName, char* dest, int size);
// Stores the remembered destination; failures are silent (false).
bool WriteSavedPath(const char* valueName, const char* folder);

// The system's temporary folder with a separator at its end; false when there is none.
bool TempFolderPath(char* dest, int size);
// Makes a new private folder for the temporary mode; false when something of that name
// exists already (a link included) or it cannot be made.
bool MakePrivateFolder(const char* path);

// Removes a folder with everything in it, silently; never follows a symbolic link.
bool RemoveTree(const char* path);
// Queues a file for deletion at the next restart where the system has that (false
// elsewhere).
bool DeleteAtRestart(const char* path);

// One start of a program or document.
struct StartRequest {
    const char* file;
    const char* parameters;  // null: none
    const char* verb;        // null: the default verb
    bool noErrorUi;          // the system shows no error of its own
    // Words passed on after the parameters exactly as they are, where the system hands a
    // program its arguments one by one (null: none; Windows has only `parameters`).
    const char* const* words;
};
// The full path of the program a bare name (no folder in it) stands for, searched as the
// system's own start would, but never in the installer's own folder: on Windows the
// current folder, the system folder, the Windows folder and the PATH folders, each for the
// name as given or, when it has no extension, with ".com", ".exe", ".bat" and ".cmd";
// elsewhere the PATH folders, for an executable file. False when there is none.
bool FindProgram(const char* name, char* dest, int size);
// Starts it; `process` receives what WaitForProgram waits on, or null when the system
// gave none (a document opened by a running program). False when nothing started.
bool StartProgram(const StartRequest& request, void** process);
#ifndef _WIN32
// Whether StartProgram starts `file` as a program of its own rather than handing it, as a
// document, to the desktop's opener.
bool StartsAsProgram(const char* file);
#endif
// Waits as the installer does for Presetup and TempMode programs: hides the visible
// window `window` (may be null), waits up to 2000 ms for the program to be ready for
// input, then until it ends in 100 ms steps, taking one pending window message off the
// queue undispatched after each step that timed out; shows the window again. Closes the
// process handle.
void WaitForProgram(void* process, void* window);
void CloseProgram(void* process);
void PauseMilliseconds(uint32_t milliseconds);

// The shell folders a shortcut can go to, by their system ids.
enum ShellFolder : int {
    ShellFolderPrograms = 2,
    ShellFolderStartMenu = 11,
    ShellFolderStartup = 7,
    ShellFolderDesktop = 16,
};
bool ShellFolderPath(ShellFolder folder, char* dest, int size);
// The extension a link file gets (".lnk" on Windows, ".desktop" elsewhere).
const char* ShortcutExtension();
// Writes the link file `linkPath` for `target`; description, arguments and icon may be
// null. `name` is the shown name where the link format keeps one. False on any failure.
bool CreateShortcut(const char* target, const char* linkPath, const char* description,
                    const char* arguments, const char* icon, const char* name);
// Tells the shell that a folder's contents changed.
void NotifyFolderChanged(const char* folder);
