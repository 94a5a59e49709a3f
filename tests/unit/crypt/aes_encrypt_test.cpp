/*
 * Checks CBC encryption against a fixed ciphertext, its handling of lengths that are not a
 * multiple of 16, and a password round trip through decryption. The parameterized tests run once
 * per AES path, which the fixture selects before the body and undoes afterwards. PrepareEncryption
 * has to come first; the EncryptState then carries the chaining from call to call, so a stream can
 * be cut at block boundaries.
 */
#include "crypt/aes_encrypt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "crypt/aes.h"
#include "crypt/key_derivation.h"
#include "crypt_test_support.h"

namespace {
const auto kCbcKey = Hex("2b7e151628aed2a6abf7158809cf4f3c");
const auto kCbcIv = Hex("000102030405060708090a0b0c0d0e0f");
const auto kCbcPlain =
    Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
const auto kCbcCipher =
    Hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
        "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");

using EncryptPathTest = CipherPathTest;
}  // namespace

TEST_P(EncryptPathTest, StandardCbcStreamInPieces) {
    const std::vector<std::vector<int>> piecings = {{64}, {16, 48}, {32, 32}, {16, 16, 16, 16}};
    for (const auto& pieces : piecings) {
        EncryptState state;
        PrepareEncryption(state, kCbcKey.data(), kCbcIv.data());
        auto data = kCbcPlain;
        int done = 0;
        for (int size : pieces) {
            EXPECT_EQ(EncryptInPlace(state, data.data() + done, size), size);
            done += size;
        }
        EXPECT_EQ(data, kCbcCipher) << pieces.size() << " pieces";
    }
}

TEST_P(EncryptPathTest, OnlyWholeBlocks) {
    EncryptState state;
    PrepareEncryption(state, kCbcKey.data(), kCbcIv.data());
    // 40 bytes are two whole blocks and 8 left over. The 0xEE filler shows that output bytes 32 to
    // 39 are not written.
    std::vector<uint8_t> output(40, 0xEE);
    EXPECT_EQ(EncryptCbc(state, kCbcPlain.data(), 40, output.data()), 32);
    std::vector<uint8_t> expected(40, 0xEE);
    std::copy(kCbcCipher.begin(), kCbcCipher.begin() + 32, expected.begin());
    EXPECT_EQ(output, expected);
    EXPECT_EQ(EncryptCbc(state, kCbcPlain.data(), 15, output.data()), 0);
}

// What the builder encrypts with a password, the installer decrypts, on any pair of paths
// and in any pieces.
TEST_P(EncryptPathTest, PasswordRoundTrip) {
    const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // 13 blocks, encrypted as 5 + 8 but decrypted below as 9 + 4, so the two sides cross a call
    // boundary at different places.
    auto plain = Pattern(16 * 13, 5);
    EncryptState encryptor;
    ASSERT_TRUE(PrepareEncryption(encryptor, "builder secret", salt, true));
    auto data = plain;
    EncryptInPlace(encryptor, data.data(), 16 * 5);
    EncryptInPlace(encryptor, data.data() + 16 * 5, 16 * 8);
    EXPECT_NE(data, plain);

    CipherPath encryptedWith = GetParam();
    for (CipherPath path : {CipherPath::Tables, CipherPath::Hardware}) {
        if (!SelectCipherPath(path)) continue;
        CipherState state;
        DeriveKeys(state, "builder secret", salt, true, false);
        auto copy = data;
        DecryptInPlace(state, copy.data(), 16 * 9);
        DecryptInPlace(state, copy.data() + 16 * 9, 16 * 4);
        EXPECT_EQ(copy, plain) << PathName(encryptedWith) << " -> " << PathName(path);
    }
    // The loop leaves its last selectable path active, so the one under test is put back before
    // the fixture's TearDown.
    SelectCipherPath(encryptedWith);
}

// The alias gives these tests a suite name of their own while they share CipherPathTest's fixture
// code.
INSTANTIATE_TEST_SUITE_P(, EncryptPathTest,
                         ::testing::Values(CipherPath::Tables, CipherPath::Hardware),
                         [](const auto& info) { return PathName(info.param); });

TEST(EncryptState, EmptyPasswordPreparesNothing) {
    EncryptState state;
    PrepareEncryption(state, kCbcKey.data(), kCbcIv.data());
    // Comparing the raw bytes of the whole object catches a change to any member, not just to the
    // key.
    uint8_t before[sizeof(EncryptState)];
    std::memcpy(before, &state, sizeof(state));
    EXPECT_FALSE(PrepareEncryption(state, "", nullptr, true));
    EXPECT_FALSE(PrepareEncryption(state, nullptr, nullptr, true));
    EXPECT_EQ(std::memcmp(before, &state, sizeof(state)), 0);
}
