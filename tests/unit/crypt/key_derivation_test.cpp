#include "crypt/key_derivation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypt/aes.h"
#include "crypt_test_support.h"

namespace {
struct Keys {
    std::vector<uint8_t> key;
    std::vector<uint8_t> iv;
    bool operator==(const Keys&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Keys& keys) {
    for (uint8_t b : keys.key) out << std::hex << int{b} << ' ';
    return out;
}

// The password's UTF-16 units, two bytes each, low byte first, then the salt.
std::vector<uint8_t> RawInput(const std::u16string& password, const uint8_t* salt) {
    std::vector<uint8_t> raw;
    for (char16_t unit : password) {
        raw.push_back(static_cast<uint8_t>(unit & 0xFF));
        raw.push_back(static_cast<uint8_t>(unit >> 8));
    }
    if (salt) raw.insert(raw.end(), salt, salt + 8);
    return raw;
}

// The derivation written out from its description over the plain oracle. With keepInput
// off, every 64-byte block of the raw input that Sha1Update would compress straight from
// the caller's buffer is rewritten after being hashed, so later rounds hash the new bytes.
Keys ReferenceKeys(std::vector<uint8_t> raw, bool keepInput) {
    ReferenceSha1 sha;
    uint64_t total = 0;
    Keys keys{std::vector<uint8_t>(16), std::vector<uint8_t>(16)};
    for (uint32_t i = 0; i < 0x40000; ++i) {
        size_t buffered = total % 64;
        sha.Add(raw);
        total += raw.size();
        if (!keepInput && buffered + raw.size() >= 64)
            for (size_t at = 64 - buffered; at + 64 <= raw.size(); at += 64)
                ReferenceSha1::ApplyRewrite(raw.data() + at);
        const uint8_t counter[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                                    static_cast<uint8_t>(i >> 16)};
        sha.Add(counter, 3);
        total += 3;
        if (i % 0x4000 == 0) keys.iv[i / 0x4000] = static_cast<uint8_t>(sha.Digest()[4]);
    }
    auto digest = sha.Digest();
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            keys.key[4 * w + b] = static_cast<uint8_t>(digest[w] >> (8 * b));
    return keys;
}

Keys Computed(const char* password, const uint8_t* salt, bool keepInput) {
    Keys keys{std::vector<uint8_t>(16), std::vector<uint8_t>(16)};
    ComputeKeys(password, salt, keepInput, keys.key.data(), keys.iv.data());
    return keys;
}

Keys FromState(const CipherState& state) {
    return {{state.key, state.key + 16}, {state.iv, state.iv + 16}};
}

const uint8_t kSalt[8] = {0x5A, 0x01, 0xC3, 0x7E, 0x00, 0xFF, 0x10, 0x42};

class KeyDerivation : public ::testing::Test {
  protected:
    void SetUp() override { ResetKeyCache(); }
    void TearDown() override { ResetKeyCache(); }

    static Keys Derive(const char* password, const uint8_t* salt, bool keepInput) {
        CipherState state;
        DeriveKeys(state, password, salt, keepInput, false);
        return FromState(state);
    }
};
}  // namespace

// keepInput on is plain SHA-1 over the stream; off departs from it exactly when some block
// of the raw input is hashed straight from its buffer, which takes 65 bytes or more.
TEST_F(KeyDerivation, MatchesTheReferenceWithEitherSwitch) {
    struct Case {
        size_t characters;
        bool salted;
        bool switchMatters;
    } cases[] = {
        {28, true, false},  // 64 raw bytes
        {29, true, true},
        {32, false, false},
        {33, false, true},
    };
    for (const auto& c : cases) {
        std::string password;
        for (size_t i = 0; i < c.characters; ++i) password += static_cast<char>('A' + i % 26);
        const uint8_t* salt = c.salted ? kSalt : nullptr;
        auto raw = RawInput(std::u16string(password.begin(), password.end()), salt);
        Keys on = Computed(password.c_str(), salt, true);
        Keys off = Computed(password.c_str(), salt, false);
        EXPECT_EQ(off, ReferenceKeys(raw, false)) << c.characters;
        if (c.switchMatters) {
            EXPECT_EQ(on, ReferenceKeys(raw, true)) << c.characters;
        }
        EXPECT_EQ(on != off, c.switchMatters) << c.characters;
    }
}

TEST_F(KeyDerivation, FirstIvByteComesFromRoundZero) {
    auto raw = RawInput(u"secret", kSalt);
    raw.insert(raw.end(), {0, 0, 0});
    ReferenceSha1 sha;
    sha.Add(raw);
    EXPECT_EQ(Computed("secret", kSalt, true).iv[0], static_cast<uint8_t>(sha.Digest()[4]));
}

#ifndef _WIN32
// The narrow password is in the system's code page (UTF-8 here) and reaches the hash as
// UTF-16, surrogate pairs included.
TEST_F(KeyDerivation, NonAsciiPasswordsHashTheirUtf16Form) {
    EXPECT_EQ(Computed("p\xC3\xA4ss\xF0\x9F\x94\x91", kSalt, true),
              ReferenceKeys(RawInput(u"p\u00E4ss\U0001F511", kSalt), true));
}
#endif

TEST_F(KeyDerivation, PasswordIsCutAt127Characters) {
    std::string exact(127, 'k');
    EXPECT_EQ(Computed(std::string(200, 'k').c_str(), nullptr, true),
              Computed(exact.c_str(), nullptr, true));
    EXPECT_NE(Computed(std::string(126, 'k').c_str(), nullptr, true),
              Computed(exact.c_str(), nullptr, true));
}

TEST_F(KeyDerivation, PreparesTheStateForANewStream) {
    CipherState state;
    DeriveKeys(state, "secret", kSalt, true, false);
    EXPECT_EQ(FromState(state), Computed("secret", kSalt, true));
    EXPECT_EQ(0, std::memcmp(state.chainingValue, state.iv, 16));
    uint8_t expandedRoundKeys[11][16];
    ExpandKey(state.key, expandedRoundKeys);
    EXPECT_EQ(0, std::memcmp(state.roundKeys[0], expandedRoundKeys[0], 16));
    EXPECT_EQ(0, std::memcmp(state.roundKeys[10], expandedRoundKeys[10], 16));

    // A later derivation, even one answered by the cache, restarts the stream.
    auto data = Pattern(32, 9);
    DecryptInPlace(state, data.data(), 32);
    ASSERT_NE(0, std::memcmp(state.chainingValue, state.iv, 16));
    DeriveKeys(state, "secret", kSalt, true, false);
    EXPECT_EQ(0, std::memcmp(state.chainingValue, state.iv, 16));
}

TEST_F(KeyDerivation, SecondDerivationComesFromTheCache) {
    Keys first = Derive("secret", kSalt, true);
    EXPECT_EQ(KeyCache().nextSlot, 1);
    // Mark the cached key: only a cache hit can hand it out.
    KeyCache().entries[0].key[0] ^= 0xFF;
    Keys second = Derive("secret", kSalt, true);
    EXPECT_EQ(KeyCache().nextSlot, 1);
    EXPECT_EQ(second.key[0], first.key[0] ^ 0xFF);
    EXPECT_EQ(second.iv, first.iv);
}

TEST_F(KeyDerivation, OldestEntryIsReplacedFirst) {
    uint8_t salts[5][8] = {};
    Keys keys[5];
    for (int i = 0; i < 5; ++i) {
        salts[i][0] = static_cast<uint8_t>(i + 1);
        keys[i] = Derive("pw", salts[i], true);
    }
    // The fifth took slot 0; the first salt is gone and is derived again, into slot 1.
    EXPECT_EQ(KeyCache().nextSlot, 1);
    EXPECT_EQ(KeyCache().entries[0].salt[0], 5);
    EXPECT_EQ(Derive("pw", salts[0], true), keys[0]);
    EXPECT_EQ(KeyCache().nextSlot, 2);
    EXPECT_EQ(KeyCache().entries[1].salt[0], 1);
    // The others are still there.
    for (int i = 2; i < 5; ++i) {
        Derive("pw", salts[i], true);
        EXPECT_EQ(KeyCache().nextSlot, 2) << "salt " << i + 1;
    }
}

// Whatever changes the derivation gets an entry of its own.
TEST_F(KeyDerivation, SaltAndSwitchMakeDistinctEntries) {
    const std::string longPassword(29, 'q');  // long enough for the switch to matter
    struct Case {
        const char* password;
        const uint8_t* saltA;
        bool keepInputA;
        const uint8_t* saltB;
        bool keepInputB;
        bool sameKeys;
    } cases[] = {
        {"pw", kSalt, true, nullptr, true, false},
        {"pw", nullptr, false, kSalt, false, false},
        {"pw", kSalt, true, kSalt, false, true},  // a short input hashes alike either way
        {longPassword.c_str(), kSalt, true, kSalt, false, false},
    };
    for (const auto& c : cases) {
        ResetKeyCache();
        Keys a = Derive(c.password, c.saltA, c.keepInputA);
        Keys b = Derive(c.password, c.saltB, c.keepInputB);
        EXPECT_EQ(KeyCache().nextSlot, 2) << c.password;
        EXPECT_EQ(a == b, c.sameKeys) << c.password;
        EXPECT_EQ(Derive(c.password, c.saltA, c.keepInputA), a);
        EXPECT_EQ(KeyCache().nextSlot, 2) << c.password;
    }
}

// A password longer than an entry holds is derived every time rather than risk matching a
// different password that shares the kept part.
TEST_F(KeyDerivation, OverlongPasswordIsNotCached) {
    std::string password(130, 'z');
    Keys first = Derive(password.c_str(), kSalt, true);
    EXPECT_EQ(KeyCache().nextSlot, 0);
    EXPECT_EQ(Derive(password.c_str(), kSalt, true), first);
}

TEST_F(KeyDerivation, EmptyPasswordOrLegacyCipherChangesNothing) {
    struct Case {
        const char* password;
        bool legacyCipher;
    } cases[] = {{"", false}, {nullptr, false}, {"secret", true}};
    for (const auto& c : cases) {
        CipherState state;
        DeriveKeys(state, "other", nullptr, true, false);
        auto data = Pattern(16, 4);
        DecryptInPlace(state, data.data(), 16);
        int slot = KeyCache().nextSlot;
        std::vector<uint8_t> before(sizeof(state));
        std::memcpy(before.data(), &state, sizeof(state));

        DeriveKeys(state, c.password, kSalt, true, c.legacyCipher);
        std::vector<uint8_t> after(sizeof(state));
        std::memcpy(after.data(), &state, sizeof(state));
        EXPECT_EQ(after, before) << c.legacyCipher;
        EXPECT_EQ(KeyCache().nextSlot, slot);
    }
}
