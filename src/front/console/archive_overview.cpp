#include "front/console/archive_overview.h"

#include <stdio.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "archive/volumes.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "platform/version.h"
#include "platform/visible_text.h"
#include "run/install_session.h"
#include "shell/installation.h"
#include "shell/script.h"

namespace {

struct ArchiveFacts {
    long long files = 0;
    long long bytes = 0;
    bool encryptedData = false;
    bool encryptedHeaders = false;
};

// The name as the terminal may show it, with the system's separators; folders end in one.
std::string EntryName(const ArchiveReader& reader) {
    const FileHeader& record = reader.fileHeader;
    char name[kPathBuffer * 4];
    if (record.wideName[0] != 0)
        WideToAnsi(record.wideName, name, sizeof(name));
    else
        OemToAnsi(record.name, name);
    for (char* p = name; *p != 0; ++p)
        if (*p == '\\' || *p == '/') *p = kPathSeparator;
    std::string shown = VisibleText(name).Text();
    if (reader.IsDirectoryEntry()) shown += kPathSeparator;
    return shown;
}

// Walks the entries of every volume, a file split over volumes once at its first part;
// with `print`, a line for each.
ArchiveFacts WalkOwnArchive(bool print) {
    ArchiveFacts facts;
    ArchiveReader reader;
    if (!reader.OpenArchive(Session().modulePath, nullptr)) return facts;
    bool blockRead = false;
    for (;;) {
        if (!blockRead && reader.ReadNextHeader() == 0) break;
        blockRead = false;
        if (reader.currentType == FileBlock && !reader.fileHeader.HasFlag(SplitBefore)) {
            const FileHeader& record = reader.fileHeader;
            if (record.HasFlag(EncryptedFile)) facts.encryptedData = true;
            if (!reader.IsDirectoryEntry()) {
                ++facts.files;
                facts.bytes += record.fullUnpackedSize;
            }
            if (print) {
                const TimeStamp& t = record.modTime;
                printf("%12lld %04d-%02d-%02d %02d:%02d:%02d %s\n",
                       static_cast<long long>(record.fullUnpackedSize), t.year, t.month, t.day,
                       t.hour, t.minute, t.second, EntryName(reader).c_str());
                // A damaged block may end the process: what was listed stays listed.
                fflush(stdout);
            }
        } else if (reader.currentType == EndBlock) {
            if ((reader.endHeader.blockFlags & NextVolume) == 0) break;
            if (!OpenNextVolume(reader, 'X')) break;
            blockRead = true;  // the switch has read the new volume's first block
            continue;
        }
        reader.SkipToNextBlock();
    }
    facts.encryptedHeaders = reader.headersEncrypted;
    return facts;
}

// What the script would do, found by running its passes with actions that only take note.
class ScriptFacts final : public ScriptActions {
  public:
    void DeleteByMask(const char*) override {}
    void SetCaption(const char* text) override {
        if (takesTitle) title = text;
    }
    void SetDestinationFromScript(const char*) override {}
    void RunProgram(char* command, bool presetup) override {
        (presetup ? presetups : setups).push_back(command);
    }
    void EnterTempMode(const char*, const char*, const char*) override {}
    void CreateShortcutFromScript(const char* const[6]) override {}

    bool takesTitle = false;
    std::string title;
    std::vector<std::string> setups, presetups;
};

const char* YesNo(bool yes) {
    return yes ? "yes" : "no";
}

std::string Programs(const std::vector<std::string>& commands) {
    if (commands.empty()) return "no";
    std::string shown;
    for (const std::string& command : commands) {
        if (!shown.empty()) shown += ", ";
        shown += VisibleText(command.c_str()).Text();
    }
    return shown;
}

}  // namespace

void ListOwnArchive() {
    WalkOwnArchive(true);
}

void DescribeOwnArchive(const char* title) {
    InstallSession& session = Session();
    ReadScript();
    ScriptFacts script;
    script.title = title;
    bool license = false;
    if (session.scriptLength > 0) {
        RunScriptPass(PassEarly, script);
        script.takesTitle = true;
        RunScriptPass(PassDisplay, script);
        script.takesTitle = false;
        RunScriptPass(PassLicense, script);
        RunScriptPass(PassPresetup, script);
        RunScriptPass(PassSetup, script);
        license = session.licenseText != nullptr;
        for (char** text : {&session.displayText, &session.licenseText}) {
            if (*text != nullptr) Release(*text);
            *text = nullptr;
        }
        Release(session.scriptText);
    }
    bool tempMode = session.tempMode;
    // Nothing of the script is left for the end of the run to act on.
    session.scriptText = nullptr;
    session.scriptLength = 0;
    session.tempMode = false;
    ArchiveFacts facts = WalkOwnArchive(false);
    printf("Title:      %s\n", VisibleText(script.title.c_str()).Text());
    printf("Files:      %lld (%lld bytes)\n", facts.files, facts.bytes);
    printf("License:    %s\n", YesNo(license));
    printf("Presetup:   %s\n", Programs(script.presetups).c_str());
    printf("Setup:      %s\n", Programs(script.setups).c_str());
    printf("TempMode:   %s\n", YesNo(tempMode));
    printf("Encryption: %s\n", facts.encryptedHeaders ? "names and data"
                               : facts.encryptedData  ? "data"
                                                      : "no");
    printf("Stub:       zubsfx %s\n", ZUBSFX_VERSION);
    fflush(stdout);
}
