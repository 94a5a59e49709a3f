// Reading a Zub archive block by block: finding it inside the program file, checking each
// header, decoding names and times, and decrypting encrypted headers.
#pragma once

#include <cstdint>

#include "archive/data_pipe.h"
#include "archive/format.h"
#include "archive/header_reader.h"
#include "common/password_limit.h"
#include "crypt/aes.h"
#include "platform/dyn_array.h"
#include "platform/file_handle.h"
#include "platform/time_stamp.h"

// The 7 bytes that begin every block.
struct BlockHeader {
    uint16_t headerCrc16 = 0;
    uint8_t blockKind = 0;
    uint16_t blockFlags = 0;
    uint16_t blockSize = 0;
};

struct MainHeader : BlockHeader {
    uint16_t authOffsetHigh = 0;
    uint32_t authOffset = 0;
    uint8_t encryptionVersion = 0;
};

// One file block or subblock.
struct FileHeader : BlockHeader {
    FileHeader();
    FileHeader(const FileHeader&) = delete;
    FileHeader& operator=(const FileHeader&) = delete;

    uint32_t packedSize = 0;
    uint32_t unpackedSize = 0;
    uint8_t hostSystem = 0;
    uint32_t dataCrc = 0;
    uint32_t dosTime = 0;
    uint8_t versionNeeded = 0;
    uint8_t method = 0;
    uint16_t nameLength = 0;
    uint32_t attributes = 0;
    // The attributes as archived, before any normalisation: Unix permission bits live here.
    uint32_t storedAttributes = 0;
    uint32_t packedSizeHigh = 0;
    uint32_t unpackedSizeHigh = 0;
    // OEM code page until the extraction converts it.
    char name[kPathBuffer];
    // Empty when the block has no Unicode name.
    WChar wideName[kPathBuffer];
    DynArray<uint8_t> subblockData;
    uint8_t salt[kSaltSizeInHeader];
    TimeStamp modTime;
    TimeStamp createTime;
    TimeStamp accessTime;
    TimeStamp archiveTime;
    int64_t fullPackedSize = 0;
    int64_t fullUnpackedSize = 0;

    bool HasFlag(uint16_t flag) const { return (blockFlags & flag) != 0; }
};

struct EndArchiveHeader : BlockHeader {
    uint32_t archiveDataCrc = 0;
    uint16_t volumeIndex = 0;
};

// What the reader has to ask the user: the password of encrypted headers and the next
// volume of a set.
class ReaderPrompts {
  public:
    // The password into out (at most size - 1 characters); false when none was given.
    virtual bool Password(char* out, size_t size, const char* archiveName) = 0;
    // The next volume's expected name in `name` (1024 bytes), receiving the confirmed one;
    // false when the user gave up.
    virtual bool NextVolume(char* name) = 0;

  protected:
    ~ReaderPrompts() = default;
};

// The run's own answers: the password asked once per run, the next volume from the front
// end.
ReaderPrompts& RunPrompts();

class ArchiveReader : public FileHandle {
  public:
    // Without a password buffer the reader keeps one of its own; without prompts it asks
    // through the run.
    ArchiveReader();
    // `password` (kMaxPasswordLength + 1 bytes, owned by the caller) holds the archive's password,
    // or receives it when encrypted headers need one.
    explicit ArchiveReader(char* password, ReaderPrompts* prompts = nullptr);
    ~ArchiveReader() override;

    // Opens (reporting a failure) and probes; a file that is not an archive is reported
    // and closed.
    bool OpenArchive(const char* name, const WChar* wideName);
    // The same for an archive held in memory (tests, fuzzers); `name` stands for it in
    // reports and is where its next volume is looked for.
    bool OpenArchive(const void* data, size_t size, const char* name);
    // Probes a file that must be an archive: anything else ends the run with exit code 2.
    void RequireArchive(bool allowBroken);
    // Finds the marker, reads and checks the main block, and leaves the file at the first
    // block after it.
    bool ProbeArchive(bool allowBroken);

    // Reads the block at the file position; the header's size, or 0 at the end of the
    // archive or on a failure that stops reading.
    size_t ReadNextHeader();
    // A damaged header may claim data far beyond the file, further than the system can
    // position: reading then goes on at the end of the file, where it stops.
    void SkipToNextBlock() {
        if (!SeekOnce(nextBlockOffset, SeekBegin)) Seek(0, SeekEnd);
    }
    size_t FindBlockOfType(uint8_t type);
    size_t FindSubblockNamed(const char* name);

    bool IsDirectoryEntry() const {
        return (fileHeader.blockFlags & DirectoryEntry) == DirectoryEntry;
    }
    bool IsVolumeLabel() const {
        return fileHeader.hostSystem <= kHostWindows && (fileHeader.attributes & 0x08) != 0;
    }
    // Entries archived on systems without these attribute bits get plain file or folder
    // attributes.
    void NormalizeAttributes();

    char* Password() { return password_; }
    ReaderPrompts& Prompts() { return *prompts_; }
    DataPipe& SubblockPipe() { return subblockPipe_; }

    int64_t stubSize = 0;
    bool isVolume = false;
    bool isSolid = false;
    bool commentPresent = false;
    bool headersEncrypted = false;
    int64_t blockOffset = 0;
    int64_t nextBlockOffset = 0;
    BlockHeader blockHeader;
    uint8_t currentType = 0;
    MainHeader mainHeader;
    FileHeader fileHeader;
    FileHeader subHeader;
    EndArchiveHeader endHeader;
    uint16_t lastHeaderCrc = 0;
    bool headerBroken = false;
    uint8_t lastSalt[kSaltSizeInHeader] = {};

  private:
    // Reports a header the reader cannot go on from: "???" as its name, exit code 3.
    size_t BrokenHeader();
    // "Unexpected end of archive", a warning.
    void ReportUnexpectedEnd();
    // Probes the opened file; one that is not an archive is reported and closed.
    bool ProbeOrReport(const char* name);
    void ReadFileFields(HeaderReader& reader, FileHeader& record);
    bool ZerosBeforePosition();

    char ownPassword_[kMaxPasswordLength + 1] = {};
    char* password_;
    ReaderPrompts* prompts_;
    CipherState headerCipher_;
    DataPipe subblockPipe_;
};

// Folder flags of old entries, attributes of unknown systems, and one separator.
void NormalizeFileHeader(FileHeader& record);
