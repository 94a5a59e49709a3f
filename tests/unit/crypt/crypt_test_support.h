// Shared pieces of the crypt tests: hex literals, a plain SHA-1 written straight from the
// standard as an oracle, and fixtures that run a test on each implementation path.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "crypt/aes.h"
#include "crypt/sha1.h"

// Expects hex digits in either case, without separators. "2b" becomes 2 << 4 | 11 = 0x2b; an
// unpaired last digit is dropped, and empty text gives an empty vector.
inline std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    // Setting bit 0x20 turns an upper-case letter into lower case, so 'F' and 'f' both give 15.
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
    return bytes;
}

// Deliberately simple: every block through one buffer, the whole schedule kept, no
// unrolling.
class ReferenceSha1 {
  public:
    // Between calls used_ stays in 0 to 63, because a full block is compressed at once. With 10
    // bytes held, adding 100 takes 54 to complete the block and keeps 46. The caller's bytes are
    // only read.
    void Add(const uint8_t* data, size_t length) {
        total_ += length;
        while (length > 0) {
            size_t take = std::min(length, 64 - used_);
            std::memcpy(block_ + used_, data, take);
            used_ += take;
            data += take;
            length -= take;
            if (used_ == 64) {
                Compress(block_);
                used_ = 0;
            }
        }
    }
    void Add(const std::vector<uint8_t>& data) { Add(data.data(), data.size()); }

    // Pads a copy, so the running hash can go on afterwards; the key derivation oracle reads
    // digests in mid-stream. The bit count comes from this object's total_, which the padding does
    // not raise.
    std::array<uint32_t, 5> Digest() const {
        ReferenceSha1 copy = *this;
        uint64_t bits = total_ * 8;
        uint8_t pad = 0x80;
        copy.Add(&pad, 1);
        // Zeros run until 8 bytes are free for the length. If the 0x80 lands past byte 56, they
        // first fill and compress that block, then continue in a new one.
        pad = 0;
        while (copy.used_ != 56) copy.Add(&pad, 1);
        // The length goes in high byte first, and its eighth byte completes the block, which
        // triggers the last Compress.
        for (int i = 7; i >= 0; --i) {
            uint8_t b = static_cast<uint8_t>(bits >> (8 * i));
            copy.Add(&b, 1);
        }
        return copy.h_;
    }

    // What compressing `block` in place with keepInput off must leave there.
    static void ApplyRewrite(uint8_t* block) {
        // The schedule is complete before the first write, since the block is also its source.
        // Words 64 to 79 are stored low byte first, the reverse of how FillSchedule reads them.
        uint32_t w[80];
        FillSchedule(block, w);
        for (int k = 0; k < 16; ++k)
            for (int b = 0; b < 4; ++b)
                block[4 * k + b] = static_cast<uint8_t>(w[64 + k] >> (8 * b));
    }

  private:
    // n must be 1 to 31, as shifting a 32-bit value by 32 is undefined; the callers use 1, 5 and
    // 30.
    static uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

    static void FillSchedule(const uint8_t* block, uint32_t* w) {
        // Words are read high byte first: 61 62 63 80 becomes 0x61626380.
        for (int t = 0; t < 16; ++t)
            w[t] = uint32_t{block[4 * t]} << 24 | uint32_t{block[4 * t + 1]} << 16 |
                   uint32_t{block[4 * t + 2]} << 8 | block[4 * t + 3];
        for (int t = 16; t < 80; ++t) w[t] = Rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    }

    void Compress(const uint8_t* block) {
        uint32_t w[80];
        FillSchedule(block, w);
        uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
        for (int t = 0; t < 80; ++t) {
            uint32_t f, k;
            if (t < 20) {
                // Takes each bit from c where b has a 1 and from d where b has a 0.
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (t < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (t < 60) {
                // Each bit is the majority of the three inputs.
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            // Computed before the shift below because it needs all five old values. The moves then
            // run from e up to a, so each register receives its neighbour's old value.
            uint32_t next = Rol(a, 5) + f + e + k + w[t];
            e = d;
            d = c;
            c = Rol(b, 30);
            b = a;
            a = next;
        }
        h_[0] += a;
        h_[1] += b;
        h_[2] += c;
        h_[3] += d;
        h_[4] += e;
    }

    std::array<uint32_t, 5> h_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    uint8_t block_[64] = {};
    // Bytes waiting in block_.
    size_t used_ = 0;
    // Message length in bytes; Digest converts it to bits.
    uint64_t total_ = 0;
};

// Deterministic filler bytes.
inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        // Taken from bits 16 to 23, because the lowest bits of such a generator repeat after very
        // few steps.
        b = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

// Runs each test once per SHA-1 path; a path the processor lacks is skipped.
class Sha1PathTest : public ::testing::TestWithParam<Sha1Path> {
  protected:
    // The old path is saved before the switch because TearDown runs even when SetUp skips the
    // test.
    void SetUp() override {
        previous_ = ActiveSha1Path();
        if (!SelectSha1Path(GetParam())) GTEST_SKIP() << "the processor has no SHA instructions";
    }
    void TearDown() override { SelectSha1Path(previous_); }

  private:
    Sha1Path previous_ = Sha1Path::Portable;
};

// Runs each test once per AES path; a path the processor lacks is skipped.
class CipherPathTest : public ::testing::TestWithParam<CipherPath> {
  protected:
    void SetUp() override {
        previous_ = ActiveCipherPath();
        if (!SelectCipherPath(GetParam())) GTEST_SKIP() << "the processor has no AES instructions";
    }
    void TearDown() override { SelectCipherPath(previous_); }

  private:
    CipherPath previous_ = CipherPath::Tables;
};

inline std::string PathName(Sha1Path path) {
    return path == Sha1Path::Hardware ? "Hardware" : "Portable";
}
// GoogleTest builds test names from this result, so it must be unique per path and free of spaces.
inline std::string PathName(CipherPath path) {
    return path == CipherPath::Hardware ? "Hardware" : "Tables";
}
