// The builder's LZ encoder against the stub's decoder, and the decoder's table lookup
// against a plain reading of the canonical code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "huffman_encode.h"
#include "lz_encoder.h"
#include "lz_test_support.h"
#include "unpack/huffman.h"
#include "unpack/lz_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file that can't be opened gives an empty vector, which callers take as "not on this machine".
// Reading goes in 64 KiB steps and the limit is checked before each step, so the data may
// overshoot it; the resize at the end trims the excess.
Bytes ReadFileBytes(const char* path, size_t limit = SIZE_MAX) {
    Bytes data;
    FILE* f = fopen(path, "rb");
    if (f == nullptr) return data;
    uint8_t buffer[65536];
    size_t n;
    while (data.size() < limit && (n = fread(buffer, 1, sizeof(buffer), f)) > 0) {
        data.insert(data.end(), buffer, buffer + n);
    }
    fclose(f);
    if (data.size() > limit) data.resize(limit);
    return data;
}

// Builds compressible text from a seed. The same seed gives the same bytes on each platform,
// because the output of std::mt19937 is fixed by the standard. The final resize may cut the last
// word short to hit the exact size.
Bytes Text(size_t size, uint32_t seed) {
    static const char* words[] = {"the ",   "window ",  "of ",    "installer ", "and ",
                                  "files ", "archive ", "a ",     "stream ",    "to ",
                                  "data\n", "bytes, ",  "solid ", "tables ",    "match "};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        // The modulus must match the number of entries in words.
        const char* w = words[rng() % 15];
        out.insert(out.end(), w, w + strlen(w));
    }
    out.resize(size);
    return out;
}

// Joins whichever headers exist; a missing one adds nothing. Generated text steps in only when
// none could be read, so the content varies between machines and tests must not rely on its exact
// size.
Bytes Source() {
    Bytes out;
    for (const char* path : {"/usr/include/stdio.h", "/usr/include/stdlib.h",
                             "/usr/include/string.h", "/usr/include/unistd.h"}) {
        Bytes b = ReadFileBytes(path);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out.empty() ? Text(100000, 3) : out;
}

Bytes Binary() {
    for (const char* path : {"/usr/bin/cmake", "/usr/bin/bash", "/bin/bash", "/usr/bin/ls"}) {
        Bytes b = ReadFileBytes(path, 1 << 20);
        // The first program over 100000 bytes wins, cut to at most 1 MiB. Smaller or absent ones
        // are passed over, down to generated text as the last resort.
        if (b.size() > 100000) return b;
    }
    return Text(200000, 4);
}

// A 24-bit BMP-like picture: header, then rows of smooth colour gradients.
Bytes Image(uint32_t width, uint32_t height) {
    // 54 bytes are the 14-byte file header plus the 40-byte info header of a BMP. Just the "BM"
    // mark is filled in; the dimensions stay zero, so nothing can learn the row width from here.
    // 400 by 300 pixels give 54 + 360000 bytes.
    Bytes out(54, 0);
    out[0] = 'B';
    out[1] = 'M';
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            out.push_back(static_cast<uint8_t>(x + y / 3));
            // The sine keeps this between 28 and 228, inside a byte, which matters because
            // converting an out-of-range double is undefined. The channels on either side are
            // integers and simply wrap modulo 256.
            out.push_back(static_cast<uint8_t>(128 + 100 * std::sin(x * 0.05 + y * 0.02)));
            out.push_back(static_cast<uint8_t>((x * y) >> 6));
        }
    }
    return out;
}

// WAV-like 16-bit stereo samples of mixed tones.
Bytes Audio(size_t samples) {
    // 44 bytes is the size of the usual WAV header, of which only the "RIFF" mark is set. Each
    // sample then adds four bytes: two channels, low byte first.
    Bytes out(44, 0);
    memcpy(out.data(), "RIFF", 4);
    for (size_t i = 0; i < samples; i++) {
        for (int ch = 0; ch < 2; ch++) {
            const double kTwoPi = 6.283185307179586;
            double t = kTwoPi * static_cast<double>(i) / 44100.0;
            // The amplitudes add up to at most 12000, well within int16_t. The channels differ in
            // their first tone, 220 Hz against 330 Hz, and share the 1375 Hz one.
            int16_t v = static_cast<int16_t>(9000 * std::sin((220 + 110 * ch) * t) +
                                             3000 * std::sin(1375 * t));
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(v >> 8));
        }
    }
    return out;
}

Bytes Random(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// Bigger than the window, with repeats both inside and beyond its reach.
Bytes LargerThanWindow() {
    // Layout: 1 MiB noise, 3 MiB text, the same noise, then the first 1 MiB of the text, 6 MiB in
    // all. Both large repeats lie 4 MiB behind their copies, while the words of the text repeat at
    // short range.
    Bytes out = Random(1 << 20, 9);
    Bytes text = Text(3 << 20, 10);
    out.insert(out.end(), text.begin(), text.end());
    // The copy is needed: inserting a vector's own range into itself is undefined, since growth
    // may invalidate the source iterators.
    Bytes again(out.begin(), out.begin() + (1 << 20));
    out.insert(out.end(), again.begin(), again.end());
    out.insert(out.end(), text.begin(), text.begin() + (1 << 20));
    return out;
}

// Decodes files of one stream in order with one decoder; `solid` per file.
std::vector<Bytes> DecodeStream(const std::vector<Bytes>& packed, const std::vector<Bytes>& sizes,
                                bool solid, uint32_t piece = 0x8000) {
    // One decoder serves the whole list, so what it learned from one file is there for the next.
    // Only the lengths of the vectors in sizes are used, not their contents.
    MemoryStream stream({}, piece);
    LzDecoder decoder(stream);
    decoder.Init();
    std::vector<Bytes> out;
    for (size_t i = 0; i < packed.size(); i++) {
        stream.NextInput(packed[i]);
        // The output must be emptied before each file, or its result would also hold the files
        // before it.
        stream.output.clear();
        decoder.destSize = static_cast<int64_t>(sizes[i].size());
        // The first argument alternates between 29 and 36, so a list of two or more files runs
        // both. The first file is decoded as non-solid even in a solid stream, having nothing to
        // continue from.
        decoder.Decode(i % 2 ? 36 : 29, solid && i > 0);
        out.push_back(stream.output);
    }
    return out;
}

// name labels failures and fileName is handed to the encoder. make is a plain function pointer, so
// lambdas in the table must not capture.
struct CorpusCase {
    const char* name;
    Bytes (*make)();
    const char* fileName;
};

// Tests pick entries by position: 7 is the noise that need not shrink, and 4, 5, 6 and 9 are fed
// in pieces. Reordering or inserting entries means updating those indices.
const CorpusCase kCorpus[] = {
    {"empty", [] { return Bytes(); }, "empty.txt"},
    {"one byte", [] { return Bytes{42}; }, "one"},
    {"text", [] { return Text(300000, 1); }, "readme.txt"},
    {"source", Source, "stdio.h"},
    {"binary", Binary, "tool.exe"},
    {"image", [] { return Image(400, 300); }, "picture.bmp"},
    {"audio", [] { return Audio(60000); }, "sound.wav"},
    {"random", [] { return Random(200000, 2); }, "noise.bin"},
    {"zeros", [] { return Bytes(1000000, 0); }, "zeros.bin"},
    {"larger than the window", LargerThanWindow, "big.dat"},
};

TEST(LzRoundTrip, CorpusAtEachLevel) {
    for (const CorpusCase& c : kCorpus) {
        Bytes data = c.make();
        for (int level : {1, 3, 5}) {
            // Inputs above 2 MiB run at level 3 only, which keeps the test's time down.
            if (data.size() > (2 << 20) && level != 3) continue;
            LzEncoder encoder({level, true});
            Bytes packed = encoder.EncodeFile(data.data(), data.size(), false, false, c.fileName);
            std::vector<Bytes> out = DecodeStream({packed}, {data}, false);
            EXPECT_TRUE(out[0] == data) << c.name << " level " << level;
            // Tiny inputs and the noise entry are exempt from having to shrink; the noise is
            // recognised by its generator's address.
            if (data.size() > 1000 && c.make != kCorpus[7].make) {
                EXPECT_LT(packed.size(), data.size()) << c.name << " level " << level;
            }
        }
    }
}

TEST(LzRoundTrip, FiltersHelpWhereTheyApply) {
    struct Case {
        const char* name;
        Bytes data;
        const char* fileName;
    };
    const Case cases[] = {{"binary", Binary(), "tool.exe"},
                          {"image", Image(400, 300), "picture.bmp"},
                          {"audio", Audio(60000), "sound.wav"}};
    for (const Case& c : cases) {
        LzEncoder with({3, true});
        LzEncoder without({3, false});
        Bytes filtered = with.EncodeFile(c.data.data(), c.data.size(), false, false, c.fileName);
        Bytes plain = without.EncodeFile(c.data.data(), c.data.size(), false, false, c.fileName);
        EXPECT_TRUE(DecodeStream({filtered}, {c.data}, false)[0] == c.data) << c.name;
        // Equality is allowed, so a case where filtering gains nothing still passes.
        EXPECT_LE(filtered.size(), plain.size()) << c.name;
    }
}

// Cycles through text of 50 to 3049 bytes, noise of 0 to 199, empty files and small pictures, so a
// solid stream has to carry its state across very different and even zero-length files.
TEST(LzRoundTrip, SolidStreamOfManySmallFiles) {
    std::vector<Bytes> files;
    std::mt19937 rng(5);
    for (int i = 0; i < 120; i++) {
        switch (i % 4) {
            case 0:
                files.push_back(Text(50 + rng() % 3000, static_cast<uint32_t>(i)));
                break;
            case 1:
                files.push_back(Random(rng() % 200, static_cast<uint32_t>(i)));
                break;
            case 2:
                files.push_back(Bytes());
                break;
            default:
                files.push_back(Image(20 + rng() % 40, 10));
                break;
        }
    }
    Bytes big = Binary();
    // The min keeps resize from growing a shorter file with zero padding.
    big.resize(std::min<size_t>(big.size(), 600000));
    // Position 60 puts the large file in mid-stream, with history before it and files continuing
    // after it. The name check in the encoding loop relies on the same index.
    files.insert(files.begin() + 60, big);

    for (int level : {1, 4}) {
        LzEncoder encoder({level, true});
        std::vector<Bytes> packed;
        size_t total = 0, plainTotal = 0;
        for (size_t i = 0; i < files.size(); i++) {
            // The third argument says that the file continues the stream, the fourth that another
            // file follows; the first and last files are the ends of the chain.
            packed.push_back(encoder.EncodeFile(files[i].data(), files[i].size(), i > 0,
                                                i + 1 < files.size(),
                                                i == 60 ? "tool.exe" : "file"));
            total += packed.back().size();
        }
        // Uses pieces of 4000 instead of the default 0x8000, so the packed input is delivered in
        // smaller portions.
        std::vector<Bytes> out = DecodeStream(packed, files, true, 4000);
        for (size_t i = 0; i < files.size(); i++) {
            EXPECT_TRUE(out[i] == files[i]) << "file " << i << " level " << level;
        }
        // Solid must beat the same files packed one by one.
        LzEncoder single({level, true});
        for (const Bytes& f : files) {
            plainTotal += single.EncodeFile(f.data(), f.size(), false, false, "file").size();
        }
        EXPECT_LT(total, plainTotal) << level;
    }
}

TEST(LzRoundTrip, NonSolidFilesAfterSolidOnesStartAfresh) {
    Bytes a = Text(20000, 1), b = Text(20000, 2), c = Random(3000, 3);
    LzEncoder encoder;
    // Elements of a braced list are evaluated left to right, so these calls reach the encoder in
    // stream order. Ordinary function arguments would give no such guarantee.
    std::vector<Bytes> packed = {encoder.EncodeFile(a.data(), a.size(), false, true),
                                 encoder.EncodeFile(b.data(), b.size(), true, false),
                                 encoder.EncodeFile(c.data(), c.size(), false, false),
                                 encoder.EncodeFile(a.data(), a.size(), true, true)};
    MemoryStream stream;
    LzDecoder decoder(stream);
    decoder.Init();
    const Bytes* files[] = {&a, &b, &c, &a};
    // Must mirror the third argument of the encode calls above: b continues a, c starts over, and
    // the final a continues c, not the first a.
    const bool solid[] = {false, true, false, true};
    for (int i = 0; i < 4; i++) {
        stream.NextInput(packed[i]);
        stream.output.clear();
        decoder.destSize = static_cast<int64_t>(files[i]->size());
        decoder.Decode(29, solid[i]);
        EXPECT_TRUE(stream.output == *files[i]) << i;
    }
}

TEST(LzRoundTrip, RandomBytesStayNearTheirSizeAtEveryLevel) {
    // Data without repeats codes as literals: a little over 8 bits each, never much more.
    Bytes noise = Random(1 << 20, 21);
    for (int level = 1; level <= 5; level++) {
        LzEncoder encoder({level, true});
        Bytes packed = encoder.EncodeFile(noise.data(), noise.size(), false, false, "noise.bin");
        // Allows growth of 1/128: 8192 bytes on 1 MiB, or 8.0625 bits per byte.
        EXPECT_LE(packed.size(), noise.size() + noise.size() / 128) << level;
        std::vector<Bytes> out = DecodeStream({packed}, {noise}, false);
        EXPECT_TRUE(out[0] == noise) << level;
    }
}

TEST(LzRoundTrip, FedInPiecesGivesTheSameBytes) {
    // Filter blocks and parse pieces cross the boundaries of what is fed.
    const CorpusCase cases[] = {kCorpus[4], kCorpus[5], kCorpus[6], kCorpus[9]};
    for (const CorpusCase& c : cases) {
        Bytes data = c.make();
        LzEncoder whole({3, true}), pieces({3, true});
        Bytes expected = whole.EncodeFile(data.data(), data.size(), false, false, c.fileName);
        Bytes got;
        // The opening bytes are only a preview for BeginFile; the loop feeds them again from
        // offset 0. The total size is announced up front, as the pieces alone don't reveal it.
        pieces.BeginFile(false, c.fileName, data.data(), std::min(data.size(), kFilterLook),
                         data.size());
        for (size_t at = 0; at < data.size();) {
            // An odd piece size makes the cuts fall at changing offsets from any power-of-two
            // block. The 360054-byte picture arrives as four full pieces and one of 48946 bytes.
            size_t n = std::min<size_t>(data.size() - at, 77777);
            pieces.Feed(data.data() + at, n);
            pieces.TakeOutput(got);
            at += n;
        }
        pieces.EndFile(false, got);
        EXPECT_TRUE(got == expected) << c.name;
    }
}

TEST(LzRoundTrip, StreamsDoNotDependOnWhatTheEncoderDidBefore) {
    // Workers reuse their encoders: a stream must come out the same after any history.
    Bytes a = Text(300000, 31), b = Binary(), c = Source();
    LzEncoder fresh({3, true}), used({3, true});
    Bytes expected = fresh.EncodeFile(c.data(), c.size(), false, true, "c.h");
    used.EncodeFile(a.data(), a.size(), false, true, "a.txt");
    used.EncodeFile(b.data(), b.size(), true, true, "b");
    used.EncodeFile(a.data(), 1000, true, true, "short");
    // Taking back the short file leaves the encoder with a history that includes an undo as well
    // as two long files.
    used.UndoFile();
    EXPECT_TRUE(used.EncodeFile(c.data(), c.size(), false, true, "c.h") == expected);
}

TEST(LzRoundTrip, UndoneFilesLeaveTheStreamWhereItWas) {
    // The archive stores a file that does not shrink; the decoder passes it by, and the next
    // packed file goes on from the one before the stored one.
    Bytes a = Text(40000, 41), noise = Random(50000, 42), b = Text(40000, 43);
    Bytes big = LargerThanWindow();
    struct Case {
        const char* name;
        const Bytes* before;
        bool expectUndo;
    } cases[] = {
        {"within the window", &a, true},
        {"after more than a window", &big, true},
    };
    for (const Case& c : cases) {
        LzEncoder encoder({3, true});
        Bytes first = encoder.EncodeFile(c.before->data(), c.before->size(), false, true, "a");
        encoder.EncodeFile(noise.data(), noise.size(), true, true, "noise");
        // Both cases expect success, so undo must also work once more than a window of data has
        // gone through.
        EXPECT_EQ(encoder.UndoFile(), c.expectUndo) << c.name;
        Bytes second = encoder.EncodeFile(b.data(), b.size(), true, false, "b");
        // The decoder never sees the noise. If b had been encoded with references into it, or with
        // state left by it, the second output would come out wrong.
        std::vector<Bytes> out = DecodeStream({first, second}, {*c.before, b}, true);
        EXPECT_TRUE(out[0] == *c.before) << c.name;
        EXPECT_TRUE(out[1] == b) << c.name;
    }
    // A file that began a stream cannot be taken back into it.
    LzEncoder encoder({3, true});
    encoder.EncodeFile(noise.data(), noise.size(), false, true, "noise");
    EXPECT_FALSE(encoder.UndoFile());
    Bytes fresh = encoder.EncodeFile(b.data(), b.size(), false, false, "b");
    EXPECT_TRUE(DecodeStream({fresh}, {b}, false)[0] == b);
}

// The decoding of one 16-bit value as a plain reading of the canonical code describes it.
uint32_t ReferenceDecode(const uint8_t* lengths, uint32_t count, uint32_t v, uint32_t* used) {
    uint32_t perLength[16] = {};
    for (uint32_t i = 0; i < count; i++) perLength[lengths[i] & 15]++;
    // Length 0 marks a symbol without a code, so it must not take up code space.
    perLength[0] = 0;
    uint32_t limits[16] = {}, first[16] = {};
    uint32_t running = 0;
    for (uint32_t n = 1; n < 16; n++) {
        // limits[n] is the first 16-bit value too large for an n-bit code. Lengths {1, 2, 2} give
        // running 2, then 8, so limits[1] is 0x8000 and limits[2] would be 0x10000, capped to
        // 0xFFFF. first[n] is where the n-bit codes start in the sorted symbols: 0 and 1 here.
        running = 2 * (running + perLength[n]);
        limits[n] = std::min<uint32_t>(running << (15 - n), 0xFFFF);
        first[n] = first[n - 1] + perLength[n - 1];
    }
    std::vector<uint32_t> symbols(count, 0);
    uint32_t next[16];
    // next advances as symbols are placed, while first must stay intact for the lookup below.
    memcpy(next, first, sizeof(next));
    for (uint32_t s = 0; s < count; s++) {
        // Symbols of equal length are placed in ascending order, which is what makes the code
        // canonical.
        if (lengths[s] & 15) symbols[next[lengths[s] & 15]++] = s;
    }
    // Codes have at most 15 bits, so the last bit never counts. Clearing it also keeps v at or
    // below 0xFFFE, under the capped limit of a complete code.
    v &= 0xFFFE;
    uint32_t n = 1;
    while (n < 15 && v >= limits[n]) n++;
    *used = n;
    // With lengths {1, 2, 2}, v = 0xC000 passes limits[1] and stops at n = 2: 1 + (0x4000 >> 14) =
    // 2, the third symbol. An incomplete code can index past the end: with 28 lengths and only
    // symbol 5 coded, v = 0x8036 runs to n = 15 and gives 1 + 27 = 28, which falls back to entry
    // 0, symbol 5.
    uint32_t i = first[n] + ((v - limits[n - 1]) >> (16 - n));
    return symbols[i >= count ? 0 : i];
}

TEST(Huffman, LookupMatchesTheCanonicalReadingForEveryInput) {
    std::mt19937 rng(11);
    std::vector<std::vector<uint8_t>> tables;
    // Complete codes from real frequencies, including 15-bit ones.
    for (int t = 0; t < 3; t++) {
        std::vector<uint32_t> freq(299);
        // Frequencies run from 1 to about 198000, so each symbol gets a code and the rare ones get
        // long codes.
        for (uint32_t& f : freq) f = static_cast<uint32_t>(std::pow(1.9, rng() % 20));
        std::vector<uint8_t> lengths(299);
        BuildCodeLengths(freq.data(), 299, 15, lengths.data());
        tables.push_back(lengths);
    }
    // Incomplete, over-full and degenerate ones, as damaged headers give them.
    for (int t = 0; t < 6; t++) {
        std::vector<uint8_t> lengths(t % 2 ? 60 : 299);
        for (uint8_t& l : lengths) l = static_cast<uint8_t>(rng() % (t < 3 ? 16 : 4));
        tables.push_back(lengths);
    }
    // With no codes at all, the reference gives symbol 0 and 15 bits used for each input. The next
    // table is the opposite: 17 one-bit codes, of which only the first two can be reached.
    tables.push_back(std::vector<uint8_t>(20, 0));
    tables.push_back(std::vector<uint8_t>(17, 1));
    std::vector<uint8_t> lone(28, 0);
    lone[5] = 1;
    tables.push_back(lone);

    BitReader reader;
    reader.Create(16);
    for (size_t t = 0; t < tables.size(); t++) {
        HuffmanTable table;
        uint32_t count = static_cast<uint32_t>(tables[t].size());
        BuildTable(tables[t].data(), count, table);
        for (uint32_t v = 0; v < 0x10000; v++) {
            // Bits are read from the top of each byte, so the high half of the value goes first.
            reader.Buffer()[0] = static_cast<uint8_t>(v >> 8);
            reader.Buffer()[1] = static_cast<uint8_t>(v);
            reader.bytePos = 0;
            reader.bitPos = 0;
            uint32_t used;
            uint32_t expected = ReferenceDecode(tables[t].data(), count, v, &used);
            uint32_t got = DecodeSymbol(reader, table);
            // ASSERT stops at the first mismatch; EXPECT could report tens of thousands of them
            // per table.
            ASSERT_EQ(got, expected) << "table " << t << " value " << v;
            // The bits consumed must agree too: a right symbol with a wrong length would put each
            // later symbol out of step.
            ASSERT_EQ(reader.bytePos * 8 + static_cast<int32_t>(reader.bitPos),
                      static_cast<int32_t>(used))
                << "table " << t << " value " << v;
        }
    }
}

TEST(Huffman, BuiltLengthsStayWithinFifteenBitsAndFormACode) {
    // Fibonacci-like frequencies make unlimited Huffman codes far longer than 15 bits.
    std::vector<uint32_t> freq(299, 0);
    uint32_t a = 1, b = 1;
    for (int i = 0; i < 40; i++) {
        freq[i] = a;
        uint32_t c = a + b;
        a = b;
        b = c;
    }
    // A used symbol at the far end, after a long run of unused ones, checks that lengths go back
    // to the right indices.
    freq[298] = 1;
    std::vector<uint8_t> lengths(299);
    BuildCodeLengths(freq.data(), 299, 15, lengths.data());
    double kraft = 0;
    for (int i = 0; i < 299; i++) {
        EXPECT_LE(lengths[i], 15);
        EXPECT_EQ(lengths[i] != 0, freq[i] != 0) << i;
        // Each code of length n takes 2^-n of the code space, so lengths 1, 2, 2 sum to exactly 1.
        // A sum above 1 can't be decoded uniquely, and one well below it wastes bits. The terms
        // are multiples of 2^-15, so the double sum is exact.
        if (lengths[i]) kraft += std::ldexp(1.0, -lengths[i]);
    }
    EXPECT_LE(kraft, 1.0);
    EXPECT_GT(kraft, 0.99);
}

TEST(LzDecoder, ArbitraryInputStaysInsideItsBuffers) {
    // Damaged streams of every kind: decoding ends, whatever it produces.
    std::mt19937 rng(77);
    Bytes text = Text(40000, 8);
    LzEncoder encoder;
    Bytes good = encoder.EncodeFile(text.data(), text.size(), false, false);
    for (int round = 0; round < 150; round++) {
        Bytes input;
        if (round % 3 == 0) {
            input = Random(rng() % 5000, static_cast<uint32_t>(round));
        } else {
            input = good;
            // Flips one to seven bits, possibly the same one twice. Every third round also cuts
            // the stream to a strictly shorter, perhaps empty, length.
            for (int k = 0; k < 1 + round % 7; k++)
                input[rng() % input.size()] ^= 1u << (rng() % 8);
            if (round % 3 == 2) input.resize(rng() % input.size());
        }
        MemoryStream stream(input, 1 + rng() % 5000);
        LzDecoder decoder(stream);
        // Bounds the work of filter programs, which damaged input could otherwise keep running for
        // very long.
        decoder.Vm().SetStepBudget(20000);
        decoder.Init();
        // Asks for 1 MiB although the text had 40000 bytes, so reaching the original size does not
        // end the decoding.
        decoder.destSize = 1 << 20;
        decoder.Decode(29, false);
        // Continues from whatever state the first call left behind. There are no expectations on
        // the output: the test passes when both calls return.
        decoder.Decode(29, true);
    }
}

}  // namespace
