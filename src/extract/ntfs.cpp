#include "extract/ntfs.h"

#include "archive/archive_reader.h"
#include "archive/comments.h"
#include "extract/extract_options.h"
#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/security.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "run/error_reporter.h"
#include "run/messages.h"

namespace {
// The longest stream path: the file name and the stream name together.
constexpr size_t kStreamPathLimit = 1026;
// A self-relative security descriptor has at least its 20-byte header.
constexpr size_t kMinDescriptorSize = 20;

bool IsStreamType(const WChar* s, size_t n) {
    static const char kDataType[] = ":$DATA";
    if (n != sizeof(kDataType) - 1) return false;
    for (size_t i = 0; i < n; ++i) {
        WChar c = s[i];
        if (c >= 'a' && c <= 'z') c = static_cast<WChar>(c - 'a' + 'A');
        if (c != static_cast<WChar>(kDataType[i])) return false;
    }
    return true;
}
}  // namespace

bool IsPlainStreamName(const WChar* name, size_t units) {
    if (units < 2 || name[0] != ':') return false;
    // The stream's type may follow its name; only the data type makes sense for content.
    constexpr size_t kTypeUnits = 6;
    if (units > kTypeUnits + 1 && IsStreamType(name + units - kTypeUnits, kTypeUnits))
        units -= kTypeUnits;
    for (size_t i = 1; i < units; ++i) {
        WChar c = name[i];
        if (c == 0 || c == ':' || c == '\\' || c == '/') return false;
    }
    return true;
}

void ApplySubblock(ExtractOptions& settings, ArchiveReader& archive, const char* name,
                   const WChar* wideName) {
    const char* kind = archive.subHeader.name;
    if (StringsEqual(kind, "ACL")) {
        if (settings.restoreSecurity) RestoreSecurity(archive, name, wideName);
    } else if (StringsEqual(kind, "STM")) {
        RestoreStream(archive, name, wideName);
    }
}

void RestoreSecurity(ArchiveReader& archive, const char* name, const WChar* wideName) {
    if (WinNtVersion() == 0) return;
    DynArray<uint8_t> descriptor;
    if (!ReadSubblockData(archive, &descriptor, nullptr)) return;
    bool withSacl = EnableBackupPrivileges();
    // Too short to be a descriptor: refused like one the system does not take.
    bool applied = descriptor.Size() >= kMinDescriptorSize &&
                   SetFileSecurityDescriptor(name, wideName, descriptor.Data(), withSacl);
    if (!applied) {
        Errors().ReportError(GetMessageText(MsgSecurityRefused), name);
        Errors().RecordExitCode(ExitWarning);
    }
}

void RestoreStream(ArchiveReader& archive, const char* name, const WChar* wideName) {
    if (WinNtVersion() == 0) return;
    WChar path[kStreamPathLimit + 1];
    WChar base[kPathBuffer];
    if (wideName != nullptr && *wideName != 0)
        CopyTruncated(base, wideName, kPathBuffer);
    else
        AnsiToWide(name, base, kPathBuffer);
    path[0] = 0;
    // A one-character name would read as a drive letter before the stream's colon.
    if (StrLen(base) == 1) CopyString(path, u".\\");
    AppendString(path, base);
    size_t length = StrLen(path);
    size_t units = archive.subHeader.subblockData.Size() / 2;
    if (length + units >= kStreamPathLimit) {
        Errors().RecordExitCode(ExitCorrupt);
        return;
    }
    LeBytesToUtf16(archive.subHeader.subblockData.Data(), path + length, units);
    path[length + units] = 0;
    // The name is appended to a path: a separator in it would let the system read the
    // whole as a path to some other file, anywhere on the disk.
    if (!IsPlainStreamName(path + length, units)) {
        Errors().ReportError(GetMessageText(MsgFileHeaderCorrupt), name);
        Errors().RecordExitCode(ExitCorrupt);
        return;
    }

    DirEntry entry;
    bool found = LookUp(name, wideName, &entry);
    bool cleared = found && (entry.attributes & kAttrReadOnly) != 0;
    if (cleared) WriteAttributes(name, wideName, entry.attributes & ~kAttrReadOnly);

    char narrowPath[kPathBuffer];
    WideToAnsi(path, narrowPath, kPathBuffer);
    {
        FileHandle stream;
        // A stream whose data fails stays unfinished and goes away with its handle.
        if (stream.CreateOrReport(narrowPath, path) && ReadSubblockData(archive, nullptr, &stream))
            stream.Close();
    }

    // Writing a stream touches the file's times: put back what it had.
    if (found) {
        FileHandle file;
        if (file.Open(name, wideName, true, true)) {
            file.SetTimes(&entry.mtime, &entry.ctime, &entry.atime);
            file.Close();
        }
    }
    if (cleared) WriteAttributes(name, wideName, entry.attributes);
}
