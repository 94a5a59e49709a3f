#include "crypt/sha1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypt_test_support.h"

namespace {
using Digest = std::array<uint32_t, 5>;

// Feeds `message` in pieces of the given sizes (cycled), each piece from a fresh copy so
// that a rewritten piece is never hashed again.
Digest HashInPieces(const std::vector<uint8_t>& message, const std::vector<size_t>& pieces,
                    bool keepInput) {
    Sha1Context context;
    Sha1Init(context);
    size_t done = 0;
    for (size_t i = 0; done < message.size(); ++i) {
        size_t size = std::min(pieces[i % pieces.size()], message.size() - done);
        std::vector<uint8_t> piece(message.begin() + done, message.begin() + done + size);
        Sha1Update(context, piece.data(), size, keepInput);
        done += size;
    }
    Digest digest;
    Sha1Final(context, digest.data(), keepInput);
    return digest;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}
}  // namespace

TEST_P(Sha1PathTest, StandardVectorsWithEitherSwitch) {
    struct Case {
        std::vector<uint8_t> message;
        Digest digest;
    } cases[] = {
        {Bytes("abc"), {0xA9993E36, 0x4706816A, 0xBA3E2571, 0x7850C26C, 0x9CD0D89D}},
        {Bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         {0x84983E44, 0x1C3BD26E, 0xBAAE4AA1, 0xF95129E5, 0xE54670F1}},
        {std::vector<uint8_t>(1000000, 'a'),
         {0x34AA973C, 0xD4C4DAA4, 0xF61EEB2B, 0xDBAD2731, 0x6534016F}},
        {{}, {0xDA39A3EE, 0x5E6B4B0D, 0x3255BFEF, 0x95601890, 0xAFD80709}},
    };
    // Whole, byte by byte, and sizes that straddle the block boundary in every way.
    const std::vector<std::vector<size_t>> piecings = {
        {1u << 30}, {1}, {63, 64, 65, 1, 127, 128, 1000}};
    for (const auto& c : cases) {
        for (const auto& pieces : piecings) {
            if (pieces.size() == 1 && pieces[0] == 1 && c.message.size() > 1000) continue;
            for (bool keepInput : {true, false})
                EXPECT_EQ(HashInPieces(c.message, pieces, keepInput), c.digest)
                    << c.message.size() << " bytes, first piece " << pieces[0] << ", keepInput "
                    << keepInput;
        }
    }
}

// Every length around the padding boundaries, split at every third point, against the
// plain oracle.
TEST_P(Sha1PathTest, PaddingAndBufferingAgreeWithOracle) {
    for (size_t length = 0; length <= 200; ++length) {
        auto message = Pattern(length, static_cast<uint32_t>(length));
        ReferenceSha1 reference;
        reference.Add(message);
        for (size_t split = 0; split <= length; split += 3)
            EXPECT_EQ(HashInPieces(message, {split == 0 ? length + 1 : split, 1u << 30}, true),
                      reference.Digest())
                << length << " bytes split at " << split;
    }
}

// With keepInput off, exactly the blocks compressed from the caller's memory change: the
// ones that begin after the bytes that complete the buffered part.
TEST_P(Sha1PathTest, KeepInputOffRewritesDirectBlocksOnly) {
    struct Case {
        size_t buffered;
        size_t length;
        std::vector<size_t> rewrittenAt;
    } cases[] = {
        {0, 63, {}},          {0, 64, {}},  // through the buffer
        {0, 127, {}},         {0, 128, {64}},
        {63, 64, {}},         {63, 65, {1}},  // the shortest input that can change
        {10, 117, {}},        {10, 118, {54}},
        {10, 200, {54, 118}}, {1, 255, {63, 127, 191}},
    };
    for (const auto& c : cases) {
        auto prefix = Pattern(c.buffered, 7);
        auto original = Pattern(c.length, 11);
        auto expected = original;
        for (size_t at : c.rewrittenAt) ReferenceSha1::ApplyRewrite(expected.data() + at);
        ReferenceSha1 reference;
        reference.Add(prefix);
        reference.Add(original);

        for (bool keepInput : {true, false}) {
            auto data = original;
            Sha1Context context;
            Sha1Init(context);
            Sha1Update(context, prefix.data(), prefix.size(), keepInput);
            Sha1Update(context, data.data(), data.size(), keepInput);
            Digest digest;
            Sha1Final(context, digest.data(), keepInput);
            // The hash is of the bytes as given; only what is left behind differs.
            EXPECT_EQ(digest, reference.Digest()) << c.buffered << "+" << c.length;
            EXPECT_EQ(data, keepInput ? original : expected)
                << c.buffered << "+" << c.length << " keepInput " << keepInput;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, Sha1PathTest, ::testing::Values(Sha1Path::Portable, Sha1Path::Hardware),
                         [](const auto& info) { return PathName(info.param); });

TEST(Sha1, FinalWipesTheContext) {
    Sha1Context context;
    Sha1Init(context);
    auto data = Pattern(100, 3);
    Sha1Update(context, data.data(), data.size(), true);
    uint32_t digest[5];
    Sha1Final(context, digest, true);
    std::vector<uint8_t> bytes(sizeof(context));
    std::memcpy(bytes.data(), &context, sizeof(context));
    EXPECT_EQ(bytes, std::vector<uint8_t>(sizeof(context), 0));
}
