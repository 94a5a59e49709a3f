#include "archive/comments.h"

#include "archive/archive_reader.h"
#include "platform/charset.h"
#include "platform/strings.h"
#include "run/error_reporter.h"
#include "run/messages.h"

bool LoadArchiveComment(ArchiveReader& archive, DynArray<uint8_t>& text) {
    if (!archive.commentPresent || !archive.IsOpen()) return false;
    // Only the file position is put back; subHeader, currentType and the block offsets keep what
    // the search read.
    FilePositionGuard guard(archive);
    bool found = false;
    if (archive.mainHeader.blockFlags & OldComment) {
        // The older comment layout is recognised but its text is not read.
        archive.Seek(archive.stubSize + kEncryptedHeadersFrom, SeekBegin);
        archive.ReadNextHeader();
    } else {
        archive.Seek(archive.stubSize + kMarkerSize + archive.mainHeader.blockSize, SeekBegin);
        if (archive.FindSubblockNamed(kSubblockComment) != 0)
            found = DecodeCommentText(archive, text) != 0;
    }
    return found;
}

size_t DecodeCommentText(ArchiveReader& archive, DynArray<uint8_t>& text) {
    bool utf16 = (archive.subHeader.attributes & kCommentUtf16) != 0;
    if (!ReadSubblockData(archive, &text, nullptr)) return 0;
    if (!utf16) return text.Size();

    // An odd final byte is no whole character and is dropped.
    size_t units = text.Size() / 2;
    DynArray<WChar> wide(units + 1);
    LeBytesToUtf16(text.Data(), wide.Data(), units);
    wide[units] = 0;
    // The narrow text replaces the raw bytes, which wide already holds. Four bytes are allowed per
    // unit: 10 bytes give 5 units and room for 21 with the zero.
    text.Resize(4 * units + 1);
    if (units > 0)
        WideToAnsi(wide.Data(), reinterpret_cast<char*>(text.Data()), static_cast<int>(4 * units));
    // Bounds StrLen even if the conversion filled all the room or was not called.
    text[4 * units] = 0;
    size_t length = StrLen(reinterpret_cast<const char*>(text.Data()));
    text.Resize(length);
    return length;
}

bool ReadSubblockData(ArchiveReader& archive, DynArray<uint8_t>* outArray, FileHandle* outFile) {
    FileHeader& sub = archive.subHeader;
    if (archive.lastHeaderCrc != sub.headerCrc16) {
        Errors().ReportError(GetMessageText(MsgSubblockHeaderCorrupt));
        Errors().RecordExitCode(ExitCorrupt);
        return false;
    }
    if (sub.method < kMethodStore || sub.method > kMethodBest || sub.versionNeeded > kVersion36) {
        Errors().ReportError(GetMessageText(MsgSubblockNotSupported));
        return false;
    }
    if (outFile == nullptr && outArray != nullptr) outArray->Resize(0);
    if (sub.packedSize == 0 && !sub.HasFlag(SplitAfter)) return true;

    const char* password = archive.Password();
    if (sub.HasFlag(EncryptedFile) && password[0] == 0) return false;

    DataPipe& pipe = archive.SubblockPipe();
    pipe.Reset();
    if (outFile == nullptr) {
        outArray->Resize(sub.unpackedSize);
        pipe.SetMemoryOutput(outArray->Data(), sub.unpackedSize);
    }
    if (sub.HasFlag(EncryptedFile)) {
        pipe.SetDecryption(sub.versionNeeded, password, sub.HasFlag(HasSalt) ? sub.salt : nullptr,
                           KeepsHashInput(sub.versionNeeded));
    }
    pipe.SetPackedSize(sub.packedSize);
    pipe.showProgress = false;
    pipe.SetFiles(&archive, outFile);
    pipe.continuesInNextVolume = sub.HasFlag(SplitAfter);
    pipe.subHeader = &sub;

    bool decoded = true;
    if (sub.method == kMethodStore)
        pipe.CopyStored(sub.unpackedSize);
    else
        decoded = DecodeNonSolid(pipe, sub.versionNeeded, sub.unpackedSize);

    if (!decoded || ~pipe.outputCrc != sub.dataCrc) {
        Errors().ReportError(GetMessageText(MsgSubblockCrcFailed), sub.name);
        Errors().RecordExitCode(ExitCorrupt);
        if (outArray != nullptr) outArray->Resize(0);
        return false;
    }
    return true;
}
