// The road of packed bytes from the archive to a decoder and of decoded bytes to their
// destination: volume switches, decryption, both CRCs, progress and the user's Cancel
// happen here, out of the decoders' sight.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypt/aes.h"

class ArchiveReader;
class FileHandle;
struct FileHeader;

class DataPipe {
  public:
    DataPipe();
    DataPipe(const DataPipe&) = delete;
    DataPipe& operator=(const DataPipe&) = delete;

    // Every setting back to its start; the cipher state is kept.
    void Reset();
    void SetPackedSize(int64_t size) { packedLeft = size; }
    // Each given (non-null) argument replaces its field; a null one leaves it.
    void SetFiles(ArchiveReader* archiveFile, FileHandle* outputFile);
    void SetMemoryOutput(uint8_t* buffer, uint32_t size);
    // Prepares decryption of every following read. Version 0 or an empty password turns
    // it off; versions below 29 use a cipher this program cannot decrypt.
    void SetDecryption(int version, const char* password, const uint8_t* salt, bool keepInput);

    // Up to `count` packed bytes into buffer, across volumes; 0 when none are left, -1 on
    // failure. With decryption, count is a multiple of 16 and the buffer holds count bytes.
    int32_t ReadPacked(uint8_t* buffer, uint32_t count);
    // Decoded bytes to memory, to the output file or nowhere, with their CRC.
    void WriteUnpacked(const uint8_t* data, size_t size);
    // Copies stored data of `size` bytes (negative: unknown); packed bytes beyond it are
    // read and dropped.
    void CopyStored(int64_t size);

    ArchiveReader* archive = nullptr;
    FileHandle* output = nullptr;
    bool memoryOutput = false;
    uint8_t* memoryPos = nullptr;
    uint32_t memoryLeft = 0;
    int64_t packedLeft = 0;
    bool continuesInNextVolume = false;
    bool nextVolumeMissing = false;
    char currentCommand = 0;
    bool showProgress = true;
    bool testMode = false;
    bool skipOutputCrc = false;
    // When set, its flags stand in for those of the archive's current file header.
    const FileHeader* subHeader = nullptr;
    int64_t archiveSize = 0;
    int64_t packedRead = 0;
    uint32_t packedCrc = 0xFFFFFFFFu;
    uint32_t outputCrc = 0xFFFFFFFFu;
    int decryptVersion = 0;
    CipherState cipher;
};

// Runs the LZ decoder of the given format version over the pipe's packed data, for
// compressed data outside a solid stream (subblocks), with a window of its own for the
// call. False when the data proved damaged on the way (its filters ran over their budget).
bool DecodeNonSolid(DataPipe& pipe, int version, int64_t destSize);
