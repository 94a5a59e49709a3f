// Process-level services of the operating system.
#pragma once

#include "platform/base.h"

// Major version of an NT-family Windows, 0 on any other system. Asked once.
int WinNtVersion();
// Milliseconds since some fixed point; wraps like a 32-bit tick counter.
uint32_t TickCount();

// The whole command line as one string: the program path (quoted when it holds blanks)
// and the arguments.
const char* ProcessCommandLine();
// Records the arguments of main() so that the command line can be rebuilt where the
// system keeps no single string for it.
void SetProcessArguments(int argc, char** argv);
// The arguments after the program path, each as the system handed it over, ending with a
// null; null where the system keeps only the one command line (Windows).
const char* const* ProcessArgumentWords();

// The program's own file, cut to the buffer. False when it cannot be found.
bool ModuleFileName(char* dest, int size);
void SetEnvironmentValue(const char* name, const char* value);
// The value of an environment variable of this process, cut to the buffer; false when unset.
bool GetEnvironmentValue(const char* name, char* dest, int size);
// `src` with every %name% of a defined variable replaced by its value, cut to the buffer.
// Undefined names and lone percent signs stay as written.
void ExpandEnvironment(const char* src, char* dest, int size);

// The system's last-error value, kept across reports.
// The process's current folder.
bool SetCurrentFolder(const char* folder);
bool GetCurrentFolder(char* dest, int size);

uint32_t LastErrorCode();
void SetLastErrorCode(uint32_t code);
// The system's words for an error code, where the installer adds them to its own messages
// (Linux); null where its messages stand as they are (Windows) or for no error.
const char* SystemErrorReason(uint32_t code);

[[noreturn]] void EndProcess(int code);

// Raw memory: null on failure, the caller decides what follows.
void* Allocate(size_t size);
// Zeroed memory, released with Release. A large block comes as fresh pages of the system,
// zero already: only the pages used count as the program's memory.
void* AllocateZeroed(size_t size);
void* Reallocate(void* block, size_t size);
void Release(void* block);

// Hands a failed allocation the run cannot do without to the failure handler, which ends
// the run.
[[noreturn]] void StopNoMemory();
// Called when an allocation the run cannot do without has failed.
void InstallOutOfMemoryHandler();

// Message `id` of the program's string table into buf (cut to size - 1, terminated);
// returns its length, 0 for an id without text.
int LoadStringResource(int id, char* buf, int size);
// True when the program carries a dialog resource of this name.
bool HasDialogResource(const char* name);
