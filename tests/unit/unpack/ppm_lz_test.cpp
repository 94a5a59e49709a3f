// PPM blocks through the LZ decoder: its input, escape codes, window and solid state.
#include <gtest/gtest.h>

#include "lz_encoder.h"
#include "lz_test_support.h"
#include "ppm_encoder.h"
#include "unpack/lz_decoder.h"
#include "unpack/ppm_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packs as a first, non-solid file with a new encoder, so the result starts with a restart header
// and decodes without earlier state. A failure is reported with EXPECT because ASSERT cannot be
// used in a function that returns a value.
Bytes PackWhole(const Bytes& data, const PpmPackOptions& options) {
    PpmEncoder encoder;
    Bytes packed;
    int escape = 2;
    EXPECT_TRUE(PackPpm(encoder, data.data(), data.size(), options, false, escape, &packed));
    return packed;
}

// Works on a copy of `a`, so callers can assign the result back to one of the arguments.
Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

TEST(PpmThroughLzDecoder, WholeFiles) {
    struct Case {
        const char* name;
        Bytes data;
        PpmPackOptions options;
        uint32_t pieceLimit;  // how much each read of packed bytes delivers at most
    } cases[] = {
        {"text", EnglishText(400000, 21), {6, 8, true}, 0x8000},
        {"text in odd pieces", EnglishText(100000, 22), {4, 1, true}, 777},
        {"binary with runs and matches", BinaryData(300000, 23), {8, 4, true}, 0x8000},
        {"binary in odd pieces", BinaryData(100000, 24), {16, 2, true}, 1000},
        // More than the window: output is handed on and matches keep working past its end.
        {"beyond the window", BinaryData(4400000, 25), {4, 16, true}, 0x8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit caps each ReadPacked, so with 777 the decoder has to refill at places
        // unrelated to the block's structure.
        MemoryStream stream(PackWhole(c.data, c.options), c.pieceLimit);
        LzDecoder decoder(stream);
        decoder.Init();
        decoder.destSize = static_cast<int64_t>(c.data.size());
        decoder.Decode(29, false);
        // The sizes are compared first to give a readable number when output is short. The
        // contents go through EXPECT_TRUE, which does not print the vectors on a mismatch.
        EXPECT_EQ(stream.output.size(), c.data.size());
        EXPECT_TRUE(stream.output == c.data);
    }
}

TEST(PpmThroughLzDecoder, PpmBlockThenLzBlockInOneFile) {
    Bytes first = EnglishText(50000, 31), second = SourceCode(50000, 32);
    PpmEncoder ppm;
    Bytes packed;
    ppm.BeginBlock(&packed, true, 6, 4, 2, 2);
    for (uint8_t b : first) ppm.Literal(b);
    // False ends the block but not the file, so the decoder looks for another block header right
    // behind it. That is where the LZ data is appended.
    ppm.EndBlock(false);
    ASSERT_TRUE(ppm.Ok());
    LzEncoderOptions lzOptions;
    lzOptions.filters = false;
    LzEncoder lz(lzOptions);
    packed = Concat(packed, lz.EncodeFile(second.data(), second.size(), false, false));

    MemoryStream stream(packed);
    LzDecoder decoder(stream);
    decoder.Init();
    // One Decode call covers both blocks, so the size is the sum of both parts.
    decoder.destSize = static_cast<int64_t>(first.size() + second.size());
    decoder.Decode(36, false);
    EXPECT_TRUE(stream.output == Concat(first, second));
}

// The model has to survive between Decode calls, and starting one must also work when the solid
// stream began with LZ data.
TEST(PpmThroughLzDecoder, SolidStreamKeepsTheModelAcrossFiles) {
    // An LZ file, then a PPM file that starts a model, then one that continues it.
    Bytes lzFile = SourceCode(30000, 41), ppmFile1 = EnglishText(60000, 42),
          ppmFile2 = EnglishText(60000, 43);
    LzEncoderOptions lzOptions;
    lzOptions.filters = false;
    LzEncoder lz(lzOptions);
    Bytes packed0 = lz.EncodeFile(lzFile.data(), lzFile.size(), false, false);
    PpmEncoder ppm;
    int escape = 2;
    Bytes packed1, packed2;
    ASSERT_TRUE(
        PackPpm(ppm, ppmFile1.data(), ppmFile1.size(), PpmPackOptions{}, false, escape, &packed1));
    ASSERT_TRUE(
        PackPpm(ppm, ppmFile2.data(), ppmFile2.size(), PpmPackOptions{}, true, escape, &packed2));
    // The restart flag must be clear, or the third file would bring its own model and decode even
    // if the decoder had lost the old one.
    ASSERT_EQ(packed2[0] & 0x20, 0);

    MemoryStream stream(packed0);
    LzDecoder decoder(stream);
    decoder.Init();
    const Bytes* files[] = {&lzFile, &ppmFile1, &ppmFile2};
    const Bytes* packs[] = {&packed0, &packed1, &packed2};
    Bytes expected;
    for (int i = 0; i < 3; i++) {
        // NextInput replaces the packed bytes but keeps the output, so the comparison is with all
        // files so far. Only the first is decoded as non-solid.
        stream.NextInput(*packs[i]);
        decoder.destSize = static_cast<int64_t>(files[i]->size());
        decoder.Decode(29, i > 0);
        expected = Concat(expected, *files[i]);
        // Stops at the first short file, since the later ones build on its state.
        ASSERT_EQ(stream.output.size(), expected.size()) << i;
        EXPECT_TRUE(stream.output == expected) << i;
    }
}

// The block header is refused before any symbol is decoded, so the failure shows as no output at
// all rather than as wrong bytes.
TEST(PpmThroughLzDecoder, ContinuationWithoutAModelFailsTheFile) {
    Bytes data = EnglishText(10000, 51);
    PpmEncoder ppm;
    int escape = 2;
    Bytes packed1, packed2;
    ASSERT_TRUE(PackPpm(ppm, data.data(), data.size(), PpmPackOptions{}, false, escape, &packed1));
    ASSERT_TRUE(PackPpm(ppm, data.data(), data.size(), PpmPackOptions{}, true, escape, &packed2));
    // The second file alone, in a fresh decoder: nothing to continue.
    MemoryStream stream(packed2);
    LzDecoder decoder(stream);
    decoder.Init();
    decoder.destSize = static_cast<int64_t>(data.size());
    decoder.Decode(29, false);
    EXPECT_TRUE(stream.output.empty());
}

TEST(PpmThroughLzDecoder, FilePackerFollowsSolidAndNonSolidFiles) {
    Bytes a = EnglishText(40000, 61), b = EnglishText(40000, 62), c = SourceCode(40000, 63);
    // In b the rarest byte changes, so its header names a new escape byte; c is not solid,
    // where the decoder goes back to escape byte 2.
    b.insert(b.begin(), 300, 2);
    // One packer serves all three files, as it has to carry the model and the escape byte from a
    // to b.
    PpmFilePacker packer;
    struct File {
        const Bytes* data;
        bool solid;
        Bytes packed;
    } files[] = {{&a, false, {}}, {&b, true, {}}, {&c, false, {}}};
    for (File& f : files)
        ASSERT_TRUE(packer.PackFile(f.data->data(), f.data->size(), f.solid, &f.packed));
    EXPECT_NE(files[0].packed[0] & 0x20, 0);
    // Masking with 0x60 looks at both flags: 0x40 alone means b continues the model and names a
    // new escape byte. The 300 added twos keep 2 from being the rarest value.
    EXPECT_EQ(files[1].packed[0] & 0x60, 0x40);
    EXPECT_NE(files[2].packed[0] & 0x20, 0);

    MemoryStream stream;
    LzDecoder decoder(stream);
    decoder.Init();
    // The decoder lives through all three files while the output is cleared for each. File c
    // therefore also shows that a non-solid start drops the escape byte b had set.
    for (File& f : files) {
        stream.output.clear();
        stream.NextInput(f.packed);
        decoder.destSize = static_cast<int64_t>(f.data->size());
        decoder.Decode(29, f.solid);
        EXPECT_TRUE(stream.output == *f.data);
    }
}

TEST(PpmFilePacker, TellsTextFromOtherBytes) {
    struct Case {
        const char* name;
        Bytes data;
        bool text;
    } cases[] = {
        {"English", EnglishText(10000, 1), true},
        {"source code", SourceCode(10000, 2), true},
        {"UTF-8 letters", Bytes{0xC3, 0xA9, 't', 0xC3, 0xA9, ' ', 'a', 'b', 'c', '\n'}, true},
        {"binary", BinaryData(10000, 3), false},
        {"random", RandomBytes(10000, 4), false},
        {"empty", Bytes{}, false},
    };
    // In the UTF-8 case four of ten bytes are above 0x7F, so high bytes alone must not rule out
    // text. For the empty case data() may be null, and the size of 0 has to decide.
    for (const Case& c : cases)
        EXPECT_EQ(LooksLikeText(c.data.data(), c.data.size()), c.text) << c.name;
}

}  // namespace
