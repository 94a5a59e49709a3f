#include "extract/extractor.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/volumes.h"
#include "extract/ntfs.h"
#include "extract/output_file.h"
#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "run/error_reporter.h"
#include "run/install_session.h"
#include "run/messages.h"
#include "run/prompts.h"
#include "run/report.h"

namespace {

// Output files of this size or more are preallocated only when the archive is larger than
// their packed data (a damaged size field cannot claim the whole disk).
constexpr int64_t kLargeOutput = 100000000;
// A smaller file is written in a call or two: sizing it first would only add calls.
constexpr int64_t kSmallestPreallocated = 1048576;

bool IsKnownVersion(uint8_t version) {
    return version == kVersion29 || version == kVersion36;
}

// Joins the destination folder and an entry name into a 1024-unit buffer, cut to fit.
template <typename C>
void JoinPath(C* dest, const C* folder, const C* name) {
    // No separator is put between the parts, so the folder must already end with one: "out/" and
    // "a/b" give "out/a/b", but "out" and "a/b" give "outa/b".
    CopyTruncated(dest, folder, kPathBuffer);
    size_t used = StrLen(dest);
    CopyTruncated(dest + used, name, kPathBuffer - used);
}

// Archived names separate folders with backslashes; this system may use another separator.
template <typename C>
void ToSystemSeparators(C* name) {
    if (kPathSeparator == '\\') return;
    for (; *name; ++name)
        if (*name == '\\') *name = static_cast<C>(kPathSeparator);
}

}  // namespace

Extractor::Extractor() {
    archivePath_[0] = 0;
    archivePathW_[0] = 0;
    filePassword_[0] = 0;
    outputName_[0] = 0;
    outputNameW_[0] = 0;
    // The window lives for the whole run: a solid stream continues across files.
    decoder_.Init(nullptr);
}

Extractor::~Extractor() {
    std::memset(filePassword_, 0, sizeof(filePassword_));
}

void Extractor::ExtractArchiveFiles(ExtractOptions& settings) {
    passwordRefused = false;
    pipe_.currentCommand = settings.commandChar;
    while (settings.NextArchiveName(archivePath_, archivePathW_, kPathBuffer))
        ExtractOneArchive(settings);
    if (kUnixFolders) madeFolders_.ApplyModes();
    // A run the user cancelled before its first file ends as cancelled, not as empty.
    if (entriesExtracted == 0 && !passwordRefused && Session().cancelState == 0) {
        Errors().ReportError(GetMessageText(MsgNothingExtracted));
        Errors().RecordExitCode(ExitWarning);
    }
}

void Extractor::ExtractOneArchive(ExtractOptions& settings) {
    ArchiveReader archive(settings.archivePassword);
    if (!archive.OpenOrReport(archivePath_, archivePathW_)) {
        Errors().RecordExitCode(ExitOpenFailed);
        return;
    }
    if (!archive.ProbeArchive(true)) {
        // A file that is not an archive is passed over quietly unless its extension claims that it
        // is one.
        if (HasExtension(archivePath_, "zub")) Errors().RecordExitCode(ExitWarning);
        return;
    }
    // A failed encrypted header closes the archive during the probe.
    if (!archive.IsOpen()) return;
    PrepareExtraction(settings, archive);
    for (;;) {
        size_t size = archive.ReadNextHeader();
        // A size of 0 is handed on as well, because ProcessBlock is where the end of one volume
        // can turn into the start of the next.
        if (!ProcessBlock(settings, archive, size)) break;
    }
}

void Extractor::PrepareExtraction(ExtractOptions& settings, ArchiveReader& archive) {
    pipe_.archiveSize = archive.CurrentLength();
    masksMatched_ = 0;
    // Copied only when the settings hold a password, so one typed in for an earlier archive stays
    // in force for the next.
    if (settings.archivePassword[0] != 0)
        CopyTruncated(filePassword_, settings.archivePassword, sizeof(filePassword_));
    destinationLength_ = StrLen(settings.destinationPath);
    // Output names are cut to the buffer, so the destination part cannot be longer than that
    // either.
    if (destinationLength_ >= kPathBuffer) destinationLength_ = kPathBuffer - 1;
    pipe_.continuesInNextVolume = false;
    lastEntryExtracted_ = false;
    endOfFilesSeen_ = false;
    allExact_ = true;
}

bool Extractor::ProcessBlock(ExtractOptions& settings, ArchiveReader& archive, size_t headerSize) {
    if (headerSize == 0) {
        if (!pipe_.continuesInNextVolume) return false;
        // The last file goes on in the next volume: continue with the block read there.
        if (!OpenNextVolume(archive, settings.commandChar)) {
            Errors().RecordExitCode(ExitWarning);
            return false;
        }
        endOfFilesSeen_ = false;
    }

    if (archive.currentType != FileBlock) return ProcessOtherBlock(settings, archive);

    FileHeader& record = archive.fileHeader;
    lastEntryExtracted_ = false;
    if (endOfFilesSeen_) return false;
    // Every mask has been used up by an exact match: nothing further can be selected.
    if (static_cast<size_t>(masksMatched_) >= settings.fileMasks.Count() && allExact_) return false;

    OemToAnsi(record.name, record.name);
    bool exact = false;
    bool selected = settings.IsSelected(record, &exact) != 0;
    if (selected && !exact) allExact_ = false;

    bool useWide = record.HasFlag(UnicodeName);
    WChar entryNameW[kPathBuffer];
    char safeName[kPathBuffer];
    MakeEntryNames(record, safeName, entryNameW);

    if (archive.IsVolumeLabel()) return true;
    if (record.HasFlag(FileVersion) && !exact) selected = false;
    archive.NormalizeAttributes();
    pipe_.continuesInNextVolume = record.HasFlag(SplitAfter);
    pipe_.nextVolumeMissing = false;
    archive.Seek(archive.nextBlockOffset - record.fullPackedSize, SeekBegin);

    bool extract = false;
    bool skipSolid = false;
    if (!selected) skipSolid = archive.isSolid;
    if (selected || skipSolid) {
        if (!AnnounceFile(safeName, skipSolid)) return false;
        if (record.HasFlag(EncryptedFile) && filePassword_[0] == 0 &&
            !AskPassword(filePassword_, sizeof(filePassword_), safeName)) {
            AddErrorLine(nullptr);
            AddErrorLine(GetMessageText(MsgWrongPassword), safeName);
            // An empty password is a wrong one: the file is refused as for a wrong password.
            // A cancelled prompt leaves the code to the cancel.
            if (Session().cancelState == 0) Errors().RecordExitCode(ExitCorrupt);
            passwordRefused = true;
            return false;
        }
        SetOutputNames(settings, safeName, useWide ? entryNameW : nullptr);
        extract = !skipSolid && !record.HasFlag(SplitBefore);
        if (!IsKnownVersion(record.versionNeeded) && record.method != kMethodStore) {
            Errors().ReportError(GetMessageText(MsgUnknownMethod), safeName);
            extract = false;
            Errors().RecordExitCode(ExitWarning);
        }
        if (archive.IsDirectoryEntry()) {
            if (settings.testOnly) {
                if (extract) ++entriesExtracted;
                return true;
            }
            return ExtractFolder(archive, extract, skipSolid);
        }
        ExtractFile(settings, archive, safeName, extract, skipSolid);
    }

    if (selected) ++masksMatched_;
    if (pipe_.nextVolumeMissing || !archive.IsOpen()) return false;
    if (!extract && !archive.isSolid) archive.SkipToNextBlock();
    return true;
}

bool Extractor::ProcessOtherBlock(ExtractOptions& settings, ArchiveReader& archive) {
    switch (archive.currentType) {
        case AuthBlock:
        case SignatureBlock:
            endOfFilesSeen_ = true;
            break;
        case SubBlock:
            if (StringsEqual(archive.subHeader.name, "AV")) endOfFilesSeen_ = true;
            if (lastEntryExtracted_)
                ApplySubblock(settings, archive, outputName_,
                              outputNameW_[0] != 0 ? outputNameW_ : nullptr);
            break;
        case EndBlock:
            if ((archive.endHeader.blockFlags & NextVolume) == 0) return false;
            if (!OpenNextVolume(archive, settings.commandChar)) {
                Errors().RecordExitCode(ExitWarning);
                return false;
            }
            endOfFilesSeen_ = false;
            // The switch has read the new volume's first block: the loop reads it again.
            archive.Seek(archive.blockOffset, SeekBegin);
            return true;
        default:
            break;
    }
    archive.SkipToNextBlock();
    return true;
}

void Extractor::MakeEntryNames(const FileHeader& record, char* safeName, WChar* entryNameW) {
    const char* entryName = record.name;
    char converted[kPathBuffer];
    entryNameW[0] = 0;
    if (record.HasFlag(UnicodeName)) {
        // The wide name is made safe before its conversion, and whichever narrow name is chosen
        // passes through SafeRelativePath again below, so neither route skips that step.
        SafeRelativePathW(record.wideName, entryNameW);
        // The Unicode name wins whenever its ANSI form is a usable file name.
        if (WideToAnsi(entryNameW, converted, kPathBuffer) && IsValidFileName(converted))
            entryName = converted;
    }
    SafeRelativePath(entryName, safeName);
    ToSystemSeparators(safeName);
    ToSystemSeparators(entryNameW);
}

void Extractor::SetOutputNames(const ExtractOptions& settings, const char* safeName,
                               const WChar* entryNameW) {
    JoinPath(outputName_, settings.destinationPath, safeName);
    outputNameW_[0] = 0;
    if (entryNameW == nullptr) return;
    WChar destinationW[kPathBuffer];
    // A Unicode destination given by the caller is preferred; converting the ANSI path is the
    // fallback.
    if (settings.destinationPathW[0] != 0)
        CopyTruncated(destinationW, settings.destinationPathW, kPathBuffer);
    else
        AnsiToWide(settings.destinationPath, destinationW, kPathBuffer);
    JoinPath(outputNameW_, static_cast<const WChar*>(destinationW), entryNameW);
}

bool Extractor::ExtractFolder(ArchiveReader& archive, bool extract, bool skipSolid) {
    if (!extract || skipSolid) return true;
    FileHeader& record = archive.fileHeader;
    ++entriesExtracted;
    if (!PrepareOutputFolders()) {
        Errors().ReportSystemError(GetMessageText(MsgCannotCreateFolder), outputName_);
        Errors().RecordExitCode(ExitCreateFailed);
        return true;
    }
    FolderChain& folders = madeFolders_.Chain();
    const WChar* wide = outputNameW_[0] != 0 ? outputNameW_ : nullptr;
    int code = folders.MakeFolder(outputName_, wide, record.attributes);
    bool exists = false;
    if (code != MakeDirDone) {
        NameHolder holder = folders.WhatHolds(outputName_, wide);
        exists = holder != NameHolder::Nothing;
        if (exists && !IsDirectoryAttr(folders.ReadAttributes(outputName_, wide))) {
            // A file holds the folder's name: the user decides whether it goes.
            bool rejected = false;
            CreateOutputFile(nullptr, outputName_, outputNameW_, &rejected, record.fullUnpackedSize,
                             record.dosTime, folders);
            exists = false;
            wide = outputNameW_[0] != 0 ? outputNameW_ : nullptr;
        } else if (holder == NameHolder::Link) {
            // A link to a folder stands for itself: nothing is set through it.
            return true;
        }
        folders.MakeParents(outputName_, wide);
        code = folders.MakeFolder(outputName_, wide, record.attributes);
    }
    if (code == MakeDirDone || exists) {
        if (kUnixFolders) {
            // Applied when the run is over, and only to folders the run has made.
            if (code == MakeDirDone) madeFolders_.NoteMade(outputName_);
            uint32_t mode = record.storedAttributes;
            madeFolders_.SetMode(outputName_, record.hostSystem == kHostUnix ? &mode : nullptr,
                                 record.attributes);
        } else {
            RestoreAttributes(archive);
        }
        lastEntryExtracted_ = true;
        folders.SetFolderTime(outputName_, &record.modTime);
    } else {
        Errors().ReportSystemError(GetMessageText(MsgCannotCreateFolder), outputName_);
        Errors().RecordExitCode(ExitCreateFailed);
    }
    return true;
}

bool Extractor::ExtractFile(ExtractOptions& settings, ArchiveReader& archive, const char* entryName,
                            bool& extract, bool skipSolid) {
    FileHeader& record = archive.fileHeader;
    FileHandle outFile;
    bool testOnly = settings.testOnly;
    if (extract && !testOnly && !PrepareOutputFolders()) {
        extract = false;
        Errors().ReportCreateError(outputName_);
        Errors().RecordExitCode(ExitCreateFailed);
    }
    if (extract && !testOnly) {
        bool rejected = false;
        if (!CreateOutputFile(&outFile, outputName_, outputNameW_, &rejected,
                              record.fullUnpackedSize, record.dosTime, madeFolders_.Chain())) {
            extract = false;
            if (!rejected) {
                Errors().ReportCreateError(outputName_);
                Errors().RecordExitCode(ExitCreateFailed);
                if (!IsValidFileName(outputName_)) {
                    Errors().ReportError(GetMessageText(MsgUnusableFileName));
                    FixFileName(outputName_, true);
                    outputNameW_[0] = 0;
                    madeFolders_.Chain().Enter(outputName_, nullptr, destinationLength_, true);
                    if (CreateOutputFile(&outFile, outputName_, nullptr, &rejected,
                                         record.fullUnpackedSize, record.dosTime,
                                         madeFolders_.Chain()))
                        extract = true;
                    else
                        Errors().ReportCreateError(outputName_);
                }
            }
        }
    }
    // The solid stream must still pass through the decoder, writing nothing.
    if (!extract && archive.isSolid) skipSolid = testOnly = extract = true;
    if (!extract) return false;

    if (!skipSolid) {
        if (!testOnly && outFile.IsCharDeviceOrPipe()) {
            Errors().ReportError(GetMessageText(MsgOutputIsDevice), outputName_);
            Errors().StopWriteError(outputName_);
        }
        ++entriesExtracted;
    }
    pipe_.packedRead = 0;
    pipe_.outputCrc = 0xFFFFFFFFu;
    pipe_.packedCrc = 0xFFFFFFFFu;
    pipe_.SetDecryption(record.HasFlag(EncryptedFile) ? record.versionNeeded : 0, filePassword_,
                        record.HasFlag(HasSalt) ? record.salt : nullptr,
                        KeepsHashInput(record.versionNeeded));
    pipe_.SetPackedSize(record.fullPackedSize);
    pipe_.SetFiles(&archive, &outFile);
    pipe_.testMode = testOnly;
    pipe_.skipOutputCrc = skipSolid;
    // Preallocate when the packed size times 2048 exceeds the unpacked size, compared without
    // the product: a crafted size would overflow it.
    if (!testOnly && !archive.headerBroken && record.fullUnpackedSize >= kSmallestPreallocated &&
        record.fullPackedSize > record.fullUnpackedSize / 2048 &&
        (record.fullUnpackedSize < kLargeOutput || archive.CurrentLength() > record.fullPackedSize))
        outFile.Preallocate(record.fullUnpackedSize);
    // Damaged output is never kept.
    outFile.deleteIfUnfinished = true;

    // Output the decoder withheld fails like a wrong CRC, whatever the CRC says.
    bool damaged = false;
    if (!record.HasFlag(SplitBefore)) {
        if (record.method == kMethodStore) {
            pipe_.CopyStored(record.fullUnpackedSize);
        } else {
            decoder_.destSize = record.fullUnpackedSize;
            damaged =
                OutputWithheld(decoder_.Decode(record.versionNeeded, record.HasFlag(SolidFile)));
        }
    }
    if (archive.IsOpen()) archive.SkipToNextBlock();

    // After a volume switch the record is the header of the file's last part.
    FileHeader& last = archive.fileHeader;
    bool broken = false;
    if (!skipSolid && (damaged || ~pipe_.outputCrc != last.dataCrc)) {
        Errors().ReportError(
            GetMessageText(last.HasFlag(EncryptedFile) ? MsgEncryptedCrcFailed : MsgCrcFailed),
            entryName);
        broken = true;
        Errors().RecordExitCode(ExitCorrupt);
    }
    if (!testOnly && !broken) {
        outFile.SetTimes(settings.restoreModTime ? &last.modTime : nullptr,
                         settings.restoreCreateTime ? &last.createTime : nullptr,
                         settings.restoreAccessTime ? &last.accessTime : nullptr);
        // Here the open file takes its permissions itself: no second look-up of its name.
        bool restored =
            (kUnixFolders || outFile.MadeNew()) && RestoreAttributesOpen(archive, outFile);
        outFile.Close();
        if (!restored) RestoreAttributes(archive);
        lastEntryExtracted_ = true;
        ++Session().filesInstalled;
    }
    return true;
}

void Extractor::RestoreAttributes(ArchiveReader& archive) {
    const FileHeader& record = archive.fileHeader;
    const WChar* wide = outputNameW_[0] != 0 ? outputNameW_ : nullptr;
    // Entries from Unix keep their permission bits where the system has them.
    if (record.hostSystem == kHostUnix && SetUnixPermissions(outputName_, record.storedAttributes))
        return;
    WriteAttributes(outputName_, wide, record.attributes);
}

bool Extractor::RestoreAttributesOpen(ArchiveReader& archive, FileHandle& file) {
    const FileHeader& record = archive.fileHeader;
    // Attributes are the second choice: they are set when the entry is not from Unix or its
    // permission bits could not be applied.
    return (record.hostSystem == kHostUnix && file.SetPermissionsOpen(record.storedAttributes)) ||
           file.SetAttributesOpen(record.attributes);
}

bool Extractor::PrepareOutputFolders() {
    return madeFolders_.PrepareParents(outputName_, destinationLength_,
                                       outputNameW_[0] != 0 ? outputNameW_ : nullptr);
}
