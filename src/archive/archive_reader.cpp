#include "archive/archive_reader.h"

#include <cstring>

#include "archive/entry_fields.h"
#include "common/crc32.h"
#include "crypt/key_derivation.h"
#include "crypt/secure_wipe.h"
#include "platform/charset.h"
#include "platform/strings.h"
#include "run/error_reporter.h"
#include "run/messages.h"
#include "run/prompts.h"
#include "run/pump_step.h"

// The buffers have no initialisers in the class, so they get a defined start here; for the names a
// zero in the first element is enough.
FileHeader::FileHeader() {
    name[0] = 0;
    wideName[0] = 0;
    std::memset(salt, 0, sizeof(salt));
}

void NormalizeFileHeader(FileHeader& record) {
    if (record.versionNeeded < 20 && (record.attributes & kAttrDirectory) != 0)
        record.blockFlags |= DirectoryEntry;
    // Has to follow the step above, which reads the directory bit that this one overwrites. An
    // entry with versionNeeded 15, the directory bit and hostSystem 6 first gets the flag, and
    // from the flag its folder attribute.
    if (record.hostSystem >= 6)
        record.attributes =
            (record.blockFlags & DirectoryEntry) == DirectoryEntry ? kAttrDirectory : kAttrArchive;
    // Steps by whole double-byte characters, so only a slash that is a character of its own is
    // changed.
    for (char* p = record.name; *p != 0; p = DbcsNext(p))
        if (*p == '/') *p = '\\';
    for (WChar* p = record.wideName; *p != 0; ++p)
        if (*p == u'/') *p = u'\\';
}

// ---- ArchiveReader ----

namespace {
// Holds no state, so the single object below can serve each reader built without prompts.
class RunReaderPrompts final : public ReaderPrompts {
  public:
    bool Password(char* out, size_t size, const char* archiveName) override {
        return AskPassword(out, size, archiveName);
    }
    bool NextVolume(char* name) override { return AskNextVolume(name); }
};
RunReaderPrompts gRunPrompts;
}  // namespace

ReaderPrompts& RunPrompts() {
    return gRunPrompts;
}

ArchiveReader::ArchiveReader() : password_(ownPassword_), prompts_(&gRunPrompts) {
    PrepareCipherTables();
}

// A given buffer is kept by pointer and written to when a password is asked for, so it must
// outlive the reader.
ArchiveReader::ArchiveReader(char* password, ReaderPrompts* prompts)
    : password_(password != nullptr ? password : ownPassword_),
      prompts_(prompts != nullptr ? prompts : &gRunPrompts) {
    PrepareCipherTables();
}

// Wipes only the reader's own buffer; a password buffer passed in stays the caller's to clear.
ArchiveReader::~ArchiveReader() {
    Close();
    SecureWipe(ownPassword_, sizeof(ownPassword_));
}

bool ArchiveReader::OpenArchive(const char* name, const WChar* wideName) {
    return OpenOrReport(name, wideName) && ProbeOrReport(name);
}

bool ArchiveReader::OpenArchive(const void* data, size_t size, const char* name) {
    OpenMemory(data, size, name);
    return ProbeOrReport(name);
}

// A main block with a wrong checksum is refused here, so it gives two messages: the corrupt header
// from the probe, then the unknown format.
bool ArchiveReader::ProbeOrReport(const char* name) {
    if (ProbeArchive(false)) return true;
    Errors().ReportError(GetMessageText(MsgUnknownFormat), name);
    Close();
    return false;
}

void ArchiveReader::RequireArchive(bool allowBroken) {
    if (ProbeArchive(allowBroken)) return;
    Errors().ReportError(GetMessageText(MsgUnknownFormat), NarrowName());
    Errors().Stop(ExitFatal);
}

namespace {
// The stub scans its own file for the marker, so it must not carry the marker's bytes
// itself: it keeps them masked and unmasks them for each probe.
constexpr uint8_t kMarkerMask = 0xA5;
// XOR with the same mask twice gives the byte back: 0x00 is kept as 0xA5, and 0xA5 ^ 0xA5 is 0x00
// again.
constexpr uint8_t kMaskedMarker[kMarkerSize] = {
    'Z' ^ kMarkerMask,  'u' ^ kMarkerMask,  'b' ^ kMarkerMask, '!' ^ kMarkerMask,
    0x1A ^ kMarkerMask, 0x07 ^ kMarkerMask, 0x00 ^ kMarkerMask};

void UnmaskMarker(uint8_t* marker) {
    // Read through a volatile so that the compiler cannot fold the marker back into the data.
    volatile uint8_t mask = kMarkerMask;
    for (int i = 0; i < kMarkerSize; ++i) marker[i] = kMaskedMarker[i] ^ mask;
}
}  // namespace

bool ArchiveReader::ProbeArchive(bool allowBroken) {
    headersEncrypted = false;
    uint8_t marker[kMarkerSize];
    UnmaskMarker(marker);
    uint8_t start[kMarkerSize];
    if (Read(start, kMarkerSize) < kMarkerSize) return false;
    if (std::memcmp(start, marker, kMarkerSize) == 0) {
        stubSize = 0;
    } else {
        int64_t position = Tell();
        // A buffer only as large as what is left to scan: a small file would otherwise take
        // and give back half a megabyte for nothing.
        int64_t left = CurrentLength() - position;
        int32_t scan =
            left < kStubScanRead ? static_cast<int32_t>(left > 0 ? left : 0) : kStubScanRead;
        DynArray<uint8_t> buffer(static_cast<size_t>(scan) + (kStubScanBuffer - kStubScanRead));
        int32_t got = Read(buffer.Data(), scan);
        bool found = false;
        for (int32_t i = 0; got >= kMarkerSize && i <= got - kMarkerSize; ++i) {
            if (buffer[i] == marker[0] && std::memcmp(&buffer[i], marker, kMarkerSize) == 0) {
                stubSize = position + i;
                Seek(stubSize, SeekBegin);
                Read(start, kMarkerSize);
                found = true;
                break;
            }
        }
        if (!found) return false;
    }

    // The block after the marker must be the main block; anything else is not an archive
    // this reader can go on with.
    if (ReadNextHeader() == 0 || currentType != MainBlock) return false;
    SkipToNextBlock();
    if (lastHeaderCrc != mainHeader.headerCrc16) {
        Errors().ReportError(GetMessageText(MsgArchiveHeaderCorrupt));
        // Like a file header whose check fails: a warning when the run goes on.
        Errors().RecordExitCode(ExitWarning);
        if (!allowBroken) return false;
    }
    isVolume = (mainHeader.blockFlags & VolumeArchive) != 0;
    isSolid = (mainHeader.blockFlags & SolidArchive) != 0;
    commentPresent = (mainHeader.blockFlags & OldComment) != 0;
    headersEncrypted = (mainHeader.blockFlags & EncryptedHeaders) != 0;
    if (mainHeader.encryptionVersion > kMaxEncryptionVersion) {
        Errors().RecordExitCode(ExitWarning);
        return false;
    }

    // Subblocks before the first file may hold the comment. With encrypted headers this
    // is where the password is asked for.
    int64_t position = Tell();
    int64_t savedBlock = blockOffset;
    int64_t savedNext = nextBlockOffset;
    while (ReadNextHeader() != 0 && currentType == SubBlock) {
        if (StringsEqual(subHeader.name, kSubblockComment)) commentPresent = true;
        SkipToNextBlock();
    }
    // A wrong header password has closed the file; later reads then find nothing.
    if (IsOpen()) Seek(position, SeekBegin);
    blockOffset = savedBlock;
    nextBlockOffset = savedNext;
    return true;
}

// Returns 0 so that ReadNextHeader can pass the result straight on as its own; headerBroken is
// what tells this apart from a normal end.
size_t ArchiveReader::BrokenHeader() {
    Errors().ReportError(GetMessageText(MsgFileHeaderCorrupt), "???");
    headerBroken = true;
    Errors().RecordExitCode(ExitCorrupt);
    return 0;
}

// Looks at the kMarkerSize bytes just before the current position and puts the position back
// through the guard. Too few bytes before it count as no zeros, so the seek cannot go negative.
bool ArchiveReader::ZerosBeforePosition() {
    FilePositionGuard guard(*this);
    int64_t position = Tell();
    if (position < kMarkerSize) return false;
    uint8_t bytes[kMarkerSize];
    Seek(position - kMarkerSize, SeekBegin);
    if (Read(bytes, kMarkerSize) != kMarkerSize) return false;
    for (uint8_t b : bytes)
        if (b != 0) return false;
    return true;
}

// The order of the Get calls is the layout of the header and must stay as it is. Running past the
// header's end is not tested here: the caller asks Overrun afterwards, before it uses the sizes.
void ArchiveReader::ReadFileFields(HeaderReader& reader, FileHeader& record) {
    bool isFile = record.blockKind == FileBlock;
    record.packedSize = reader.Get4();
    record.unpackedSize = reader.Get4();
    record.hostSystem = reader.Get1();
    record.dataCrc = reader.Get4();
    record.dosTime = reader.Get4();
    record.versionNeeded = reader.Get1();
    record.method = reader.Get1();
    record.nameLength = reader.Get2();
    record.attributes = reader.Get4();
    record.storedAttributes = record.attributes;
    if (record.HasFlag(LargeSizes)) {
        record.packedSizeHigh = reader.Get4();
        record.unpackedSizeHigh = reader.Get4();
    } else {
        record.packedSizeHigh = 0;
        record.unpackedSizeHigh = 0;
        // Without high halves this low value is a mark for an unknown size, not a size. It is
        // moved into the high half so that fullUnpackedSize below carries it.
        if (record.unpackedSize == kUnknownUnpackedSize) {
            record.unpackedSize = 0;
            record.unpackedSizeHigh = kUnknownSizeHigh;
        }
    }
    // Widened and shifted as unsigned: high 1 and low 5 give 4294967301. A high half with its top
    // bit set comes out negative, which ReadNextHeader rejects for the packed size.
    record.fullPackedSize = static_cast<int64_t>(
        (static_cast<uint64_t>(record.packedSizeHigh) << 32) | record.packedSize);
    record.fullUnpackedSize = static_cast<int64_t>(
        (static_cast<uint64_t>(record.unpackedSizeHigh) << 32) | record.unpackedSize);
    size_t nameStart = reader.ReadPos();

    // The name field: only its first 4095 bytes are kept, the rest is stepped over.
    uint8_t field[kMaxNameField + 1];
    // One byte longer than the longest kept name and zeroed, so the text always ends in a zero and
    // StrLen below stays inside. Of a 5000-byte name 4095 bytes are kept and 905 skipped.
    std::memset(field, 0, sizeof(field));
    size_t kept = record.nameLength < kMaxNameField ? record.nameLength : kMaxNameField;
    if (kept > reader.Left()) kept = reader.Left();
    reader.GetBytes(field, kept);
    reader.Skip(record.nameLength - kept);
    CopyTruncated(record.name, reinterpret_cast<const char*>(field), kPathBuffer);
    record.wideName[0] = 0;

    if (!isFile) {
        // Data carried in the subblock header itself: whatever lies between the name and
        // the salt.
        size_t fixed = nameStart + record.nameLength;
        // Signed, because a name length running past the block makes this negative, which then
        // means no data. With blockSize 60 and a 3-byte name at 32, 25 bytes remain, less the salt
        // if there is one.
        int64_t size = static_cast<int64_t>(record.blockSize) - static_cast<int64_t>(fixed);
        if (record.HasFlag(HasSalt)) size -= kSaltSizeInHeader;
        // The record is reused from block to block, so the data of an earlier subblock must not
        // stay behind.
        record.subblockData.Resize(0);
        if (size > 0) {
            record.subblockData.Resize(static_cast<size_t>(size));
            reader.GetBytes(record.subblockData.Data(), static_cast<size_t>(size));
        }
    } else {
        if (record.HasFlag(UnicodeName)) {
            // The first zero byte splits the field into the narrow name and the encoded wide one.
            // With 20 bytes kept and the zero at 8, the encoded part is the 11 bytes from 9 on.
            size_t zero = StrLen(reinterpret_cast<const char*>(field));
            if (zero >= kept) {
                // No zero byte: the whole field is UTF-8.
                Utf8ToWide(reinterpret_cast<const char*>(field), record.wideName, kPathBuffer - 1);
                // The narrow name still holds the raw UTF-8 bytes, so it is made anew from the
                // wide one and brought to the OEM code page.
                WideToAnsi(record.wideName, record.name, kPathBuffer - 1);
                AnsiToOem(record.name, record.name);
            } else {
                DecodeUnicodeName(field, field + zero + 1, kept - zero - 1, record.wideName,
                                  kPathBuffer);
            }
            // With the flag gone, an entry whose wide name came out empty is treated as having
            // only its narrow name.
            if (record.wideName[0] == 0) record.blockFlags &= ~UnicodeName;
        }
        // For files only: a subblock's attributes carry flags of their own, such as kCommentUtf16,
        // which this would overwrite. It comes after the names are decoded so that both get their
        // separators changed.
        NormalizeFileHeader(record);
    }

    if (record.HasFlag(HasSalt)) reader.GetBytes(record.salt, kSaltSizeInHeader);
    // The DOS time is set first and the others cleared, as the record may hold times from an
    // earlier block and the extended times are optional.
    record.modTime.FromDosTime(record.dosTime);
    record.createTime.Clear();
    record.accessTime.Clear();
    record.archiveTime.Clear();
    // A subblock's data reaches up to its salt, so its times (never used) are read only
    // when its header has bytes left for them.
    if (record.HasFlag(ExtendedTimes) && (isFile || reader.Left() > 0)) {
        TimeStamp* const times[4] = {&record.modTime, &record.createTime, &record.accessTime,
                                     &record.archiveTime};
        DecodeExtendedTimes(reader, times);
    }
}

void ArchiveReader::ReportUnexpectedEnd() {
    Errors().ReportError(GetMessageText(MsgUnexpectedEnd));
    Errors().RecordExitCode(ExitWarning);
}

size_t ArchiveReader::ReadNextHeader() {
    // A wrong header password closes the archive: nothing more can be read from it.
    if (!IsOpen()) return 0;
    blockOffset = Tell();
    bool decrypt = headersEncrypted && blockOffset >= stubSize + kEncryptedHeadersFrom;
    HeaderReader reader(*this);
    if (decrypt) {
        // Part of a salt, or a salt with no header after it, is an archive cut short: unlike
        // a cut between blocks it cannot pass for an archive that simply ends there.
        int32_t saltRead = Read(lastSalt, kSaltSizeInHeader);
        if (saltRead < kSaltSizeInHeader) {
            if (saltRead > 0) ReportUnexpectedEnd();
            return 0;
        }
        char* password = password_;
        if (password[0] == 0) {
            // Through the run's prompt: the answer also serves the encrypted files.
            if (!prompts_->Password(password, kMaxPasswordLength + 1, NarrowName()) ||
                password[0] == 0) {
                password[0] = 0;
                Close();
                Errors().Stop(ExitCancelled);
            }
        }
        DeriveKeys(headerCipher_, password, lastSalt, KeepsHashInput(mainHeader.encryptionVersion),
                   false);
        reader.SetDecryptor(&headerCipher_);
    }

    reader.Read(kPrefixSize);
    if (reader.ValidBytes() == 0) {
        int64_t length = CurrentLength();
        if (decrypt || blockOffset > length || nextBlockOffset > length) ReportUnexpectedEnd();
        return 0;
    }
    blockHeader.headerCrc16 = reader.Get2();
    blockHeader.blockKind = reader.Get1();
    blockHeader.blockFlags = reader.Get2();
    blockHeader.blockSize = reader.Get2();
    if (reader.Overrun() || blockHeader.blockSize < kPrefixSize) return BrokenHeader();

    uint8_t kind = blockHeader.blockKind;
    if (kind == CommentBlock || (kind == MainBlock && (blockHeader.blockFlags & OldComment)))
        reader.Read(kCommentBlockReadSize - kPrefixSize);
    else
        reader.Read(blockHeader.blockSize - kPrefixSize);
    uint64_t next = static_cast<uint64_t>(blockOffset) + blockHeader.blockSize;

    switch (kind) {
        case MainBlock:
            static_cast<BlockHeader&>(mainHeader) = blockHeader;
            mainHeader.authOffsetHigh = reader.Get2();
            mainHeader.authOffset = reader.Get4();
            if (reader.Overrun()) return BrokenHeader();
            mainHeader.encryptionVersion = 0;
            // Beyond the bytes read (an old-layout comment follows) the version reads as 0.
            if ((blockHeader.blockFlags & HasEncryptionVersion) && reader.Left() > 0)
                mainHeader.encryptionVersion = reader.Get1();
            break;
        case FileBlock:
        case SubBlock: {
            FileHeader& record = kind == FileBlock ? fileHeader : subHeader;
            static_cast<BlockHeader&>(record) = blockHeader;
            ReadFileFields(reader, record);
            if (reader.Overrun()) return BrokenHeader();
            next += static_cast<uint64_t>(record.fullPackedSize);
            // Packed sizes beyond what a file offset can hold cannot be stepped over.
            if (record.fullPackedSize < 0 || next > static_cast<uint64_t>(INT64_MAX))
                return BrokenHeader();
            uint32_t crc = reader.HeaderCrc(record.HasFlag(FileComment));
            if (static_cast<uint16_t>(~crc) != record.headerCrc16) {
                if (kind == SubBlock) {
                    // The name no longer matches a known subblock kind.
                    size_t length = StrLen(record.name);
                    CopyTruncated(record.name + length, "- ???", kPathBuffer - length);
                }
                headerBroken = true;
                Errors().RecordExitCode(ExitWarning);
                Errors().ReportError(GetMessageText(MsgFileHeaderCorrupt),
                                     OemToAnsiShared(record.name));
            }
            break;
        }
        case EndBlock:
            static_cast<BlockHeader&>(endHeader) = blockHeader;
            endHeader.archiveDataCrc = 0;
            endHeader.volumeIndex = 0;
            if (blockHeader.blockFlags & EndDataCrc) endHeader.archiveDataCrc = reader.Get4();
            if (blockHeader.blockFlags & EndVolumeNumber) endHeader.volumeIndex = reader.Get2();
            if (reader.Overrun()) return BrokenHeader();
            break;
        default:
            if (blockHeader.blockFlags & kLongBlock) {
                reader.Skip(kOffLongBlockSize - kPrefixSize);
                next += reader.Get4();
                if (reader.Overrun()) return BrokenHeader();
            }
            break;
    }

    lastHeaderCrc = static_cast<uint16_t>(~reader.HeaderCrc(false));
    currentType = kind;

    if (decrypt) {
        next += reader.Padding() + kSaltSizeInHeader;
        if (blockHeader.headerCrc16 != lastHeaderCrc &&
            !(kind == EndBlock && (blockHeader.blockFlags & ReservedSpace) &&
              ZerosBeforePosition())) {
            Errors().ReportError(GetMessageText(MsgEncryptedCrcFailed), NarrowName());
            Close();
            headerBroken = true;
            Errors().RecordExitCode(ExitCorrupt);
            return 0;
        }
    }
    if (next > static_cast<uint64_t>(INT64_MAX) || static_cast<int64_t>(next) <= blockOffset)
        return BrokenHeader();
    nextBlockOffset = static_cast<int64_t>(next);
    return reader.ValidBytes();
}

// Searches from the file position and leaves the found block's header decoded, without skipping
// its data. The end block stops the search unless it is the one wanted.
size_t ArchiveReader::FindBlockOfType(uint8_t type) {
    for (unsigned count = 1;; ++count) {
        size_t size = ReadNextHeader();
        if (size == 0) return 0;
        if (currentType == EndBlock && type != EndBlock) return 0;
        if (count % 128 == 0) PumpStep();
        if (currentType == type) return size;
        SkipToNextBlock();
    }
}

size_t ArchiveReader::FindSubblockNamed(const char* name) {
    for (;;) {
        size_t size = ReadNextHeader();
        if (size == 0 || currentType == EndBlock) return 0;
        if (currentType == SubBlock && StringsEqual(subHeader.name, name)) return size;
        SkipToNextBlock();
    }
}

// Covers each host system above kHostWindows, while NormalizeFileHeader does so only from 6 on;
// storedAttributes keeps the archived value.
void ArchiveReader::NormalizeAttributes() {
    if (fileHeader.hostSystem <= kHostWindows) return;
    fileHeader.attributes = IsDirectoryEntry() ? kAttrDirectory : kAttrArchive;
}
