/*
 * Collects a block header piece by piece and hands out its fields. Read appends bytes to the
 * buffer and raises validBytes_, the limit that the cursor's getters check through Have. With a
 * cipher set, whole AES blocks are read and decrypted, and the surplus waits in the buffer for the
 * next Read. A caller must therefore Read a field's bytes before getting it.
 */
#include "archive/header_reader.h"

#include <cstring>

#include "archive/format.h"
#include "common/crc32.h"

void HeaderReader::Read(size_t n) {
    if (n == 0) return;
    if (cipher_ == nullptr) {
        size_t start = buffer_.Size();
        buffer_.Add(n);
        int32_t got = file_.Read(buffer_.Data() + start, static_cast<int32_t>(n));
        if (got < 0) got = 0;
        buffer_.Resize(start + static_cast<size_t>(got));
        data_ = buffer_.Data();
        validBytes_ += static_cast<size_t>(got);
        return;
    }
    // Bytes past validBytes_ are already decrypted. Reading 7 bytes fetches 16 and leaves 9, so a
    // following request for 25 fetches only 16 more.
    size_t decrypted = buffer_.Size() - validBytes_;
    if (n <= decrypted) {
        validBytes_ += n;
        return;
    }
    size_t missing = n - decrypted;
    missing = (missing + kCipherBlock - 1) & ~static_cast<size_t>(kCipherBlock - 1);
    size_t start = buffer_.Size();
    buffer_.Add(missing);
    // Growing the buffer may move it, so the cursor's pointer is taken anew.
    data_ = buffer_.Data();
    int32_t got = file_.Read(buffer_.Data() + start, static_cast<int32_t>(missing));
    if (got < 0) got = 0;
    // A short file leaves zeros, not stale memory, to decrypt; the CRC refuses them.
    std::memset(buffer_.Data() + start + got, 0, missing - static_cast<size_t>(got));
    DecryptInPlace(*cipher_, buffer_.Data() + start, static_cast<int>(missing));
    if (got > 0) validBytes_ += n;
}

bool ByteCursor::Have(size_t n) {
    if (readPos_ + n <= validBytes_) return true;
    overrun_ = true;
    // Moving on even here keeps later reads failing too, instead of letting a shorter field fit
    // into the bytes that remain.
    readPos_ += n;
    return false;
}

uint8_t ByteCursor::Get1() {
    if (!Have(1)) return 0;
    return data_[readPos_++];
}

uint16_t ByteCursor::Get2() {
    if (!Have(2)) return 0;
    const uint8_t* p = data_ + readPos_;
    readPos_ += 2;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t ByteCursor::Get4() {
    if (!Have(4)) return 0;
    const uint8_t* p = data_ + readPos_;
    readPos_ += 4;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void ByteCursor::GetBytes(void* dest, size_t n) {
    if (!Have(n)) {
        std::memset(dest, 0, n);
        return;
    }
    std::memcpy(dest, data_ + readPos_, n);
    readPos_ += n;
}

void ByteCursor::Skip(size_t n) {
    // On an overrun Have has already moved the position.
    if (Have(n)) readPos_ += n;
}

uint32_t HeaderReader::HeaderCrc(bool processedOnly) const {
    if (validBytes_ <= 2) return 0xFFFFFFFFu;
    size_t end = processedOnly ? readPos_ : validBytes_;
    // After an overrun the read position can lie beyond the bytes that exist.
    if (end > validBytes_) end = validBytes_;
    if (end < 2) end = 2;
    return Crc32Update(0xFFFFFFFFu, buffer_.Data() + 2, end - 2);
}
