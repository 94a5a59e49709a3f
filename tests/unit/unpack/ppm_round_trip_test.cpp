// The builder's PPM encoder against the stub's decoder.
#include <gtest/gtest.h>

#include "common/crc32.h"
#include "ppm_encoder.h"
#include "unpack/ppm_test_support.h"

namespace {

struct RoundTripCase {
    const char* name;
    std::vector<uint8_t> (*make)(size_t, uint32_t);
    size_t size;
    int order;
    int memoryMb;
    bool matches;
    bool restarts;  // the model runs out of memory on the way
};

class PpmRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PpmRoundTrip, DecodesWhatWasEncoded) {
    const RoundTripCase& c = GetParam();
    std::vector<uint8_t> data = c.make(c.size, 7);
    PpmEncoder encoder;
    std::vector<uint8_t> packed;
    int escape = 2;
    PpmPackOptions options{c.order, c.memoryMb, c.matches};
    ASSERT_TRUE(PackPpm(encoder, data.data(), data.size(), options, false, escape, &packed));

    PpmDecoder decoder;
    BufferSource source(packed);
    int decoderEscape = 2;
    std::vector<uint8_t> window;
    PpmDecoded out = DecodePpmFile(decoder, source, decoderEscape, window);
    EXPECT_FALSE(out.failed);
    EXPECT_TRUE(out.endOfFile);
    EXPECT_EQ(decoderEscape, escape);
    ASSERT_EQ(out.bytes.size(), data.size());
    EXPECT_TRUE(out.bytes == data);
    // The decoder read the block exactly: what follows would start at the next byte.
    EXPECT_EQ(source.Position(), packed.size());
    if (c.restarts) {
        EXPECT_GT(encoder.Model().restarts, 0u);
        EXPECT_EQ(decoder.Model().restarts, encoder.Model().restarts);
    }
}

const RoundTripCase kCases[] = {
    {"EnglishText", EnglishText, 300000, 6, 16, true, false},
    {"SourceCode", SourceCode, 200000, 8, 16, true, false},
    {"BinaryData", BinaryData, 300000, 6, 8, true, false},
    {"BinaryWithoutMatches", BinaryData, 200000, 6, 8, false, false},
    {"RandomBytes", RandomBytes, 50000, 4, 4, false, false},
    {"Order2", EnglishText, 100000, 2, 1, true, false},
    {"Order4", SourceCode, 100000, 4, 1, true, false},
    {"Order16", EnglishText, 100000, 16, 4, true, false},
    {"Order19", SourceCode, 100000, 19, 4, true, false},
    {"Order64", BinaryData, 100000, 64, 4, true, false},
    // Far more than 1 MiB of model can hold: the model restarts on the way, after taking
    // units from the text area and gluing free runs.
    {"RestartsInOneMiB", RandomBytes, 250000, 16, 1, false, true},
    {"TextRestartsInOneMiB", EnglishText, 1000000, 64, 1, false, true},
    {"Empty", EnglishText, 0, 6, 1, true, false},
    {"OneByte", EnglishText, 1, 6, 1, true, false},
};

INSTANTIATE_TEST_SUITE_P(Inputs, PpmRoundTrip, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PpmRoundTripTest, EscapeByteInsideTheDataComesOutAsData) {
    // Every byte value occurs, the escape byte (the rarest, here 2) among them, next to every
    // escape code value.
    std::vector<uint8_t> data = EnglishText(20000, 3);
    for (int v = 0; v < 256; v++) data.push_back(static_cast<uint8_t>(v));
    for (int code = 0; code < 8; code++) {
        data.push_back(2);
        data.push_back(static_cast<uint8_t>(code));
    }
    PpmEncoder encoder;
    std::vector<uint8_t> packed;
    int escape = 2;
    ASSERT_TRUE(
        PackPpm(encoder, data.data(), data.size(), PpmPackOptions{}, false, escape, &packed));

    PpmDecoder decoder;
    BufferSource source(packed);
    int decoderEscape = 2;
    std::vector<uint8_t> window;
    PpmDecoded out = DecodePpmFile(decoder, source, decoderEscape, window);
    EXPECT_TRUE(out.endOfFile);
    EXPECT_TRUE(out.bytes == data);
}

TEST(PpmRoundTripTest, SolidFileContinuesTheModel) {
    std::vector<uint8_t> first = EnglishText(100000, 1), second = EnglishText(20000, 2);
    second[100] = 0;  // changes the rarest byte, so the second header carries an escape byte

    PpmEncoder encoder;
    std::vector<uint8_t> packed1, packed2, alone;
    int escape = 2;
    ASSERT_TRUE(
        PackPpm(encoder, first.data(), first.size(), PpmPackOptions{}, false, escape, &packed1));
    int escapeAfterFirst = escape;
    ASSERT_TRUE(
        PackPpm(encoder, second.data(), second.size(), PpmPackOptions{}, true, escape, &packed2));
    // Without the restart flag there is no memory byte, and the trained model packs tighter.
    EXPECT_EQ(packed2[0] & 0x20, 0);
    PpmEncoder fresh;
    int freshEscape = 2;
    ASSERT_TRUE(
        PackPpm(fresh, second.data(), second.size(), PpmPackOptions{}, false, freshEscape, &alone));
    EXPECT_LT(packed2.size(), alone.size());

    PpmDecoder decoder;
    std::vector<uint8_t> window;
    int decoderEscape = 2;
    BufferSource source1(packed1);
    PpmDecoded out1 = DecodePpmFile(decoder, source1, decoderEscape, window);
    EXPECT_TRUE(out1.bytes == first);
    EXPECT_EQ(decoderEscape, escapeAfterFirst);
    BufferSource source2(packed2);
    PpmDecoded out2 = DecodePpmFile(decoder, source2, decoderEscape, window);
    EXPECT_TRUE(out2.endOfFile);
    EXPECT_TRUE(out2.bytes == second);
}

TEST(PpmRoundTripTest, EndOfBlockAndFilterRecordsArriveInOrder) {
    std::vector<uint8_t> data = SourceCode(5000, 4);
    const uint8_t longBody[300] = {9};
    const uint8_t shortBody[3] = {1, 2, 3};
    PpmEncoder encoder;
    std::vector<uint8_t> packed;
    encoder.BeginBlock(&packed, true, 8, 2, 2, 2);
    for (size_t i = 0; i < 2000; i++) encoder.Literal(data[i]);
    encoder.FilterRecord(0x80, shortBody, sizeof(shortBody));
    encoder.FilterRecord(0x20, longBody, 100);
    encoder.FilterRecord(0x08, longBody, sizeof(longBody));
    encoder.Run(259);
    encoder.Match(2000, 287);
    encoder.EndBlock(false);
    ASSERT_TRUE(encoder.Ok());
    size_t firstBlock = packed.size();
    // A second PPM block continues the model after the end-of-block code.
    encoder.BeginBlock(&packed, false, 0, 0, 2, 2);
    for (size_t i = 2000; i < data.size(); i++) encoder.Literal(data[i]);
    encoder.EndBlock(true);
    ASSERT_TRUE(encoder.Ok());

    PpmDecoder decoder;
    BufferSource source(packed);
    int escape = 2;
    std::vector<uint8_t> window;
    PpmDecoded out = DecodePpmFile(decoder, source, escape, window);
    ASSERT_TRUE(out.endOfBlock);
    EXPECT_EQ(source.Position(), firstBlock);
    ASSERT_EQ(out.filterRecords.size(), 3u);
    EXPECT_EQ(out.filterRecords[0], (std::vector<uint8_t>{0x82, 1, 2, 3}));
    EXPECT_EQ(out.filterRecords[1].size(), 101u);
    EXPECT_EQ(out.filterRecords[1][0], 0x26);
    EXPECT_EQ(out.filterRecords[2].size(), 301u);
    EXPECT_EQ(out.filterRecords[2][0], 0x0F);
    std::vector<uint8_t> expected(data.begin(), data.begin() + 2000);
    expected.insert(expected.end(), 259, data[1999]);
    for (int i = 0; i < 287; i++) expected.push_back(expected[expected.size() - 2000]);
    EXPECT_TRUE(out.bytes == expected);

    PpmDecoded rest = DecodePpmFile(decoder, source, escape, window);
    EXPECT_TRUE(rest.endOfFile);
    EXPECT_TRUE(rest.bytes == std::vector<uint8_t>(data.begin() + 2000, data.end()));
}

// The packed bytes are a format: the same input must give the same bytes in every build
// (32-bit and 64-bit, any compiler), and a change to the model shows up here.
TEST(PpmRoundTripTest, PackedBytesAreStable) {
    struct Case {
        std::vector<uint8_t> data;
        int order, memoryMb;
        size_t size;
        uint32_t crc;
    } cases[] = {
        {EnglishText(200000, 11), 6, 1, 34597, 0x6AEC71AF},
        {BinaryData(400000, 12), 16, 1, 74056, 0x463216DD},
    };
    for (auto& c : cases) {
        PpmEncoder encoder;
        std::vector<uint8_t> packed;
        int escape = 2;
        PpmPackOptions options{c.order, c.memoryMb, true};
        ASSERT_TRUE(
            PackPpm(encoder, c.data.data(), c.data.size(), options, false, escape, &packed));
        EXPECT_EQ(packed.size(), c.size);
        EXPECT_EQ(Crc32(packed.data(), packed.size()), c.crc);
    }
}

}  // namespace
