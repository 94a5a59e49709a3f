#include "list_command.h"

#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "archive/archive_reader.h"
#include "archive/comments.h"
#include "archive/format.h"
#include "archive/volumes.h"
#include "crypt/key_derivation.h"
#include "crypt/secure_wipe.h"
#include "errors.h"
#include "extract_command.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/visible_text.h"
#include "run/error_reporter.h"
#include "run/report.h"
#include "unpack/format_tables.h"

namespace zubmake {

bool PasswordForReader(const Options& options, char* out, size_t size, const char* archiveName) {
    Secret password;
    try {
        switch (options.passwordSource) {
            case PasswordSource::File:
                ReadPasswordFile(fs::path(options.passwordFrom), password);
                break;
            case PasswordSource::Environment:
                ReadPasswordEnv(options.passwordFrom, password);
                break;
            default:
                // The name may be an archived one: asked for an encrypted file.
                AskPasswordOnTerminal(
                    password, false,
                    std::string("Password for ") + VisibleText(archiveName).Text() + ": ");
                break;
        }
    } catch (const ToolError& error) {
        std::fprintf(stderr, "zubmake: %s\n", error.what());
        return false;
    }
    if (password.size() + 1 > size) return false;
    std::memcpy(out, password.c_str(), password.size() + 1);
    return true;
}

namespace {

// What the reader asks while listing: the password the user gave, else one typed on the
// terminal; never a next volume, the set is followed by its names alone.
class ListPrompts final : public ReaderPrompts {
  public:
    explicit ListPrompts(const Options& options) : options_(options) {}

    bool Password(char* out, size_t size, const char* archiveName) override {
        return PasswordForReader(options_, out, size, archiveName);
    }
    bool NextVolume(char*) override { return false; }

  private:
    const Options& options_;
};

// The reader's reports: only its error lines; its notes on volumes it moves to are no news
// here.
class ListLines final : public LineSink {
  public:
    void Line(const char* text, bool emphasised) override {
        if (emphasised && text[0] != 0)
            std::fprintf(stderr, "zubmake: %s\n", VisibleText(text).Text());
    }
};

// The name as the terminal may show it: control characters escaped (see VisibleText).
std::string EntryName(const FileHeader& record) {
    char name[kPathBuffer * 4];
    if (record.wideName[0] != 0) {
        WideToAnsi(record.wideName, name, sizeof(name));
    } else {
        OemToAnsi(record.name, name);
    }
    for (char* p = name; *p != 0; ++p)
        if (*p == '\\' || *p == '/') *p = kPathSeparator;
    return VisibleText(name).Text();
}

// How an entry's data is packed: the method byte's name, or "ppm" for packed data that
// starts with a PPM block (the first byte's high bit). Encrypted data is looked at through
// `password` (its first cipher block decrypted); without one it shows "?".
std::string LevelName(const FileHeader& record) {
    static const char* const kLevels[] = {"store", "fast", "level2", "normal", "level4", "best"};
    if (record.method < kMethodStore || record.method > kMethodBest)
        return "method" + std::to_string(record.method);
    return kLevels[record.method - kMethodStore];
}

std::string MethodName(ArchiveReader& reader, const char* password) {
    const FileHeader& record = reader.fileHeader;
    if (record.method < kMethodStore || record.method > kMethodBest) return LevelName(record);
    const std::string level = LevelName(record);
    if (record.method == kMethodStore || record.fullPackedSize == 0) return level;
    const bool encrypted = record.HasFlag(EncryptedFile);
    if (encrypted && password[0] == 0) return "?";
    // This part's packed data ends where the next block begins.
    int64_t partSize = static_cast<int64_t>(record.packedSizeHigh) << 32 | record.packedSize;
    const int32_t want = encrypted ? 16 : 1;
    if (partSize < want) return level;
    FilePositionGuard keep(reader);
    uint8_t first[16] = {};
    if (!reader.SeekOnce(reader.nextBlockOffset - partSize, SeekBegin) ||
        reader.ReadOnce(first, want) != want)
        return level;
    if (encrypted) {
        CipherState cipher;
        DeriveKeys(cipher, password, record.HasFlag(HasSalt) ? record.salt : nullptr,
                   KeepsHashInput(record.versionNeeded), record.versionNeeded < kVersion29);
        DecryptInPlace(cipher, first, 16);
    }
    return (first[0] & kPpmBlockMark) != 0 ? "ppm" : level;
}

// `streamKind` carries the method shown for the file that began the current solid stream:
// a file that continues the stream starts in the middle of its bits, where no first byte
// tells PPM from LZ, so it shows the kind of the stream it continues.
void PrintEntry(ArchiveReader& reader, bool verbose, const char* password,
                std::string& streamKind) {
    const FileHeader& record = reader.fileHeader;
    std::string name = EntryName(record);
    if (reader.IsDirectoryEntry()) name += kPathSeparator;
    if (!verbose) {
        std::printf("%s\n", name.c_str());
    } else {
        const TimeStamp& t = record.modTime;
        std::string method;
        if (reader.IsDirectoryEntry()) {
            method = "-";
        } else if (record.HasFlag(SolidFile) && record.method != kMethodStore &&
                   !streamKind.empty()) {
            method = streamKind == "ppm" || streamKind == "?" ? streamKind : LevelName(record);
        } else {
            method = MethodName(reader, password);
            // Stored files are passed by: the stream goes on after them.
            if (record.method != kMethodStore && record.fullPackedSize > 0) streamKind = method;
        }
        std::printf("%12lld %04d-%02d-%02d %02d:%02d:%02d %08x %c%c%c %-6s %s\n",
                    static_cast<long long>(record.fullUnpackedSize), t.year, t.month, t.day, t.hour,
                    t.minute, t.second, record.storedAttributes,
                    record.HasFlag(EncryptedFile) ? 'E' : '-',
                    record.HasFlag(SplitAfter) ? 'S' : '-', record.HasFlag(SolidFile) ? 'L' : '-',
                    method.c_str(), name.c_str());
    }
    // The reader may end the process on a damaged block: what was listed stays listed.
    std::fflush(stdout);
}

}  // namespace

int ListArchive(const Options& options) {
    ListPrompts prompts(options);
    ListLines lines;
    SetLineSink(&lines);
    ResetRunState();
    int code = 0;
    char dataPassword[kMaxPasswordLength + 1] = {};
    bool passwordAsked = false;
    bool firstFile = true;
    std::string streamKind;
    bool haveCheck = false;
    bool headersEncrypted = false;
    int64_t checkSize = 0;
    std::string checkEntry;
    {
        ArchiveReader reader(nullptr, &prompts);
        if (!reader.OpenArchive(options.archive.c_str(), nullptr)) {
            SetLineSink(nullptr);
            return Errors().RecordedCode() != 0 ? Errors().RecordedCode() : ExitFatal;
        }
        if (options.showComment) {
            DynArray<uint8_t> text;
            if (LoadArchiveComment(reader, text)) {
#ifdef _WIN32
                // The script's bytes as stored: no line ends added.
                std::fflush(stdout);
                _setmode(_fileno(stdout), _O_BINARY);
#endif
                std::fwrite(text.Data(), 1, text.Size(), stdout);
                if (text.Data()[text.Size() - 1] != '\n') std::fputc('\n', stdout);
            }
            code = Errors().RecordedCode();
            std::fflush(stdout);
            SetLineSink(nullptr);
            return code;
        }
        if (options.verbose)
            std::printf("%12s %-19s %-8s %-3s %-6s %s\n", "SIZE", "MODIFIED", "ATTRS", "FLG",
                        "METHOD", "NAME");
        bool blockRead = false;
        for (;;) {
            if (!blockRead && reader.ReadNextHeader() == 0) break;
            blockRead = false;
            if (reader.currentType == FileBlock) {
                // A file split over volumes is listed once, at its first part.
                if (!reader.fileHeader.HasFlag(SplitBefore)) {
                    // Encrypted data is looked into only with a password the user gave:
                    // the one for the headers, else asked for once.
                    const FileHeader& record = reader.fileHeader;
                    // The entry a given password is tried on: the smallest encrypted file,
                    // or in a solid archive the first file, which depends on no other.
                    bool encryptedFile = record.HasFlag(EncryptedFile) &&
                                         !reader.IsDirectoryEntry() && record.fullUnpackedSize > 0;
                    if (encryptedFile &&
                        (reader.isSolid ? firstFile
                                        : !haveCheck || record.fullUnpackedSize < checkSize)) {
                        haveCheck = true;
                        checkSize = record.fullUnpackedSize;
                        char narrow[kPathBuffer];
                        OemToAnsi(record.name, narrow);
                        checkEntry = narrow;
                    }
                    firstFile = false;
                    if ((options.verbose || options.passwordSource != PasswordSource::None) &&
                        reader.fileHeader.HasFlag(EncryptedFile) && dataPassword[0] == 0 &&
                        !passwordAsked) {
                        passwordAsked = true;
                        if (reader.Password()[0] != 0)
                            CopyTruncated(dataPassword, reader.Password(), sizeof(dataPassword));
                        else if (options.passwordSource != PasswordSource::None &&
                                 !prompts.Password(dataPassword, sizeof(dataPassword),
                                                   options.archive.c_str()))
                            dataPassword[0] = 0;
                    }
                    PrintEntry(reader, options.verbose, dataPassword, streamKind);
                }
            } else if (reader.currentType == EndBlock) {
                if ((reader.endHeader.blockFlags & NextVolume) == 0) break;
                if (!OpenNextVolume(reader, 'X')) break;
                // The switch has read the new volume's first block already.
                blockRead = true;
                continue;
            }
            reader.SkipToNextBlock();
        }
        code = Errors().RecordedCode();
        std::fflush(stdout);
        headersEncrypted = reader.Password()[0] != 0;
    }
    // A password given for encrypted data is tried on one entry: listing alone cannot tell a
    // wrong one, and every later install with it would fail. Encrypted headers have shown
    // it right already.
    if (code == 0 && haveCheck && !headersEncrypted && dataPassword[0] != 0 &&
        options.passwordSource != PasswordSource::None) {
        SetLineSink(nullptr);
        if (!PasswordDecodesEntry(options, checkEntry, dataPassword)) {
            std::fprintf(stderr,
                         "zubmake: warning: the password is wrong: %s does not decode with it\n",
                         VisibleText(checkEntry.c_str()).Text());
            code = ExitCorrupt;
        }
    }
    SecureWipe(dataPassword, sizeof(dataPassword));
    ResetKeyCache();
    SetLineSink(nullptr);
    return code;
}

}  // namespace zubmake
