/*
 * Decrypts AES-128 in CBC mode, through lookup tables or the processor's AES instructions.
 * Constructing a CipherState builds the shared tables and settles the path; the caller then fills
 * in key and iv, calls PrepareDecryption once, and calls DecryptCbc for each stretch of data. The
 * chaining value lives in the state, so consecutive calls continue one stream and must come in
 * stream order. Tables and path are global to all states.
 */
#include "crypt/aes.h"

#include "crypt/aes_internal.h"
#include "crypt/cpu_features.h"
#include "crypt/secure_wipe.h"

AesTables gAesTables;

namespace {
enum : int { kPathUndecided = 0, kPathTables, kPathHardware };
int gPath = kPathUndecided;

// Multiplies by 2 in GF(2^8): a bit shifted out at the top is folded back with 0x1B, so 0xAE gives
// 0x47.
inline uint8_t Xtime(uint8_t x) {
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}
inline uint8_t Rol8(uint8_t x, int n) {
    return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}
// n must be 1 to 31; a shift by 32 would be undefined.
inline uint32_t Rol32(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

void BuildTables() {
    AesTables& t = gAesTables;
    // Powers and logarithms of the generator 3 make multiplication and inversion in
    // GF(2^8) cheap while the tables are filled.
    uint8_t power[256];
    uint8_t log[256] = {};
    uint8_t x = 1;
    for (int i = 0; i < 255; ++i) {
        power[i] = x;
        log[x] = static_cast<uint8_t>(i);
        // x ^ 2x is 3x, the next power of the generator. The 255 steps reach every nonzero byte
        // once.
        x ^= Xtime(x);
    }
    auto multiply = [&](uint8_t a, uint8_t b) -> uint32_t {
        // Logarithms add: 2 times 3 is power[25 + 1], which is 6. Zero has no logarithm and is
        // handled apart.
        return (a && b) ? power[(log[a] + log[b]) % 255] : 0;
    };
    // Entry 0 last: it is what tells whether the tables are ready.
    for (int i = 255; i >= 0; --i) {
        // The modulo matters for 1, whose logarithm 0 would otherwise index the unfilled
        // power[255]. Zero has no inverse and maps to 0, giving S-box value 0x63.
        uint8_t inverse = i ? power[(255 - log[i]) % 255] : 0;
        uint8_t s = static_cast<uint8_t>(inverse ^ Rol8(inverse, 1) ^ Rol8(inverse, 2) ^
                                         Rol8(inverse, 3) ^ Rol8(inverse, 4) ^ 0x63);
        t.sbox[i] = s;
        t.inverseSbox[s] = static_cast<uint8_t>(i);
    }
    for (int i = 0; i < 256; ++i) {
        uint8_t v = t.inverseSbox[i];
        // Each entry joins the inverse S-box with one InvMixColumns column; the other three rows
        // are the same column rotated by a byte, so a round needs only lookups and XORs.
        uint32_t column = multiply(v, 0x0E) | multiply(v, 0x09) << 8 | multiply(v, 0x0D) << 16 |
                          multiply(v, 0x0B) << 24;
        for (int row = 0; row < 4; ++row, column = Rol32(column, 8)) t.decrypt[row][i] = column;
    }
    uint8_t rc = 1;
    for (int i = 0; i < 10; ++i, rc = Xtime(rc)) t.roundConstants[i] = rc;
}

// The decrypt tables apply the inverse S-box first, so going through sbox cancels it and leaves
// InvMixColumns alone.
inline uint32_t InvMixColumn(uint32_t w) {
    const AesTables& t = gAesTables;
    return t.decrypt[0][t.sbox[w & 0xFF]] ^ t.decrypt[1][t.sbox[(w >> 8) & 0xFF]] ^
           t.decrypt[2][t.sbox[(w >> 16) & 0xFF]] ^ t.decrypt[3][t.sbox[w >> 24]];
}

void DecryptCbcTables(const uint8_t roundKeys[11][16], uint8_t chainingValue[16], const uint8_t* in,
                      size_t blocks, uint8_t* out) {
    const auto& td = gAesTables.decrypt;
    const uint8_t* inv = gAesTables.inverseSbox;
    uint32_t rk[44];
    for (int i = 0; i < 44; ++i) rk[i] = LoadLe32(roundKeys[i / 4] + 4 * (i % 4));
    uint32_t chain[4];
    for (int i = 0; i < 4; ++i) chain[i] = LoadLe32(chainingValue + 4 * i);
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        uint32_t c0 = LoadLe32(in), c1 = LoadLe32(in + 4), c2 = LoadLe32(in + 8),
                 c3 = LoadLe32(in + 12);
        // Decryption runs the key schedule backwards, starting with round key 10.
        uint32_t s0 = c0 ^ rk[40], s1 = c1 ^ rk[41], s2 = c2 ^ rk[42], s3 = c3 ^ rk[43];
        // The round key is added after the tables have mixed the columns, which is right only
        // because PrepareDecryption put keys 1 to 9 through InvMixColumn.
        for (int r = 9; r >= 1; --r) {
            const uint32_t* k = rk + 4 * r;
            // Row i of column j comes from column j - i: InvShiftRows folded into the
            // choice of source word.
            uint32_t t0 = td[0][s0 & 0xFF] ^ td[1][(s3 >> 8) & 0xFF] ^ td[2][(s2 >> 16) & 0xFF] ^
                          td[3][s1 >> 24] ^ k[0];
            uint32_t t1 = td[0][s1 & 0xFF] ^ td[1][(s0 >> 8) & 0xFF] ^ td[2][(s3 >> 16) & 0xFF] ^
                          td[3][s2 >> 24] ^ k[1];
            uint32_t t2 = td[0][s2 & 0xFF] ^ td[1][(s1 >> 8) & 0xFF] ^ td[2][(s0 >> 16) & 0xFF] ^
                          td[3][s3 >> 24] ^ k[2];
            uint32_t t3 = td[0][s3 & 0xFF] ^ td[1][(s2 >> 8) & 0xFF] ^ td[2][(s1 >> 16) & 0xFF] ^
                          td[3][s0 >> 24] ^ k[3];
            s0 = t0;
            s1 = t1;
            s2 = t2;
            s3 = t3;
        }
        // The final round has no column mixing, so it uses the plain inverse S-box with the same
        // choice of source words.
        auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) -> uint32_t {
            return static_cast<uint32_t>(inv[a & 0xFF]) |
                   static_cast<uint32_t>(inv[(b >> 8) & 0xFF]) << 8 |
                   static_cast<uint32_t>(inv[(c >> 16) & 0xFF]) << 16 |
                   static_cast<uint32_t>(inv[d >> 24]) << 24;
        };
        uint32_t p0 = last(s0, s3, s2, s1) ^ rk[0] ^ chain[0];
        uint32_t p1 = last(s1, s0, s3, s2) ^ rk[1] ^ chain[1];
        uint32_t p2 = last(s2, s1, s0, s3) ^ rk[2] ^ chain[2];
        uint32_t p3 = last(s3, s2, s1, s0) ^ rk[3] ^ chain[3];
        // The ciphertext is held before the output is written: in place works.
        chain[0] = c0;
        chain[1] = c1;
        chain[2] = c2;
        chain[3] = c3;
        StoreLe32(out, p0);
        StoreLe32(out + 4, p1);
        StoreLe32(out + 8, p2);
        StoreLe32(out + 12, p3);
    }
    // Saving the last ciphertext block lets the next call continue the chain.
    for (int i = 0; i < 4; ++i) StoreLe32(chainingValue + 4 * i, chain[i]);
    SecureWipe(rk, sizeof(rk));
}
}  // namespace

CipherState::CipherState() {
    // The whole object is overwritten as raw bytes here and in the destructor, so its members must
    // stay plain data.
    SecureWipe(this, sizeof(*this));
    PrepareCipherTables();
}

CipherState::~CipherState() {
    SecureWipe(this, sizeof(*this));
}

void PrepareCipherTables() {
    // A finished table holds 0x63 in entry 0, so 0 means not built yet.
    if (gAesTables.sbox[0] == 0) BuildTables();
    // Only an undecided path is filled in, so an earlier SelectCipherPath choice survives later
    // CipherState constructions.
    if (gPath == kPathUndecided) gPath = CpuHasAes() ? kPathHardware : kPathTables;
}

void ExpandKey(const uint8_t key[16], uint8_t roundKeys[11][16]) {
    PrepareCipherTables();
    const uint8_t* sbox = gAesTables.sbox;
    uint32_t w[44];
    for (int i = 0; i < 4; ++i) w[i] = LoadLe32(key + 4 * i);
    for (int i = 4; i < 44; ++i) {
        uint32_t t = w[i - 1];
        if (i % 4 == 0) {
            // RotWord moves byte 1 to the front: a right rotation of the little-endian word.
            t = (t >> 8) | (t << 24);
            t = static_cast<uint32_t>(sbox[t & 0xFF]) |
                static_cast<uint32_t>(sbox[(t >> 8) & 0xFF]) << 8 |
                static_cast<uint32_t>(sbox[(t >> 16) & 0xFF]) << 16 |
                static_cast<uint32_t>(sbox[t >> 24]) << 24;
            // The constant enters the word's low byte, the first in memory. i / 4 - 1 runs from 0
            // at word 4 to 9 at word 40.
            t ^= gAesTables.roundConstants[i / 4 - 1];
        }
        w[i] = w[i - 4] ^ t;
    }
    for (int i = 0; i < 44; ++i) StoreLe32(roundKeys[i / 4] + 4 * (i % 4), w[i]);
    SecureWipe(w, sizeof(w));
}

// Key and iv must be set beforehand. Calling this again restarts the chain from iv. Round keys 0
// and 10 stay as expanded, since no column mixing lies next to them in the decryption rounds.
void PrepareDecryption(CipherState& state) {
    ExpandKey(state.key, state.roundKeys);
    for (int r = 1; r <= 9; ++r)
        for (int c = 0; c < 4; ++c) {
            uint8_t* word = state.roundKeys[r] + 4 * c;
            StoreLe32(word, InvMixColumn(LoadLe32(word)));
        }
    for (int i = 0; i < 16; ++i) state.chainingValue[i] = state.iv[i];
}

int DecryptCbc(CipherState& state, const uint8_t* input, int length, uint8_t* output) {
    if (input == nullptr || length < 16) return 0;
    // Only whole blocks are processed: a length of 40 decrypts 32 bytes and returns 32, leaving
    // the last 8 untouched.
    size_t blocks = static_cast<size_t>(length) / 16;
    if (gPath == kPathHardware)
        DecryptCbcHardware(state.roundKeys, state.chainingValue, input, blocks, output);
    else
        DecryptCbcTables(state.roundKeys, state.chainingValue, input, blocks, output);
    return static_cast<int>(blocks * 16);
}

bool CipherHardwareAvailable() {
    return CpuHasAes();
}

bool SelectCipherPath(CipherPath path) {
    // A refused request leaves the current path in force.
    if (path == CipherPath::Hardware && !CpuHasAes()) return false;
    gPath = path == CipherPath::Hardware ? kPathHardware : kPathTables;
    return true;
}

CipherPath ActiveCipherPath() {
    // Settles the path first, so an undecided one is not reported as Tables.
    PrepareCipherTables();
    return gPath == kPathHardware ? CipherPath::Hardware : CipherPath::Tables;
}
