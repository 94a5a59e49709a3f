#include "shell/installation.h"

#include <cstring>
#include <memory>

#include "archive/archive_reader.h"
#include "archive/comments.h"
#include "extract/extract_options.h"
#include "extract/extractor.h"
#include "platform/file_system.h"
#include "platform/install_ops.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "run/error_reporter.h"
#include "run/install_session.h"
#include "run/messages.h"
#include "shell/self_check.h"

void ReadScript() {
    InstallSession& session = Session();
    Errors().ClearExitCode();
    ArchiveReader archive;
    if (!archive.OpenArchive(session.modulePath, nullptr)) return;
    // The script may start programs: it is read only from a file the check found whole.
    StopUnlessSelfChecked();
    DynArray<uint8_t> text;
    if (!LoadArchiveComment(archive, text)) return;
    // Without memory for the copy the script simply acts as empty.
    auto* copy = static_cast<char*>(Allocate(text.Size() + 1));
    if (copy == nullptr) return;
    std::memcpy(copy, text.Data(), text.Size());
    copy[text.Size()] = 0;
    session.scriptText = copy;
    session.scriptLength = text.Size();
}

bool EnterDestination(const char* folder) {
    InstallSession& session = Session();
    if (session.tempMode) {
        // The temporary folder is made private and new: a name that something has taken
        // since it was chosen (a link included) is never used. What this run made is
        // remembered by its full path, as the only folder the run's end may remove.
        char full[kPathBuffer];
        if (session.tempFolder[0] != 0 || !FullPathName(folder, full) || !MakePrivateFolder(full))
            return false;
        CopyString(session.tempFolder, full);
        return SetCurrentFolder(full);
    }
    // Failures to make folders show up as a folder that cannot be entered.
    MakePath(folder, nullptr, false);
    return SetCurrentFolder(folder);
}

void RunExtraction() {
    // A code whose error line the user has been shown stays: the exit code must not say
    // less than the list.
    if (Session().errorLines == 0) Errors().ClearExitCode();
    StopUnlessSelfChecked();
    auto settings = std::make_unique<ExtractOptions>();
    settings->commandChar = 'X';
    settings->AddFileMask("*");
    settings->AddArchiveName(Session().modulePath);
    settings->restoreSecurity = true;
    auto extractor = std::make_unique<Extractor>();
    extractor->ExtractArchiveFiles(*settings);
}

const char* SummaryText() {
    switch (Errors().RecordedCode()) {
        case ExitCreateFailed:
            return GetMessageText(MsgFilesNotCreated);
        case ExitCorrupt:
            return GetMessageText(MsgFilesCorrupt);
        default:
            return GetMessageText(MsgErrorsEncountered);
    }
}
