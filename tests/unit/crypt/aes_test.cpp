/*
 * Checks AES-128 key expansion and CBC decryption against published vectors, then compares the
 * table and hardware paths with each other on generated data. StartStream loads key and IV and
 * prepares the state; each DecryptCbc or DecryptInPlace call then continues from the chaining
 * value that the previous one left, which Chain exposes for comparison. The active path is shared
 * by the whole process, so the fixture, or the test itself where there is none, has to restore it.
 */
#include "crypt/aes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "crypt_test_support.h"

namespace {
// Both vectors must hold at least 16 bytes. PrepareDecryption comes last because it works from the
// key and IV copied just before; it also restarts the chaining value at the IV.
void StartStream(CipherState& state, const std::vector<uint8_t>& key,
                 const std::vector<uint8_t>& iv) {
    std::memcpy(state.key, key.data(), 16);
    std::memcpy(state.iv, iv.data(), 16);
    PrepareDecryption(state);
}

// The braces select vector's iterator-pair constructor, since pointers do not convert to uint8_t;
// the result is a 16-byte copy that later calls cannot change.
std::vector<uint8_t> Chain(const CipherState& state) {
    return {state.chainingValue, state.chainingValue + 16};
}

// CBC XORs the first decrypted block with the IV, so a zero IV leaves the bare block cipher
// result, which is what single-block vectors give.
const std::vector<uint8_t> kZeroIv(16, 0);

// The CBC example of NIST SP 800-38A (F.2.1 / F.2.2).
const auto kCbcKey = Hex("2b7e151628aed2a6abf7158809cf4f3c");
const auto kCbcIv = Hex("000102030405060708090a0b0c0d0e0f");
const auto kCbcPlain =
    Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
const auto kCbcCipher =
    Hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
        "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
}  // namespace

// Round key 0 is the cipher key itself. Each later one is built from its predecessor, so a mistake
// anywhere in the middle would also show in round key 10.
TEST(AesKeyExpansion, MatchesTheStandardSchedule) {
    uint8_t roundKeys[11][16];
    ExpandKey(kCbcKey.data(), roundKeys);
    EXPECT_EQ(std::vector<uint8_t>(roundKeys[0], roundKeys[0] + 16), kCbcKey);
    EXPECT_EQ(std::vector<uint8_t>(roundKeys[1], roundKeys[1] + 16),
              Hex("a0fafe1788542cb123a339392a6c7605"));
    EXPECT_EQ(std::vector<uint8_t>(roundKeys[10], roundKeys[10] + 16),
              Hex("d014f9a8c9ee2589e13f0cc8b6630ca6"));
}

TEST_P(CipherPathTest, DecryptsTheStandardBlocks) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
    };
    for (const auto& c : cases) {
        CipherState state;
        StartStream(state, Hex(c.key), kZeroIv);
        auto data = Hex(c.cipher);
        EXPECT_EQ(DecryptInPlace(state, data.data(), 16), 16);
        EXPECT_EQ(data, Hex(c.plain)) << c.key;
    }
}

// One stream decrypted in pieces equals it decrypted at once, in place or not, and the
// chaining value ends as the last ciphertext block.
TEST_P(CipherPathTest, CbcStreamInAnyPieces) {
    const std::vector<std::vector<int>> piecings = {
        {64}, {16, 48}, {32, 32}, {16, 16, 16, 16}, {48, 16}};
    for (const auto& pieces : piecings) {
        for (bool inPlace : {true, false}) {
            CipherState state;
            StartStream(state, kCbcKey, kCbcIv);
            auto input = kCbcCipher;
            std::vector<uint8_t> output(input.size(), 0xEE);
            // In place, writing a plaintext block destroys the ciphertext block that the next one
            // must be XORed with, so the decryptor has to keep it first. Both modes run to cover
            // this.
            uint8_t* out = inPlace ? input.data() : output.data();
            int done = 0;
            for (int size : pieces) {
                EXPECT_EQ(DecryptCbc(state, input.data() + done, size, out + done), size);
                done += size;
            }
            EXPECT_EQ(inPlace ? input : output, kCbcPlain) << pieces.size() << " pieces";
            if (!inPlace) {
                // With a separate output the ciphertext must survive unchanged; in place it has
                // been overwritten, so there is nothing to compare.
                EXPECT_EQ(input, kCbcCipher);
            }
            EXPECT_EQ(Chain(state), std::vector<uint8_t>(kCbcCipher.end() - 16, kCbcCipher.end()));
        }
    }
}

// Only whole blocks are touched; what is left over is neither decrypted nor consumed.
TEST_P(CipherPathTest, PartialAndEmptyInputs) {
    // The expected count is the length rounded down to a multiple of 16, and 0 for a negative
    // length: 40 gives 32, 63 gives 48.
    struct Case {
        int length;
        int decrypted;
    } cases[] = {{-16, 0}, {0, 0}, {1, 0}, {15, 0}, {16, 16}, {40, 32}, {63, 48}};
    for (const auto& c : cases) {
        CipherState state;
        StartStream(state, kCbcKey, kCbcIv);
        auto input = kCbcCipher;
        std::vector<uint8_t> output(input.size(), 0xEE);
        EXPECT_EQ(DecryptCbc(state, input.data(), c.length, output.data()), c.decrypted)
            << c.length;
        std::vector<uint8_t> expected(output.size(), 0xEE);
        std::copy(kCbcPlain.begin(), kCbcPlain.begin() + c.decrypted, expected.begin());
        EXPECT_EQ(output, expected) << c.length;
        // With nothing decrypted the chain is still the IV. Otherwise it is the last ciphertext
        // block consumed: for length 40, bytes 16 to 31, not the 8 bytes left over.
        EXPECT_EQ(Chain(state), c.decrypted == 0
                                    ? kCbcIv
                                    : std::vector<uint8_t>(kCbcCipher.begin() + c.decrypted - 16,
                                                           kCbcCipher.begin() + c.decrypted))
            << c.length;
    }
    CipherState state;
    StartStream(state, kCbcKey, kCbcIv);
    uint8_t output[16] = {};
    // A null input returns 0 even with a full block's length, and the chaining value stays put.
    EXPECT_EQ(DecryptCbc(state, nullptr, 16, output), 0);
    EXPECT_EQ(Chain(state), kCbcIv);
}

INSTANTIATE_TEST_SUITE_P(, CipherPathTest,
                         ::testing::Values(CipherPath::Tables, CipherPath::Hardware),
                         [](const auto& info) { return PathName(info.param); });

// Lengths on both sides of the hardware path's groups of blocks, random keys and data.
TEST(CipherPaths, AgreeOnRandomData) {
    // Both paths run inside one test here, so it does without the fixture and checks for the
    // hardware itself, before anything is switched.
    if (!CipherHardwareAvailable()) GTEST_SKIP() << "the processor has no AES instructions";
    CipherPath previous = ActiveCipherPath();
    for (int blocks = 1; blocks <= 20; ++blocks) {
        auto key = Pattern(16, 100 + blocks);
        auto iv = Pattern(16, 200 + blocks);
        // The 5 extra bytes never form a block, so both paths must leave them as they were. With
        // one block, the second call below gets only these 5 bytes and decrypts nothing.
        auto data = Pattern(16 * blocks + 5, 300 + blocks);
        std::vector<uint8_t> results[2];
        int i = 0;
        for (CipherPath path : {CipherPath::Tables, CipherPath::Hardware}) {
            SelectCipherPath(path);
            CipherState state;
            StartStream(state, key, iv);
            results[i] = data;
            // A first block alone, then the rest: the chaining value crosses calls.
            DecryptInPlace(state, results[i].data(), 16);
            DecryptInPlace(state, results[i].data() + 16, static_cast<int>(data.size()) - 16);
            // Appending the chaining value lets the single comparison below cover the state left
            // behind as well as the data.
            results[i].insert(results[i].end(), state.chainingValue, state.chainingValue + 16);
            ++i;
        }
        EXPECT_EQ(results[0], results[1]) << blocks << " blocks";
    }
    SelectCipherPath(previous);
}

TEST(CipherState, WipesItsKeysWhenItEnds) {
    // The object is built in storage the test owns, so its bytes can still be read after the
    // destructor has run. The storage needs CipherState's alignment for the placement new.
    alignas(CipherState) unsigned char storage[sizeof(CipherState)];
    auto* state = new (storage) CipherState;
    StartStream(*state, kCbcKey, kCbcIv);
    state->~CipherState();
    EXPECT_EQ(std::vector<unsigned char>(storage, storage + sizeof(storage)),
              std::vector<unsigned char>(sizeof(storage), 0));
}
