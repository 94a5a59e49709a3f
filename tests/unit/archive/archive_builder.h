// Assembles archives byte by byte for the reader's tests, with correct header CRCs unless a
// test asks for a broken one. Malformed archives start from these pieces and are then
// damaged on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/format.h"
#include "common/crc32.h"
#include "crypt/aes_encrypt.h"

namespace testarchive {

using Bytes = std::vector<uint8_t>;

inline void Put8(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
}
inline void Put16(Bytes& b, uint32_t v) {
    Put8(b, v);
    Put8(b, v >> 8);
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v);
    Put16(b, v >> 16);
}
inline void Append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}
inline Bytes FromString(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
inline std::string ToString(const Bytes& b) {
    return std::string(b.begin(), b.end());
}
inline Bytes MarkerBytes() {
    return Bytes(kMarker, kMarker + kMarkerSize);
}

// A header from its type, flags and the bytes after the 7-byte prefix. The CRC covers
// the bytes from offset 2 up to crcEnd (the whole header when crcEnd is 0).
inline Bytes Header(uint8_t type, uint16_t flags, const Bytes& body, size_t crcEnd = 0,
                    int sizeOverride = -1) {
    Bytes h;
    Put16(h, 0);
    Put8(h, type);
    Put16(h, flags);
    Put16(h, static_cast<uint32_t>(sizeOverride >= 0 ? sizeOverride : body.size() + 7));
    Append(h, body);
    size_t end = crcEnd != 0 ? crcEnd : h.size();
    uint16_t crc = static_cast<uint16_t>(Crc32(h.data() + 2, end - 2));
    h[0] = static_cast<uint8_t>(crc);
    h[1] = static_cast<uint8_t>(crc >> 8);
    return h;
}

inline Bytes MainBlockBytes(uint16_t flags = 0, int encryptionVersion = -1) {
    Bytes body;
    Put16(body, 0);
    Put32(body, 0);
    if (encryptionVersion >= 0) {
        flags |= HasEncryptionVersion;
        Put8(body, static_cast<uint32_t>(encryptionVersion));
    }
    return Header(MainBlock, flags, body);
}

inline Bytes EndBlockBytes(uint16_t flags = 0) {
    Bytes body;
    if (flags & EndDataCrc) Put32(body, 0x12345678);
    if (flags & EndVolumeNumber) Put16(body, 1);
    return Header(EndBlock, flags, body);
}

// A file block or subblock. Sizes and the data CRC follow from `data` unless set.
struct Entry {
    uint8_t type = FileBlock;
    uint16_t flags = 0;
    std::string name = "file.txt";
    Bytes nameField;  // used instead of name when not empty
    Bytes data;       // the packed data that follows the header
    int64_t packedSize = -1;
    int64_t unpackedSize = -1;
    int64_t dataCrc = -1;
    uint8_t host = kHostWindows;
    uint32_t dosTime = (44u << 25) | (6u << 21) | (15u << 16) | (12u << 11) | (30u << 5) | 5u;
    uint8_t version = 29;
    uint8_t method = kMethodStore;
    uint32_t attributes = 0x20;
    uint32_t packedHigh = 0;
    uint32_t unpackedHigh = 0;
    Bytes salt;        // 8 bytes: sets HasSalt
    Bytes extTimes;    // the field as stored: sets ExtendedTimes
    Bytes headerData;  // subblock bytes between name and salt
    Bytes comment;     // old file comment: sets FileComment
    bool breakCrc = false;
};

inline Bytes EntryHeader(const Entry& e) {
    uint16_t flags = e.flags;
    if (!e.salt.empty()) flags |= HasSalt;
    if (!e.extTimes.empty()) flags |= ExtendedTimes;
    if (!e.comment.empty()) flags |= FileComment;
    Bytes name = e.nameField.empty() ? FromString(e.name) : e.nameField;
    Bytes body;
    Put32(body, static_cast<uint32_t>(e.packedSize >= 0 ? e.packedSize : e.data.size()));
    Put32(body, static_cast<uint32_t>(e.unpackedSize >= 0 ? e.unpackedSize : e.data.size()));
    Put8(body, e.host);
    Put32(body,
          static_cast<uint32_t>(e.dataCrc >= 0 ? e.dataCrc : Crc32(e.data.data(), e.data.size())));
    Put32(body, e.dosTime);
    Put8(body, e.version);
    Put8(body, e.method);
    Put16(body, static_cast<uint32_t>(name.size()));
    Put32(body, e.attributes);
    if (flags & LargeSizes) {
        Put32(body, e.packedHigh);
        Put32(body, e.unpackedHigh);
    }
    Append(body, name);
    Append(body, e.headerData);
    Append(body, e.salt);
    Append(body, e.extTimes);
    size_t crcEnd = 0;
    if (!e.comment.empty()) {
        crcEnd = body.size() + 7;
        Append(body, e.comment);
    }
    Bytes h = Header(e.type, flags, body, crcEnd);
    if (e.breakCrc) h[0] ^= 0x55;
    return h;
}

inline Bytes EntryBytes(const Entry& e) {
    Bytes b = EntryHeader(e);
    Append(b, e.data);
    return b;
}

// A header as stored in an archive with encrypted headers: the clear salt, then the
// header encrypted and padded to whole blocks.
inline Bytes EncryptedHeader(const Bytes& header, const char* password, const Bytes& salt,
                             bool keepInput = false) {
    Bytes out = salt;
    Bytes padded = header;
    padded.resize((header.size() + 15) / 16 * 16, 0);
    EncryptState state;
    PrepareEncryption(state, password, salt.data(), keepInput);
    EncryptInPlace(state, padded.data(), static_cast<int>(padded.size()));
    Append(out, padded);
    return out;
}

// Packed data of an encrypted file: padded to whole blocks and encrypted.
inline Bytes EncryptedData(const Bytes& plain, const char* password, const Bytes& salt,
                           bool keepInput) {
    Bytes padded = plain;
    padded.resize((plain.size() + 15) / 16 * 16, 0);
    EncryptState state;
    PrepareEncryption(state, password, salt.empty() ? nullptr : salt.data(), keepInput);
    EncryptInPlace(state, padded.data(), static_cast<int>(padded.size()));
    return padded;
}

// Marker, main block, then the given blocks.
inline Bytes Archive(const std::vector<Bytes>& blocks, uint16_t mainFlags = 0) {
    Bytes a = MarkerBytes();
    Append(a, MainBlockBytes(mainFlags));
    for (const Bytes& b : blocks) Append(a, b);
    return a;
}

inline Bytes Pattern(size_t n, uint32_t seed = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

}  // namespace testarchive
