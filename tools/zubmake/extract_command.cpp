#include "extract_command.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "crypt/key_derivation.h"
#include "crypt/secure_wipe.h"
#include "errors.h"
#include "extract/extract_options.h"
#include "extract/extractor.h"
#include "installer_check.h"
#include "list_command.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "platform/visible_text.h"
#include "run/error_reporter.h"
#include "run/install_session.h"
#include "ui/ui.h"
#include "volume_writer.h"

namespace zubmake {

namespace {

// Ctrl+C is the installer's Cancel: the extraction stops at its next step and removes the
// file it was writing.
void OnInterrupt(int) {
    if (Session().cancelState == 0) Session().cancelState = 1;
}

// The installer's front end as a command-line tool has it: lines on stdout and stderr, the
// password from the options, no questions otherwise. Lines carry archived names, so they
// are shown as the Linux installer shows them, control characters escaped.
class ToolUi final : public RunDisplay, public ExtractionPrompts {
  public:
    ToolUi(const Options& options, bool testing, bool silent = false)
        : options_(options), testing_(testing), silent_(silent) {}

    void AppendListLine(const char* text, bool emphasised) override {
        if (text[0] == 0 || silent_) return;
        if (emphasised) {
            std::fflush(stdout);
            std::fprintf(stderr, "zubmake: %s\n", VisibleText(text).Text());
        } else if (!testing_ && !options_.quiet) {
            std::printf("%s\n", VisibleText(text).Text());
        }
    }
    void SetProgress(int) override {}
    void PumpMessage() override {}
    void FinishAfterStop() override { std::fflush(stdout); }
    // A full disk is not waited for: the run ends with the write error.
    bool PromptRetry(const char*, const char*) override { return false; }
    bool PromptPassword(char* out, size_t size, const char* fileName) override {
        return PasswordForReader(options_, out, size, fileName);
    }
    // Volumes are found by their names beside the first one.
    bool PromptNextVolume(char*) override { return false; }
    ReplaceChoice PromptReplace(const char* name, uint32_t, uint32_t) override {
        if (options_.overwrite) return ReplaceYes;
        std::fprintf(stderr, "zubmake: %s exists and is kept (--overwrite replaces it)\n",
                     VisibleText(name).Text());
        ++kept;
        return ReplaceNo;
    }
    bool PromptNewName(char*) override { return false; }

    int kept = 0;

  private:
    const Options& options_;
    bool testing_;
    bool silent_;
};

// One run of the installer's extraction over the archive, with `ui` as its front end.
// Returns the recorded exit code; `entries` receives how many entries were handled.
// Only the entries `mask` selects; with `password`, that is the run's password.
int RunExtractor(const std::string& archive, bool testOnly, ToolUi& ui, int& entries,
                 const char* mask = "*", const char* password = nullptr) {
    ResetRunState();
    if (password != nullptr)
        CopyTruncated(Session().password, password, sizeof(Session().password));
    SetRunUi(&ui, &ui);
    {
        // The installer's own file is always an archive and it passes over anything else
        // quietly; a file given here may be anything.
        ArchiveReader probe;
        if (!probe.OpenArchive(archive.c_str(), nullptr)) {
            SetRunUi(nullptr, nullptr);
            entries = 0;
            return Errors().RecordedCode() != 0 ? Errors().RecordedCode() : ExitFatal;
        }
    }
    auto previous = std::signal(SIGINT, OnInterrupt);
    auto settings = std::make_unique<ExtractOptions>();
    settings->commandChar = 'X';
    settings->testOnly = testOnly;
    settings->AddFileMask(mask);
    settings->AddArchiveName(archive.c_str());
    settings->restoreSecurity = true;
    auto extractor = std::make_unique<Extractor>();
    extractor->ExtractArchiveFiles(*settings);
    entries = extractor->entriesExtracted;
    std::signal(SIGINT, previous);
    SetRunUi(nullptr, nullptr);
    int code = Errors().RecordedCode();
    if (code == 0 && Session().cancelState != 0) code = ExitCancelled;
    SecureWipe(Session().password, sizeof(Session().password));
    ResetKeyCache();
    std::fflush(stdout);
    return code;
}

// Reading starts at the volume it is given, so a later volume alone would pass for a
// whole archive of fewer entries. A later volume has no stub: its marker stands at the
// start, and its main block says it belongs to a set. Sets made before the first volume
// was marked are told by their names.
void RefuseLaterVolume(const std::string& archive) {
    uint8_t head[kMarkerSize + kMainHeaderSize] = {};
    size_t got = 0;
    try {
        InputFile file(PathFromUtf8(archive));
        got = file.Read(head, sizeof(head));
    } catch (const ToolError&) {
        return;  // the extraction reports what is wrong with the file
    }
    if (got < sizeof(head) || std::memcmp(head, kMarker, kMarkerSize) != 0 ||
        head[kMarkerSize + 2] != MainBlock)
        return;
    uint16_t flags = static_cast<uint16_t>(head[kMarkerSize + 3] | head[kMarkerSize + 4] << 8);
    if ((flags & VolumeArchive) == 0 || (flags & FirstVolume) != 0) return;
#ifdef _WIN32
    size_t slash = archive.find_last_of("/\\:");
#else
    size_t slash = archive.rfind('/');
#endif
    std::string folder = slash == std::string::npos ? "" : archive.substr(0, slash + 1);
    std::u16string name;
    if (!Utf8ToUtf16(archive.substr(folder.size()), name)) return;
    std::vector<std::u16string> firsts = FirstVolumeNamesFor(name, (flags & NewNumbering) == 0);
    if (firsts.empty()) return;
    std::vector<std::string> candidates;
    for (const auto& first : firsts) {
        std::string text;
        Utf16ToUtf8(first, text);
        candidates.push_back(folder + text);
    }
    std::string give = candidates[0] + " (or " + candidates[1] + " for an installer)";
    for (const auto& candidate : candidates) {
        std::error_code ec;
        if (fs::exists(PathFromUtf8(candidate), ec)) give = candidate;
    }
    throw UsageError(archive +
                     " is a later volume of a set, not its first: give the first volume, " + give +
                     ", and the others are read after it");
}

}  // namespace

int TestArchive(const Options& options) {
    RefuseLaterVolume(options.archive);
    // An installer's record is checked first, as the installer checks it at start-up.
    std::string why;
    InstallerCheck check = CheckInstallerRecord(PathFromUtf8(options.archive), why);
    if (check == InstallerCheck::Damaged) {
        std::fprintf(stderr, "zubmake: %s: the installer is damaged: %s\n", options.archive.c_str(),
                     why.c_str());
        return ExitCorrupt;
    }
    if (check == InstallerCheck::Intact)
        std::printf("%s: the installer's check record matches\n", options.archive.c_str());
    if (check == InstallerCheck::NoRecord)
        std::printf("%s: the installer carries no check record\n", options.archive.c_str());
    ToolUi ui(options, true);
    int entries = 0;
    int code = RunExtractor(options.archive, true, ui, entries);
    // The installer carries on past a damaged header with a warning; a test calls it damage.
    if (code == ExitWarning && entries > 0 && Session().errorLines > 0) code = ExitCorrupt;
    if (code == 0)
        std::printf("%s: %d %s intact\n", options.archive.c_str(), entries,
                    entries == 1 ? "entry" : "entries");
    return code;
}

bool PasswordDecodesEntry(const Options& options, const std::string& entry, const char* password) {
    ToolUi ui(options, true, true);
    int entries = 0;
    return RunExtractor(options.archive, true, ui, entries, entry.c_str(), password) != ExitCorrupt;
}

int ExtractArchive(const Options& given) {
    RefuseLaterVolume(given.archive);
    std::error_code error;
    fs::path archive = fs::absolute(fs::path(given.archive), error);
    if (error) throw ToolError("cannot name " + given.archive + ": " + error.message());
    // Names on the command line mean what they meant before the folder changes.
    Options options = given;
    if (options.passwordSource == PasswordSource::File)
        options.passwordFrom = fs::absolute(fs::path(options.passwordFrom), error).string();
    fs::path folder = options.extractDir.empty() ? fs::path(".") : fs::path(options.extractDir);
    fs::create_directories(folder, error);
    if (error) throw ToolError("cannot make " + folder.string() + ": " + error.message());
    // The installer extracts into its current folder; so does this, for the same results.
    fs::path before = fs::current_path();
    fs::current_path(folder, error);
    if (error) throw ToolError("cannot enter " + folder.string() + ": " + error.message());
    ToolUi ui(options, false);
    int entries = 0;
    int code = RunExtractor(archive.string(), false, ui, entries);
    fs::current_path(before, error);
    if (code == 0 && ui.kept > 0) code = ExitWarning;
    return code;
}

}  // namespace zubmake
