/*
 * Computes SHA-1 over a stream fed in pieces: Sha1Init sets the start state, Sha1Update compresses
 * full 64-byte blocks and keeps the rest in the context, and Sha1Final pads and gives the digest.
 * Compression goes through one process-wide function pointer, set at first use from what the
 * processor offers, or by SelectSha1Path. With keepInput off, Sha1Update also overwrites the
 * blocks it hashes straight from the caller's data, so that buffer is then an output too.
 */
#include "crypt/sha1.h"

#include <cstring>

#include "common/byte_order.h"
#include "crypt/cpu_features.h"
#include "crypt/secure_wipe.h"
#include "crypt/sha1_internal.h"

namespace {
using CompressFunction = void (*)(uint32_t state[5], const uint8_t* blocks, size_t count);

CompressFunction gCompress = nullptr;

CompressFunction Compressor() {
    if (gCompress == nullptr) gCompress = CpuHasSha() ? Sha1CompressHardware : Sha1CompressPortable;
    return gCompress;
}

inline uint32_t Rol(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Keeps the 80-word schedule in a ring of 16. Modulo 16, t + 13, t + 8 and t + 2 are the words 3,
// 8 and 14 back, and slot t holds the one 16 back until it is overwritten here. So t must rise one
// by one from 16.
inline uint32_t Expand(uint32_t* w, int t) {
    uint32_t x = Rol(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
    w[t & 15] = x;
    return x;
}

// Changes only b and e: e becomes the next step's a, and the rotated b its c.
template <int Phase>
inline void Step(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e, uint32_t w) {
    uint32_t f;
    uint32_t k;
    if constexpr (Phase == 0) {
        f = d ^ (b & (c ^ d));
        k = 0x5A827999;
    } else if constexpr (Phase == 1) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
    } else if constexpr (Phase == 2) {
        f = (b & c) | (d & (b | c));
        k = 0x8F1BBCDC;
    } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
    }
    e += Rol(a, 5) + f + k + w;
    b = Rol(b, 30);
}

// Twenty steps of one phase; the five words change roles from step to step instead of
// being moved.
template <int Phase>
inline void Phase20(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, uint32_t* w) {
    // Unrolled the step choice is known at compile time; a size-optimised build keeps
    // the loop instead.
#ifndef __OPTIMIZE_SIZE__
#pragma GCC unroll 4
#endif
    // After five steps each word is back in its first role, so the same five calls serve every
    // pass. Step 15 is the last to take a word straight from the block.
    for (int t = Phase * 20; t < Phase * 20 + 20; t += 5) {
        Step<Phase>(a, b, c, d, e, t < 16 ? w[t] : Expand(w, t));
        Step<Phase>(e, a, b, c, d, t + 1 < 16 ? w[t + 1] : Expand(w, t + 1));
        Step<Phase>(d, e, a, b, c, t + 2 < 16 ? w[t + 2] : Expand(w, t + 2));
        Step<Phase>(c, d, e, a, b, t + 3 < 16 ? w[t + 3] : Expand(w, t + 3));
        Step<Phase>(b, c, d, e, a, t + 4 < 16 ? w[t + 4] : Expand(w, t + 4));
    }
}

// What compression with keepInput off leaves in a block it worked on in place: the words
// turned to little-endian, then every schedule word written over the one it replaces.
void RewriteWithSchedule(uint8_t* block) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = LoadBe32(block + 4 * i);
    for (int t = 16; t < 80; ++t) Expand(w, t);
    // Slot i now holds schedule word 64 + i, from the last sixteen of the eighty.
    for (int i = 0; i < 16; ++i) StoreLe32(block + 4 * i, w[i]);
    SecureWipe(w, sizeof(w));
}
}  // namespace

void Sha1CompressPortable(uint32_t state[5], const uint8_t* blocks, size_t count) {
    uint32_t w[16];
    for (; count > 0; --count, blocks += 64) {
        for (int i = 0; i < 16; ++i) w[i] = LoadBe32(blocks + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        Phase20<0>(a, b, c, d, e, w);
        Phase20<1>(a, b, c, d, e, w);
        Phase20<2>(a, b, c, d, e, w);
        Phase20<3>(a, b, c, d, e, w);
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
    SecureWipe(w, sizeof(w));
}

void Sha1Init(Sha1Context& context) {
    context.state[0] = 0x67452301;
    context.state[1] = 0xEFCDAB89;
    context.state[2] = 0x98BADCFE;
    context.state[3] = 0x10325476;
    context.state[4] = 0xC3D2E1F0;
    context.bitCount = 0;
}

void Sha1Update(Sha1Context& context, uint8_t* data, size_t length, bool keepInput) {
    if (length == 0) return;
    // Must be read before the count grows. With 20 bytes waiting and 200 given, 44 fill the
    // buffer, 2 blocks are hashed from data and 28 bytes wait for the next call.
    size_t waiting = static_cast<size_t>(context.bitCount >> 3) & 63;
    context.bitCount += static_cast<uint64_t>(length) << 3;
    if (waiting + length < 64) {
        std::memcpy(context.buffer + waiting, data, length);
        return;
    }
    CompressFunction compress = Compressor();
    size_t done = 64 - waiting;
    std::memcpy(context.buffer + waiting, data, done);
    // Rewriting the context's own buffer would change nothing anyone reads again.
    compress(context.state, context.buffer, 1);
    size_t blocks = (length - done) / 64;
    if (keepInput) {
        compress(context.state, data + done, blocks);
        done += 64 * blocks;
    } else {
        for (; blocks > 0; --blocks, done += 64) {
            // Hashing comes first, since the rewrite destroys the message words.
            compress(context.state, data + done, 1);
            RewriteWithSchedule(data + done);
        }
    }
    std::memcpy(context.buffer, data + done, length - done);
}

// The padding never forms a block of the caller's, so keepInput cannot matter here.
void Sha1Final(Sha1Context& context, uint32_t digest[5], bool /*keepInput*/) {
    uint64_t bits = context.bitCount;
    size_t used = static_cast<size_t>(bits >> 3) & 63;
    CompressFunction compress = Compressor();
    context.buffer[used++] = 0x80;
    // The length takes the last 8 bytes. With 55 bytes waiting, the 0x80 brings used to 56 and all
    // fits in one block; 56 or more need a second.
    if (used > 56) {
        std::memset(context.buffer + used, 0, 64 - used);
        compress(context.state, context.buffer, 1);
        used = 0;
    }
    std::memset(context.buffer + used, 0, 56 - used);
    for (int i = 0; i < 8; ++i) context.buffer[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    compress(context.state, context.buffer, 1);
    for (int i = 0; i < 5; ++i) digest[i] = context.state[i];
    // This clears the state as well, so the context needs Sha1Init before it is used again; a
    // caller that wants to go on hashing finalises a copy.
    SecureWipe(&context, sizeof(context));
}

bool Sha1HardwareAvailable() {
    return CpuHasSha();
}

bool SelectSha1Path(Sha1Path path) {
    if (path == Sha1Path::Hardware && !CpuHasSha()) return false;
    gCompress = path == Sha1Path::Hardware ? Sha1CompressHardware : Sha1CompressPortable;
    return true;
}

Sha1Path ActiveSha1Path() {
    // Going through Compressor settles the choice if none was made yet, so the answer is the path
    // in force.
    return Compressor() == Sha1CompressHardware ? Sha1Path::Hardware : Sha1Path::Portable;
}
