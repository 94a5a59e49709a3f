#include "archive/volumes.h"

#include "archive/archive_reader.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "run/error_reporter.h"
#include "run/messages.h"
#include "run/report.h"

void MakeNextVolumeName(char* name, bool oldNumbering) {
    size_t length = StrLen(name);
    char* ext = const_cast<char*>(ExtensionStart(name));
    if (ext == nullptr) {
        if (length + 4 >= kPathBuffer) return;
        ext = name + length;
        CopyString(ext, ".zub");
    } else if (ext[1] == 0 || EqualIgnoreCase(ext + 1, "exe") == 0 ||
               EqualIgnoreCase(ext + 1, "sfx") == 0) {
        if (static_cast<size_t>(ext - name) + 4 >= kPathBuffer) return;
        CopyString(ext + 1, "zub");
    }

    if (!oldNumbering) {
        char* p = VolumeNumberPart(name);
        for (;;) {
            // ':' follows '9' in ASCII, so reaching it means the digit overflowed and the carry
            // goes one place left.
            if (++*p != ':') return;
            *p = '0';
            if (p == name || !IsDigit(p[-1])) {
                // One more digit in front: part99 becomes part100.
                size_t tail = StrLen(p) + 1;
                if (static_cast<size_t>(p - name) + tail + 1 > kPathBuffer) return;
                // The tail, terminator included, moves from its end backwards so that no character
                // is overwritten before it is copied.
                for (size_t i = tail; i > 0; --i) p[i] = p[i - 1];
                *p = '1';
                return;
            }
            --p;
        }
    }

    if (ext[1] == 0) return;
    // An extension without a number starts at 00, keeping its first letter: .zub becomes .z00. The
    // test stops at ext[2] when the extension ends there, so ext[3] is not read past the
    // terminator.
    if (!IsDigit(ext[2]) || !IsDigit(ext[3])) {
        if (static_cast<size_t>(ext - name) + 5 > kPathBuffer) return;
        CopyString(ext + 2, "00");
        return;
    }
    char* p = ext + 3;
    for (;;) {
        if (++*p != ':') return;
        // The carry ran through the whole extension: .999 becomes .A00. Otherwise it stops at the
        // first character that does not overflow, as in .z09 to .z10.
        if (p[-1] == '.') {
            *p = 'A';
            return;
        }
        *p = '0';
        --p;
    }
}

bool OpenNextVolume(ArchiveReader& archive, char command, VolumeSwitch* entry) {
    (void)command;  // only extraction switches volumes here
    uint8_t oldType = archive.currentType;
    FileHeader& oldRecord = oldType == SubBlock ? archive.subHeader : archive.fileHeader;
    bool splitHeader =
        (oldType == FileBlock || oldType == SubBlock) && oldRecord.HasFlag(SplitAfter);
    if (entry != nullptr && splitHeader && oldRecord.versionNeeded >= 20 &&
        oldRecord.dataCrc != 0xFFFFFFFFu && ~entry->packedCrc != oldRecord.dataCrc) {
        Errors().ReportError(GetMessageText(MsgPackedCrcFailed), oldRecord.name);
        Errors().RecordExitCode(ExitCorrupt);
    }

    char oldName[kPathBuffer];
    WChar oldWideName[kPathBuffer];
    CopyTruncated(oldName, archive.NarrowName(), kPathBuffer);
    CopyTruncated(oldWideName, archive.WideName(), kPathBuffer);
    int64_t position = archive.Tell();
    archive.Close();

    bool newNumbering = (archive.mainHeader.blockFlags & NewNumbering) != 0;
    char next[kPathBuffer];
    CopyString(next, oldName);
    MakeNextVolumeName(next, !newNumbering);
    bool firstTry = true;
    while (!archive.Open(next, nullptr)) {
        if (firstTry) {
            firstTry = false;
            // Sets renamed by hand often keep the old numbering: take it without asking.
            char alternative[kPathBuffer];
            CopyString(alternative, oldName);
            MakeNextVolumeName(alternative, true);
            if (archive.Open(alternative, nullptr)) {
                CopyString(next, alternative);
                break;
            }
        }
        if (!archive.Prompts().NextVolume(next)) {
            Errors().ReportError(GetMessageText(MsgVolumeAbsent));
            if (archive.Open(oldName, oldWideName)) archive.Seek(position, SeekBegin);
            return false;
        }
    }

    archive.RequireArchive(true);
    char line[kPathBuffer];
    FormatText(line, GetMessageText(MsgExtractingFrom), NameStart(next));
    AddInfoLine(line);

    size_t found = splitHeader ? archive.FindBlockOfType(oldType) : archive.ReadNextHeader();
    if (found != 0 && archive.currentType == FileBlock) {
        archive.NormalizeAttributes();
        archive.Seek(archive.nextBlockOffset - archive.fileHeader.fullPackedSize, SeekBegin);
    }

    if (entry != nullptr) {
        entry->packedSize = -1;
        if (oldType == EndBlock) {
            entry->continues = false;
        } else if (splitHeader && found == 0) {
            // The volume holds no continuation: the entry ends short here and its CRC
            // check tells the user.
            entry->continues = false;
            entry->packedSize = 0;
        } else {
            const FileHeader& record =
                archive.currentType == SubBlock ? archive.subHeader : archive.fileHeader;
            entry->continues = record.HasFlag(SplitAfter);
            entry->packedSize = record.fullPackedSize;
        }
        entry->volumeLength = archive.CurrentLength();
    }
    return true;
}
