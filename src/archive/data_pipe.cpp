#include "archive/data_pipe.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/volumes.h"
#include "common/crc32.h"
#include "crypt/key_derivation.h"
#include "run/pump_step.h"
#include "run/report.h"

namespace {
// A multiple of 16, so a full piece ends on a cipher block boundary.
constexpr uint32_t kStoredPiece = 65536;
// Reads are counted in a signed 32-bit result; larger requests are served in part.
constexpr uint32_t kLargestRead = 0x7FFFFFF0u;
}  // namespace

DataPipe::DataPipe() {
    PrepareCipherTables();
}

// The cipher keeps its old keys, but a decryptVersion of 0 stops ReadPacked from using them. Both
// CRCs start from all ones.
void DataPipe::Reset() {
    archive = nullptr;
    output = nullptr;
    memoryOutput = false;
    memoryPos = nullptr;
    memoryLeft = 0;
    packedLeft = 0;
    continuesInNextVolume = false;
    nextVolumeMissing = false;
    currentCommand = 0;
    showProgress = true;
    testMode = false;
    skipOutputCrc = false;
    subHeader = nullptr;
    archiveSize = 0;
    packedRead = 0;
    packedCrc = 0xFFFFFFFFu;
    outputCrc = 0xFFFFFFFFu;
    decryptVersion = 0;
}

// A null leaves the earlier setting as it is; only Reset clears one.
void DataPipe::SetFiles(ArchiveReader* archiveFile, FileHandle* outputFile) {
    if (archiveFile != nullptr) archive = archiveFile;
    if (outputFile != nullptr) output = outputFile;
}

void DataPipe::SetMemoryOutput(uint8_t* buffer, uint32_t size) {
    memoryOutput = true;
    memoryPos = buffer;
    memoryLeft = size;
}

void DataPipe::SetDecryption(int version, const char* password, const uint8_t* salt,
                             bool keepInput) {
    decryptVersion = password != nullptr && password[0] != 0 ? version : 0;
    DeriveKeys(cipher, password != nullptr ? password : "", salt, keepInput, version < kVersion29);
}

// Returns the bytes delivered, possibly fewer than asked for, 0 when none are left, or -1 on
// failure.
int32_t DataPipe::ReadPacked(uint8_t* buffer, uint32_t count) {
    if (count > kLargestRead) count = kLargestRead;
    const uint32_t bufferSize = count;
    int64_t total = 0;
    int32_t n = 0;
    uint8_t* position = buffer;
    while (count > 0) {
        // Never reads into the next block: with 30 packed bytes left, a request for 100 reads 30.
        int64_t piece = static_cast<int64_t>(count) <= packedLeft ? count : packedLeft;
        if (piece < 0) piece = 0;
        if (archive == nullptr || !archive->IsOpen()) return -1;
        n = archive->Read(position, static_cast<int32_t>(piece));
        if (n < 0) break;
        const FileHeader& header = subHeader != nullptr ? *subHeader : archive->fileHeader;
        // Only a part that continues elsewhere carries the CRC of its packed bytes.
        if (header.HasFlag(SplitAfter) && n > 0) packedCrc = Crc32Update(packedCrc, position, n);
        packedRead += n;
        total += n;
        position += n;
        count -= static_cast<uint32_t>(n);
        packedLeft -= n;
        // The loop goes round again only when this part is used up and continues in another
        // volume; a short read in mid-part ends the call.
        if (packedLeft != 0 || !continuesInNextVolume) break;
        VolumeSwitch next;
        next.packedCrc = packedCrc;
        if (!OpenNextVolume(*archive, currentCommand, &next)) {
            nextVolumeMissing = true;
            return -1;
        }
        continuesInNextVolume = next.continues;
        if (next.packedSize >= 0) SetPackedSize(next.packedSize);
        archiveSize = next.volumeLength;
        packedRead = 0;
        packedCrc = 0xFFFFFFFFu;
    }

    if (archive != nullptr && showProgress)
        ShowProgress(archiveSize, archive->blockOffset + packedRead);

    int32_t result = -1;
    if (n >= 0) {
        result = static_cast<int32_t>(total);
        if (decryptVersion != 0 && total > 0) {
            // Whole cipher blocks: the tail of the last read is padded in the archive.
            uint32_t length = (static_cast<uint32_t>(total) + 15) & ~15u;
            // 20 bytes read are rounded up to 32, but in a 24-byte buffer cut to 16, so decryption
            // stays inside the caller's buffer. The result returned is still 20.
            if (length > bufferSize) length = bufferSize & ~15u;
            DecryptInPlace(cipher, buffer, static_cast<int>(length));
        }
    }
    PumpStep();
    return result;
}

void DataPipe::WriteUnpacked(const uint8_t* data, size_t size) {
    if (memoryOutput) {
        // A piece that does not fit is dropped whole rather than cut; an empty buffer may
        // have no memory at all.
        if (size != 0 && size <= memoryLeft) {
            std::memcpy(memoryPos, data, size);
            memoryPos += size;
            memoryLeft -= static_cast<uint32_t>(size);
        }
    } else if (!testMode && output != nullptr) {
        output->Write(data, static_cast<int32_t>(size));
    }
    // Counted even when test mode writes nothing, so the data can still be checked.
    if (!skipOutputCrc) outputCrc = Crc32Update(outputCrc, data, size);
    PumpStep();
}

void DataPipe::CopyStored(int64_t size) {
    DynArray<uint8_t> buffer(kStoredPiece);
    for (;;) {
        int32_t n = ReadPacked(buffer.Data(), kStoredPiece);
        if (n <= 0) break;
        int64_t take = n;
        // Drops what lies beyond the stated size, such as cipher padding: of 16 bytes read with 10
        // to go, 10 are written. A negative size means unknown, and everything is copied.
        if (size >= 0 && size < take) take = size;
        WriteUnpacked(buffer.Data(), static_cast<size_t>(take));
        if (size >= 0) size -= take;
    }
}
