// Block headers and damaged data for the PPM decoder.
#include <gtest/gtest.h>

#include "ppm_encoder.h"
#include "unpack/ppm_test_support.h"

namespace {

// A restart header: PPM mark, restart flag, order code; the memory byte; four coder bytes.
std::vector<uint8_t> RestartHeader(int orderCode, int memory) {
    // 0xA0 is the PPM mark 0x80 plus the restart flag 0x20, and the order code fills the low five
    // bits, so it has to stay within 0 to 31: code 5 gives 0xA5. Bit 0x40 stays clear, so no
    // escape byte stands between the memory byte and the coder bytes.
    return {static_cast<uint8_t>(0xA0 | orderCode), static_cast<uint8_t>(memory), 0, 0, 0, 0};
}

// Codes 1 to 15 stand for order code + 1. Above that each code adds three to 16, so 17 gives 16 +
// 2 * 3 = 22 and 31 gives 16 + 16 * 3 = 64.
TEST(PpmDecoderTest, OrderCodesGiveTheirOrders) {
    struct Case {
        int code, order;
    } cases[] = {{1, 2}, {5, 6}, {14, 15}, {15, 16}, {16, 19}, {17, 22}, {30, 61}, {31, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::vector<uint8_t> header = RestartHeader(c.code, 0);
        BufferSource source(header);
        PpmDecoder decoder;
        int escape = 2;
        ASSERT_TRUE(decoder.Init(&source, escape));
        EXPECT_EQ(decoder.Model().maxOrder, c.order);
        EXPECT_EQ(PpmOrderCode(c.order), c.code);
        // Init takes the four coder bytes too, and nothing past them.
        EXPECT_EQ(source.Position(), header.size());
    }
    // No code exists for 17, which falls between 16 and 19, nor for 65, which is above the last
    // step. Order 1 would be code 0, which Init refuses.
    EXPECT_EQ(PpmOrderCode(17), -1);
    EXPECT_EQ(PpmOrderCode(1), -1);
    EXPECT_EQ(PpmOrderCode(65), -1);
}

// A failed restart must not leave the earlier model usable. The first Init builds one, so the
// second has something to release.
TEST(PpmDecoderTest, OrderCodeZeroReleasesTheModelAndFails) {
    PpmDecoder decoder;
    int escape = 2;
    std::vector<uint8_t> first = RestartHeader(5, 2);
    BufferSource source1(first);
    ASSERT_TRUE(decoder.Init(&source1, escape));
    ASSERT_TRUE(decoder.HasMemory());

    std::vector<uint8_t> orderOne = RestartHeader(0, 2);
    BufferSource source2(orderOne);
    EXPECT_FALSE(decoder.Init(&source2, escape));
    EXPECT_FALSE(decoder.HasMemory());
    EXPECT_EQ(decoder.NextPpmByte(), -1);
    // Nothing is left to continue.
    std::vector<uint8_t> next = {0x85, 0, 0, 0, 0};
    // 0x85 has the mark but not 0x20, so it asks for the model that the failed header released.
    BufferSource source3(next);
    EXPECT_FALSE(decoder.Init(&source3, escape));
}

// The byte counts MiB less one: 0 gives 1 MiB and 15 gives 16 MiB.
TEST(PpmDecoderTest, MemoryByteGivesTheHeapSize) {
    struct Case {
        int memory;
        uint32_t bytes;
    } cases[] = {{0, 1u << 20}, {1, 2u << 20}, {15, 16u << 20}};
    for (const Case& c : cases) {
        std::vector<uint8_t> header = RestartHeader(5, c.memory);
        BufferSource source(header);
        PpmDecoder decoder;
        int escape = 2;
        ASSERT_TRUE(decoder.Init(&source, escape));
        EXPECT_EQ(decoder.MemorySize(), c.bytes);
    }
}

// 0xC5 is mark, escape flag 0x40 and order code 5, without 0x20. The 7 would be the new escape
// byte, but the missing model is noticed first, so the caller's escape keeps its value.
TEST(PpmDecoderTest, HeaderWithoutRestartNeedsAModel) {
    std::vector<uint8_t> header = {0xC5, 7, 0, 0, 0, 0};
    BufferSource source(header);
    PpmDecoder decoder;
    int escape = 2;
    EXPECT_FALSE(decoder.Init(&source, escape));
    EXPECT_EQ(source.Position(), 1u);  // only the flags were read
    EXPECT_EQ(escape, 2);
}

// 0xE5 sets both 0x20 and 0x40, which makes the longest header: flags, memory byte, escape byte
// and four coder bytes, seven in all.
TEST(PpmDecoderTest, NewEscapeByteFollowsTheMemoryByte) {
    std::vector<uint8_t> header = {0xE5, 3, 0x7F, 0, 0, 0, 0};
    BufferSource source(header);
    PpmDecoder decoder;
    int escape = 2;
    ASSERT_TRUE(decoder.Init(&source, escape));
    EXPECT_EQ(escape, 0x7F);
    EXPECT_EQ(decoder.MemorySize(), 4u << 20);
    EXPECT_EQ(source.Position(), header.size());
}

TEST(PpmDecoderTest, HeaderWithoutRestartKeepsTheModelAndRestartsTheCoder) {
    // The same second file after two different first files: the model carries over, so the
    // packed bytes differ, and each decodes only after its own first file.
    std::vector<uint8_t> text1 = EnglishText(30000, 5), text2 = SourceCode(30000, 6);
    std::vector<uint8_t> second = EnglishText(5000, 9);
    std::vector<uint8_t> packed[2][2];
    for (int i = 0; i < 2; i++) {
        PpmEncoder encoder;
        int escape = 2;
        const std::vector<uint8_t>& first = i == 0 ? text1 : text2;
        ASSERT_TRUE(PackPpm(encoder, first.data(), first.size(), PpmPackOptions{}, false, escape,
                            &packed[i][0]));
        // Same encoder and escape variable as for the first file. The true makes this a
        // continuation, so its header depends on both.
        ASSERT_TRUE(PackPpm(encoder, second.data(), second.size(), PpmPackOptions{}, true, escape,
                            &packed[i][1]));
    }
    EXPECT_NE(packed[0][1], packed[1][1]);
    for (int i = 0; i < 2; i++) {
        PpmDecoder decoder;
        int escape = 2;
        std::vector<uint8_t> window;
        BufferSource s1(packed[i][0]);
        // The result is dropped, but the call is needed: it brings the decoder's model to the
        // state the encoder had when it began the second file.
        DecodePpmFile(decoder, s1, escape, window);
        BufferSource s2(packed[i][1]);
        PpmDecoded out = DecodePpmFile(decoder, s2, escape, window);
        EXPECT_TRUE(out.endOfFile);
        EXPECT_TRUE(out.bytes == second);
    }
}

TEST(PpmDecoderTest, EscapeCountWrapClearsTheMask) {
    // With the count about to wrap, the update after the next escape-found symbol must set
    // it back to 1 with a clear mask, the same way in encoder and decoder.
    std::vector<uint8_t> data = EnglishText(20000, 8);
    PpmEncoder encoder;
    std::vector<uint8_t> packed;
    encoder.BeginBlock(&packed, true, 4, 1, 2, 0);
    PpmModel& model = encoder.Model();
    // Set after BeginBlock and before the first literal. The decoder below gets the same value at
    // the same point, after Init, or the two would wrap at different symbols and drift apart.
    model.escCount = 255;
    int wraps = 0;
    for (uint8_t b : data) {
        uint8_t before = model.escCount;
        encoder.Literal(b);
        // The count skips 0, because that is what a cleared charMask entry holds and every symbol
        // would then look masked.
        ASSERT_NE(model.escCount, 0);
        // The count may stay at 255 over several literals, so a wrap is recorded only when it
        // leaves 255.
        if (before == 255 && model.escCount != 255) {
            wraps++;
            EXPECT_EQ(model.escCount, 1);
            for (int s = 0; s < 256; s++) ASSERT_EQ(model.charMask[s], 0) << s;
        }
    }
    encoder.EndBlock(true);
    ASSERT_TRUE(encoder.Ok());
    // Without this the checks inside the loop could pass by never having run.
    EXPECT_GE(wraps, 1);

    PpmDecoder decoder;
    BufferSource source(packed);
    int escape = 2;
    ASSERT_TRUE(decoder.Init(&source, escape));
    decoder.Model().escCount = 255;
    std::vector<uint8_t> window;
    // Init above has already consumed the header, so false is passed and decoding goes on from the
    // first symbol.
    PpmDecoded out = DecodePpmFile(decoder, source, escape, window, false);
    EXPECT_TRUE(out.endOfFile);
    EXPECT_TRUE(out.bytes == data);
}

TEST(PpmDecoderTest, DamagedDataNeverReadsOutsideTheModel) {
    // Valid headers with other bytes after them, and valid data cut short or altered: the
    // decoder yields bytes or -1, and after -1 only -1 until the next header.
    std::vector<uint8_t> text = EnglishText(20000, 2);
    PpmEncoder encoder;
    std::vector<uint8_t> good;
    int escape = 2;
    ASSERT_TRUE(PackPpm(encoder, text.data(), text.size(), PpmPackOptions{8, 1, true}, false,
                        escape, &good));
    std::vector<std::vector<uint8_t>> inputs;
    inputs.push_back(std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));
    // Offset 8 is past even a seven-byte header, so the damage hits coded data only and Init must
    // still succeed. Each variant starts from a new copy and has one altered byte.
    for (size_t at : {size_t{8}, good.size() / 3, good.size() - 10}) {
        std::vector<uint8_t> v = good;
        v[at] ^= 0x5A;
        inputs.push_back(v);
    }
    std::vector<uint8_t> noise = RandomBytes(20000, 77);
    // Order code 15 and memory byte 0 make a valid restart header for order 16 in 1 MiB. The
    // random bytes after it serve as coder bytes and data.
    noise[0] = 0xA0 | 15;
    noise[1] = 0;
    inputs.push_back(noise);
    for (const auto& input : inputs) {
        PpmDecoder decoder;
        BufferSource source(input);
        int e = 2;
        ASSERT_TRUE(decoder.Init(&source, e));
        size_t produced = 0;
        while (produced < 3 * text.size() && decoder.NextPpmByte() >= 0) produced++;
        // Damaged data need not fail: it may go on decoding to wrong bytes, so the loop stops at
        // 60000. Below that limit it ended on a -1, and two more calls check that the failure
        // lasts.
        if (produced < 3 * text.size()) {
            EXPECT_EQ(decoder.NextPpmByte(), -1);
            EXPECT_EQ(decoder.NextPpmByte(), -1);
        }
    }
}

}  // namespace
