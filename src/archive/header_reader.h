// The bytes of one block header and a read position over them: the cursor alone for bytes
// already in memory, and the header as read from an archive file (decrypted when the
// headers are encrypted).
#pragma once

#include <cstdint>

#include "crypt/aes.h"
#include "platform/dyn_array.h"
#include "platform/file_handle.h"

// A read position over header bytes, fields little-endian. A field beyond the bytes reads
// as zero and marks the header as overrun; the position moves past it all the same.
class ByteCursor {
  public:
    ByteCursor() = default;
    ByteCursor(const uint8_t* data, size_t size) : data_(data), validBytes_(size) {}
    ByteCursor(const ByteCursor&) = delete;
    ByteCursor& operator=(const ByteCursor&) = delete;

    uint8_t Get1();
    uint16_t Get2();
    uint32_t Get4();
    void GetBytes(void* dest, size_t n);
    void Skip(size_t n);

    size_t ValidBytes() const { return validBytes_; }
    size_t ReadPos() const { return readPos_; }
    size_t Left() const { return readPos_ < validBytes_ ? validBytes_ - readPos_ : 0; }
    bool Overrun() const { return overrun_; }

  protected:
    // True when n bytes at the read position are there; else skips them as zeros.
    bool Have(size_t n);

    const uint8_t* data_ = nullptr;
    size_t validBytes_ = 0;
    size_t readPos_ = 0;
    bool overrun_ = false;
};

// The header as read from the file: decrypted and possibly padded to whole cipher blocks.
class HeaderReader : public ByteCursor {
  public:
    explicit HeaderReader(FileHandle& file) : file_(file) {}

    void SetDecryptor(CipherState* cipher) { cipher_ = cipher; }
    // Reads n more header bytes from the file.
    void Read(size_t n);

    // Running CRC-32 of the header bytes from offset 2: up to the read position, or over
    // everything read.
    uint32_t HeaderCrc(bool processedOnly) const;
    size_t Padding() const { return buffer_.Size() - validBytes_; }

  private:
    FileHandle& file_;
    DynArray<uint8_t> buffer_;
    CipherState* cipher_ = nullptr;
};
