#include "shell/actions.h"

#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/install_ops.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "run/error_reporter.h"
#include "run/install_session.h"
#include "run/messages.h"
#include "shell/installation.h"
#include "ui/ui.h"

namespace {

// Where "/" is the system's own separator it separates folders in script values as "\"
// does, and cannot also start a program's switches.
constexpr bool kSlashIsFolder = kPathSeparator == '/';

bool IsScriptSeparator(char c) {
    return c == '\\' || (kSlashIsFolder && c == '/');
}

// Script values write folders with "\"; here they get the system's own separator.
void ToSystemSeparators(char* path) {
    if (!kSlashIsFolder) return;
    for (char* p = path; *p != 0; p = DbcsNext(p))
        if (*p == '\\') *p = '/';
}

// Whether a name written in a script value exists, read with the system's separators.
bool ScriptPathExists(const char* name) {
    char path[kPathBuffer];
    CopyTruncated(path, name, sizeof(path));
    ToSystemSeparators(path);
    return PathExists(path, nullptr);
}

// False, with the path unchanged, when the separator does not fit.
bool AppendSeparator(char* path, size_t size) {
    size_t n = StrLen(path);
    if (n > 0 && IsSeparator(path[n - 1])) return true;
    if (n + 1 >= size) return false;
    path[n] = kPathSeparator;
    path[n + 1] = 0;
    return true;
}

void AppendTruncated(char* dest, const char* src, size_t size) {
    size_t n = StrLen(dest);
    if (n < size) CopyTruncated(dest + n, src, size - n);
}

// True when a component of the mask is "..": such a mask could only reach outside.
bool ClimbsUp(const char* mask) {
    const char* p = mask;
    while (*p != 0) {
        const char* end = p;
        while (*end != 0 && !IsSeparator(*end)) end = DbcsNext(end);
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return true;
        p = *end != 0 ? end + 1 : end;
    }
    return false;
}

// True when a folder on the way from the current folder to the mask's matches is a
// symbolic link (a junction or any other reparse point on Windows): its matches would lie
// outside the destination.
bool PassesALink(const char* mask) {
    char walk[kPathBuffer];
    if (!CopyWhole(walk, mask, sizeof(walk))) return true;
    for (char* p = walk; *p != 0; p = DbcsNext(p)) {
        if (!IsSeparator(*p) || p == walk) continue;
        char separator = *p;
        *p = 0;
        bool link = IsSymbolicLink(walk);
        *p = separator;
        if (link) return true;
    }
    return false;
}

// The current folder is the root of its drive or share.
bool CurrentFolderIsRoot(const char* current) {
    size_t length = StrLen(current);
    if (length < 4) return true;
    char root[kPathBuffer + 1];
    PathRoot(current, root);
    size_t rootLength = StrLen(root);
    if (rootLength > 0) ++rootLength;  // with a separator added
    return rootLength >= length;
}

bool HasExtensionIgnoringCase(const char* name, const char* ext) {
    const char* dot = ExtensionStart(name);
    return dot != nullptr && EqualIgnoreCase(dot, ext) == 0;
}

// A name with no folder in it (nor a drive or a scheme, where those are written with a
// colon): the system would search for it.
bool IsBareName(const char* name) {
    for (const char* p = name; *p != 0; p = DbcsNext(p))
        if (*p == '\\' || *p == '/' || (!kSlashIsFolder && *p == ':')) return false;
    return *name != 0;
}

// The file a program command names, made a full path: a name in the destination (the
// current folder), else a bare name as the system's folders and PATH have it - never from
// the installer's own folder, where a download leaves whatever came with it, and which the
// system's own start would search first. A Presetup file must be in the destination or
// named by its path, with or without ".exe"; false when it is not, or there is no name.
bool ResolveProgram(char* file, bool presetup) {
    if (*file == 0) return false;
    if (PathExists(file, nullptr)) {
        FullPathName(file, file);
        return true;
    }
    if (presetup) {
        char withExe[kPathBuffer + 4];
        CopyString(withExe, file);
        AppendString(withExe, ".exe");
        if (StrLen(withExe) >= kPathBuffer || !PathExists(withExe, nullptr)) return false;
        FullPathName(withExe, file);
        return true;
    }
    char found[kPathBuffer];
    if (IsBareName(file) && FindProgram(file, found, kPathBuffer))
        FullPathName(found, file);
    else if (FindChar(file, ':') == nullptr)
        // A name found nowhere is still taken in the destination, so that the system never
        // goes searching for it itself; a drive or a scheme (a web address) stays as it is.
        FullPathName(file, file);
    return true;
}

#ifdef _WIN32
// A batch file's command line is read by the command interpreter, and so is whatever the
// interpreter is given itself.
bool StartsCommandInterpreter(const char* file) {
    return HasExtensionIgnoringCase(file, ".bat") || HasExtensionIgnoringCase(file, ".cmd") ||
           EqualIgnoreCase(NameStart(file), "cmd.exe") == 0;
}

// Characters the interpreter would take as another command, a redirection or a variable.
// Quotes cannot keep them text: variables are replaced inside quotes too, a quote in the
// text ends the quoting, and the batch file reads its arguments again wherever it uses
// them. Control characters end or break the line.
bool HoldsInterpreterCharacters(const char* text) {
    for (const char* p = text; *p != 0; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || FindChar("&|<>^%!", *p) != nullptr)
            return true;
    return false;
}
#endif

}  // namespace

void RunScriptPass(void* window, ScriptPass pass) {
    InstallActions actions(window);
    RunScriptPass(pass, actions);
}

void InstallActions::DeleteByMask(const char* mask) {
    ::DeleteByMask(mask);
}
void InstallActions::SetCaption(const char* text) {
    Dialog().SetCaption(window_, text);
}
void InstallActions::SetDestinationFromScript(const char* value) {
    ::SetDestinationFromScript(value);
}
void InstallActions::RunProgram(char* command, bool presetup) {
    ::RunProgram(command, presetup);
}
void InstallActions::EnterTempMode(const char* value, const char* parameter1,
                                   const char* parameter2) {
    ::EnterTempMode(value, parameter1, parameter2);
}
void InstallActions::CreateShortcutFromScript(const char* const parameters[6]) {
    ::CreateShortcutFromScript(parameters);
}

void SetDestinationFromScript(const char* value) {
    InstallSession& session = Session();
    const char* rest = value;
    if (*rest == '"') ++rest;
    // The closing quote goes first, so that only the destination itself must fit a path.
    size_t restLength = StrLen(rest);
    if (restLength > 0 && rest[restLength - 1] == '"') --restLength;
    char part[kPathBuffer];
    bool fits = restLength < sizeof(part);
    if (fits) {
        CopyStringN(part, rest, restLength);
        part[restLength] = 0;
    }
    char destination[kPathBuffer] = "";
    if (fits) {
        if (part[0] == '.' && IsScriptSeparator(part[1])) {
            CopyString(destination, part + 2);
        } else if (IsScriptSeparator(part[0]) || (part[0] != 0 && part[1] == ':')) {
            CopyString(destination, part);
        } else if (ReadProgramFilesFolder(destination, kPathBuffer) && destination[0] != 0) {
            fits = AppendSeparator(destination, sizeof(destination)) &&
                   AppendWhole(destination, part, sizeof(destination));
        } else {
            CopyString(destination, part);
        }
    }
    if (!fits) {
        // A destination too long for a path is none: the installation refuses the empty
        // folder instead of going into a cut one.
        session.scriptPath[0] = 0;
        Dialog().SetDestinationText("");
        return;
    }
    ToSystemSeparators(destination);
    CopyString(session.scriptPath, destination);
    LoadSavedPath(destination);
    Dialog().SetDestinationText(destination);
    Dialog().AddDestinationChoice(session.scriptPath);
    if (!StringsEqual(destination, session.scriptPath)) Dialog().AddDestinationChoice(destination);
}

void SavedPathValueName(const char* scriptPath, char* name) {
    CopyTruncated(name, scriptPath, kPathBuffer);
    for (char* p = name; *p != 0; p = DbcsNext(p))
        if (*p == ':' || *p == '\\' || *p == '/') *p = '%';
}

void LoadSavedPath(char* path) {
    if (!Session().savePath) return;
    char name[kPathBuffer];
    SavedPathValueName(path, name);
    char stored[kPathBuffer];
    if (ReadSavedPath(name, stored, kPathBuffer)) CopyString(path, stored);
}

void SaveChosenPath(const char* folder) {
    InstallSession& session = Session();
    if (!session.savePath || session.scriptPath[0] == 0) return;
    char name[kPathBuffer];
    SavedPathValueName(session.scriptPath, name);
    WriteSavedPath(name, folder);
}

void EnterTempMode(const char* value, const char* parameter1, const char* parameter2) {
    InstallSession& session = Session();
    char base[kPathBuffer];
    // With no temporary folder to be had (none, or no room for the name in a path), the
    // destination is empty and the installation refuses it.
    char folder[kPathBuffer] = "";
    if (TempFolderPath(base, kPathBuffer) && StrLen(base) + 6 + 10 < kPathBuffer) {
        for (unsigned n = 0;; ++n) {
            FormatText(folder, "%s%s%u", base, "ZubSFX", n);
            if (!PathExists(folder, nullptr)) break;
        }
    }
    Dialog().SetDestinationText(folder);
    if (value[0] == 0 || session.commandLineSilent) return;

    char question[kScriptBuffer];
    char title[kScriptBuffer];
    const char* at = FindChar(value, '@');
    if (FindChar(value, ',') == nullptr && at != nullptr) {
        size_t n = static_cast<size_t>(at - value);
        CopyStringN(question, value, n);
        question[n] = 0;
        CopyTruncated(title, at + 1, sizeof(title));
    } else {
        CopyTruncated(question, parameter1, sizeof(question));
        CopyTruncated(title, parameter2, sizeof(title));
    }
    // "\n" is a line break and "\\" one backslash, read from left to right.
    char* out = question;
    for (const char* p = question; *p != 0; ++p) {
        if (*p == '\\' && p[1] == 'n') {
            *out++ = '\n';
            ++p;
        } else if (*p == '\\' && p[1] == '\\') {
            *out++ = '\\';
            ++p;
        } else {
            *out++ = *p;
        }
    }
    *out = 0;
    if (!Dialog().PromptYesNo(question, title)) {
        session.tempModeDeclined = true;
        session.cancelState = 1;
    }
}

void RemoveTempFolder() {
    InstallSession& session = Session();
    // Only the folder this run made, by the path it was made with, and only one of this
    // program's own naming: never the folder the run started in, whatever its name.
    const char* folder = session.tempFolder;
    if (session.tempModeDeclined || folder[0] == 0) return;
    if (EqualIgnoreCaseN(NameStart(folder), "ZubSFX", 6) == 0) {
        char parent[kPathBuffer];
        CopyString(parent, folder);
        CutNameFromPath(parent);
        SetCurrentFolder(parent);
        // A program that has just ended may hold the folder a moment longer (its console
        // host under wine, a virus scanner looking at the new files on Windows): tried
        // again for about three seconds.
        for (int tries = 0; !RemoveTree(folder) && PathExists(folder, nullptr) && tries < 30;
             ++tries)
            PauseMilliseconds(100);
    }
    session.tempFolder[0] = 0;
}

void DeleteByMask(const char* mask) {
    // A mask or pattern that does not fit its buffer deletes nothing: cut, it would name
    // something else, the destination itself included.
    char relative[kPathBuffer];
    if (!CopyWhole(relative, mask, sizeof(relative))) return;
    ToSystemSeparators(relative);
    // Whatever the mask says, nothing outside the destination is touched.
    if (ClimbsUp(relative) || PassesALink(relative)) return;
    char current[kPathBuffer];
    if (!GetCurrentFolder(current, kPathBuffer)) return;
    char pattern[kPathBuffer];
    CopyString(pattern, current);
    if (!AppendSeparator(pattern, sizeof(pattern)) ||
        !AppendWhole(pattern, relative, sizeof(pattern)))
        return;

    bool wildcards = HasWildcards(relative, nullptr);
    DirScanner scanner;
    scanner.SetPattern(pattern);
    DirEntry entry;
    while (scanner.NextEntry(&entry)) {
        const char* path = entry.narrowName;
        // A link (a junction on Windows) goes itself; what it points to is never changed.
        bool link = IsSymbolicLink(path);
        if (!link) ClearAttributes(path, nullptr);
        if (entry.isDirectory && WinNtVersion() != 4) {
            // A wildcard in the root of a drive would empty the whole drive.
            if (CurrentFolderIsRoot(current) && wildcards) return;
            RemoveTree(path);
        }
        if (PathExists(path, nullptr) && !RemoveFile(path, nullptr)) {
#ifdef _WIN32
            // A file in use is moved aside and, where the system can, deleted at restart.
            // A link that would not go is left as it is, and so is a file whose parking
            // name would not fit a path.
            if (link || StrLen(path) + 16 >= kPathBuffer) continue;
            char parked[kPathBuffer];
            for (unsigned n = 0;; ++n) {
                FormatText(parked, "%s.%u.tmp", path, n);
                if (!PathExists(parked, nullptr)) break;
            }
            if (RenameFile(path, parked) && WinNtVersion() != 0) DeleteAtRestart(parked);
#endif
        }
    }
}

void RunProgram(char* command, bool presetup) {
    InstallSession& session = Session();
#ifndef _WIN32
    if (session.startsNoPrograms) return;
#endif
    bool switches = session.switchText[0] != 0;
    // Where programs get their arguments one by one, the installer's own go on as the words
    // they came as: the switch text rebuilt from them cannot always be taken apart again.
    const char* const* words = switches ? ProcessArgumentWords() : nullptr;
    // Elsewhere the programs the script starts get the installer's own switches after theirs.
    if (switches && words == nullptr) {
        if (session.switchText[0] != ' ') AppendTruncated(command, " ", kScriptBuffer);
        AppendTruncated(command, session.switchText, kScriptBuffer);
    }
    StartRequest request = {};
    request.words = words;
    char* file = command[0] == '"' ? command + 1 : command;
    // The file part ends at a blank or at the quote closing a quoted start; where "/" is
    // no folder separator, switches may also follow the name directly.
    char* parameters = nullptr;
    for (char* p = command; *p != 0; ++p) {
        if (*p == '"') {
            char* close = const_cast<char*>(FindChar(p + 1, '"'));
            if (close == nullptr) break;
            *close = ' ';
            p = close - 1;
            continue;
        }
        if (*p == ' ') {
            *p = 0;
            parameters = p + 1;
            break;
        }
        if (!kSlashIsFolder && p[1] == '/') {
            parameters = p + 1;
            break;
        }
    }
    // "name/switch": the name alone is the file, in a copy since the switch follows it.
    // A name too long for a path is not started: cut, it would name another program.
    char fileBuffer[kPathBuffer];
    if (parameters != nullptr && parameters[-1] != 0) {
        size_t n = static_cast<size_t>(parameters - file);
        if (n >= sizeof(fileBuffer)) return;
        CopyStringN(fileBuffer, file, n);
        fileBuffer[n] = 0;
    } else if (!CopyWhole(fileBuffer, file, sizeof(fileBuffer))) {
        return;
    }
    ToSystemSeparators(fileBuffer);
    request.parameters = parameters;
    if (HasExtensionIgnoringCase(fileBuffer, ".inf")) request.verb = "Install";

    if (!ResolveProgram(fileBuffer, presetup)) return;
#ifdef _WIN32
    if (switches && StartsCommandInterpreter(fileBuffer) &&
        HoldsInterpreterCharacters(session.switchText)) {
        Errors().ReportError(GetMessageText(MsgCannotOpen), fileBuffer);
        Errors().RecordExitCode(ExitOpenFailed);
        return;
    }
#endif
    request.file = fileBuffer;
    request.noErrorUi = true;
    void* process = nullptr;
    if (!StartProgram(request, &process)) {
        // Once more, letting the system say what went wrong; with the resolved name, as the
        // command's own would send the system searching again.
        request.noErrorUi = false;
        if (!StartProgram(request, &process)) return;
    }
    if (session.tempMode || presetup)
        WaitForProgram(process, session.mainWindow);
    else
        CloseProgram(process);
#ifdef _WIN32
    if (HasExtensionIgnoringCase(fileBuffer, ".exe")) return;
#else
    // Only a document handed to the desktop's opener needs the time; a program was waited
    // for, or runs on by itself.
    if (StartsAsProgram(fileBuffer)) return;
#endif
    // Time for a program started through its document to open it before the installer goes
    // on (and, in TempMode, removes the folder).
    PauseMilliseconds(!presetup && session.tempMode ? 7000 : presetup ? 200 : 1000);
}

void CreateShortcutFromScript(const char* const p[6]) {
    ShellFolder folder;
    switch (OemUpperChar(p[0][0])) {
        case 'P':
            folder = ShellFolderPrograms;
            break;
        case 'S':
            folder = ShellFolderStartMenu;
            break;
        case 'T':
            folder = ShellFolderStartup;
            break;
        default:
            folder = ShellFolderDesktop;
            break;
    }

    char target[kScriptBuffer];
    const char* arguments = nullptr;
    char argumentBuffer[kScriptBuffer];
    CopyTruncated(target, p[1], sizeof(target));
    if (target[0] == '"') {
        CopyString(target, p[1] + 1);
        char* close = DbcsFindChar(target, '"');
        if (close != nullptr) {
            CopyTruncated(argumentBuffer, close + 1, sizeof(argumentBuffer));
            arguments = argumentBuffer;
            *close = 0;
        }
    } else if (!ScriptPathExists(target)) {
        // The longest start of the text that names an existing file is the target; what
        // follows it is the arguments.
        char* cut = nullptr;
        for (char* s = target; *s != 0; s = DbcsNext(s)) {
            bool slash = !kSlashIsFolder && *s == '/';
            if (*s != ' ' && !slash) continue;
            char saved = *s;
            *s = 0;
            bool found = ScriptPathExists(target);
            *s = saved;
            if (!found) continue;
            cut = s;
            const char* a = s;
            if (!slash) {
                ++a;
                while (*a == ' ') ++a;
            }
            CopyTruncated(argumentBuffer, a, sizeof(argumentBuffer));
            arguments = argumentBuffer;
        }
        if (cut != nullptr) *cut = 0;
    }
    ToSystemSeparators(target);
    // A link whose target or own path does not fit a path is not made, rather than made
    // for a cut name.
    char fullTarget[kPathBuffer];
    bool fits = CopyWhole(fullTarget, target, sizeof(fullTarget));
    FullPathName(fullTarget, fullTarget);

    char link[kPathBuffer];
    if (!ShellFolderPath(folder, link, kPathBuffer)) link[0] = 0;
    fits = AppendSeparator(link, sizeof(link)) && fits;
    if (p[2][0] != 0) {
        char subfolder[kPathBuffer];
        fits = CopyWhole(subfolder, p[2], sizeof(subfolder)) && fits;
        ToSystemSeparators(subfolder);
        fits = AppendWhole(link, subfolder, sizeof(link)) && AppendSeparator(link, sizeof(link)) &&
               fits;
    }
    char changed[kPathBuffer];
    CopyString(changed, link);

    const char* name = p[4][0] != 0 ? p[4] : p[1];
    fits = AppendWhole(link, NameStart(name), sizeof(link)) && fits;
    if (!HasExtensionIgnoringCase(NameStart(link), ShortcutExtension()))
        fits = AppendWhole(link, ShortcutExtension(), sizeof(link)) && fits;
    if (!fits) return;

    MakePath(link, nullptr, true);
    CreateShortcut(fullTarget, link, p[3][0] != 0 ? p[3] : nullptr, arguments,
                   p[5][0] != 0 ? p[5] : nullptr, p[4][0] != 0 ? p[4] : nullptr);
    if (changed[0] != 0) NotifyFolderChanged(changed);
}

void InstallInto(const char* folder) {
    void* window = Session().mainWindow;
    SaveChosenPath(folder);
    RunScriptPass(window, PassPresetup);
    RunScriptPass(window, PassDelete);
    RunExtraction();
    RunScriptPass(window, PassShortcut);
}
