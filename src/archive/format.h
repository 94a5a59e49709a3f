// The on-disk block format of a Zub archive: marker, block types, flags and field layout.
// Shared by the stub's reader and the builder; every multi-byte field is little-endian and
// every offset counts from the start of its block.
#pragma once

#include <cstdint>

#include "unpack/format_tables.h"

// The 7 bytes that open every archive; whatever precedes them is the stub program.
constexpr uint8_t kMarker[7] = {'Z', 'u', 'b', '!', 0x1A, 0x07, 0x00};
constexpr int kMarkerSize = 7;

// How far into a file the marker is looked for: one read of this many bytes after the
// first 7.
constexpr int kStubScanBuffer = 0x80000;
constexpr int kStubScanRead = kStubScanBuffer - 16;

// Block header prefix, common to every block.
constexpr int kOffHeaderCrc = 0;   // 2 bytes: low 16 bits of the CRC-32 of bytes 2..end
constexpr int kOffBlockKind = 2;   // 1 byte
constexpr int kOffBlockFlags = 3;  // 2 bytes
constexpr int kOffBlockSize = 5;   // 2 bytes: the whole header including the prefix
constexpr int kPrefixSize = 7;
// Blocks of unknown type with LongBlock carry a 4-byte data size here.
constexpr int kOffLongBlockSize = 7;

// Flag of every block type: a 4-byte data size follows the prefix.
constexpr uint16_t kLongBlock = 0x8000;

enum BlockType : uint8_t {
    MainBlock = 0x73,
    FileBlock = 0x74,
    CommentBlock = 0x75,
    AuthBlock = 0x76,
    SignatureBlock = 0x79,
    SubBlock = 0x7A,
    EndBlock = 0x7B,
};

// Main block.
constexpr int kOffAuthOffsetHigh = 7;      // 2 bytes
constexpr int kOffAuthOffset = 9;          // 4 bytes
constexpr int kOffEncryptionVersion = 13;  // 1 byte, only with HasEncryptionVersion
constexpr int kMainHeaderSize = 13;
constexpr int kMainHeaderSizeWithVersion = 14;
// The only encryption generations the reader accepts go up to this one.
constexpr uint8_t kMaxEncryptionVersion = kVersion36;

enum MainFlags : uint16_t {
    VolumeArchive = 0x0001,
    OldComment = 0x0002,
    SolidArchive = 0x0008,
    NewNumbering = 0x0010,
    EncryptedHeaders = 0x0080,
    // Written on the first volume of a set, so that a later one can be told from it; the
    // installer starts from its own file and does not look at it.
    FirstVolume = 0x0100,
    HasEncryptionVersion = 0x0200,
    // 0x0004, 0x0020 and 0x0040 are read and ignored.
};

// Old-layout comment block: only this many bytes of it are read.
constexpr int kCommentBlockReadSize = 13;

// File block and subblock share this layout.
constexpr int kOffPackedSize = 7;         // 4 bytes
constexpr int kOffUnpackedSize = 11;      // 4 bytes
constexpr int kOffHostSystem = 15;        // 1 byte
constexpr int kOffDataCrc = 16;           // 4 bytes
constexpr int kOffDosTime = 20;           // 4 bytes
constexpr int kOffVersionNeeded = 24;     // 1 byte
constexpr int kOffMethod = 25;            // 1 byte
constexpr int kOffNameLength = 26;        // 2 bytes
constexpr int kOffAttributes = 28;        // 4 bytes
constexpr int kOffPackedSizeHigh = 32;    // 4 bytes, only with LargeSizes
constexpr int kOffUnpackedSizeHigh = 36;  // 4 bytes, only with LargeSizes
constexpr int kFileHeaderFixedSize = 32;  // the name starts here without LargeSizes
constexpr int kFileHeaderLargeSize = 40;  // ... and here with it
constexpr int kSaltSizeInHeader = 8;

enum FileFlags : uint16_t {
    SplitBefore = 0x0001,
    SplitAfter = 0x0002,
    EncryptedFile = 0x0004,
    FileComment = 0x0008,
    SolidFile = 0x0010,
    DirectoryEntry = 0x00E0,  // all three bits set: a folder
    LargeSizes = 0x0100,
    UnicodeName = 0x0200,
    HasSalt = 0x0400,
    FileVersion = 0x0800,
    ExtendedTimes = 0x1000,
};

// Without LargeSizes, this unpacked size means "not known"; the reader then holds a
// high part of kUnknownSizeHigh and a low part of 0.
constexpr uint32_t kUnknownUnpackedSize = 0xFFFFFFFFu;
constexpr uint32_t kUnknownSizeHigh = 0x7FFFFFFFu;

// Host systems: 0 to 2 keep their attributes; 3 is Unix (permission bits in the high
// half of the attributes).
constexpr uint8_t kHostMsDos = 0;
constexpr uint8_t kHostOs2 = 1;
constexpr uint8_t kHostWindows = 2;
constexpr uint8_t kHostUnix = 3;

// Methods: stored, and five compression levels.
constexpr uint8_t kMethodStore = 0x30;
constexpr uint8_t kMethodFastest = 0x31;
constexpr uint8_t kMethodFast = 0x32;
constexpr uint8_t kMethodNormal = 0x33;
constexpr uint8_t kMethodGood = 0x34;
constexpr uint8_t kMethodBest = 0x35;

// Keys of data and headers of this format or encryption version on are derived with the
// hash's input kept as given (older ones let the hash rewrite it).
constexpr bool KeepsHashInput(int version) {
    return version >= kVersion36;
}

// End block.
enum EndFlags : uint16_t {
    NextVolume = 0x0001,
    EndDataCrc = 0x0002,
    ReservedSpace = 0x0004,
    EndVolumeNumber = 0x0008,
};
constexpr int kOffArchiveDataCrc = 7;  // 4 bytes, with EndDataCrc

// Encrypted headers: every block starting at least this far past the marker's offset is
// stored as an 8-byte clear salt followed by the header padded to whole AES blocks.
constexpr int kEncryptedHeadersFrom = kMarkerSize + kMainHeaderSize;
constexpr int kCipherBlock = 16;

// Subblock names and the flag of the comment subblock's attributes.
constexpr char kSubblockComment[] = "CMT";
constexpr char kSubblockSecurity[] = "ACL";
constexpr char kSubblockStream[] = "STM";
constexpr char kSubblockAuthenticity[] = "AV";
constexpr uint32_t kCommentUtf16 = 0x01;

// Extended time field: a 16-bit flag word, one nibble per time (modification, creation,
// access, archiving), the first time in the top nibble.
constexpr unsigned kTimePresent = 0x8;
constexpr unsigned kTimeOddSecond = 0x4;
constexpr unsigned kTimeFractionBytes = 0x3;

// Names in the archive are read up to this many bytes.
constexpr int kMaxNameField = 4095;
