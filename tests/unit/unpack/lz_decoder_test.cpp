// The LZ decoder on packed streams written bit by bit, so that each case shows exactly the
// symbols it is about.
#include "unpack/lz_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "filter_code.h"
#include "lz_stream_writer.h"
#include "lz_test_support.h"
#include "runaway_filter.h"
#include "unpack/filter_queue.h"
#include "unpack/format_tables.h"

namespace {

// What the window should produce: literals and forward copies.
struct Expected {
    std::vector<uint8_t> bytes;
    void Literals(const char* text) {
        for (; *text; text++) bytes.push_back(static_cast<uint8_t>(*text));
    }
    void Copy(uint32_t length, uint32_t distance) {
        for (uint32_t i = 0; i < length; i++) {
            bytes.push_back(distance <= bytes.size() ? bytes[bytes.size() - distance] : 0);
        }
    }
};

std::vector<uint8_t> DecodeOne(const std::vector<uint8_t>& packed, int64_t destSize = 1 << 30,
                               int64_t* written = nullptr) {
    MemoryStream stream(packed);
    LzDecoder decoder(stream);
    decoder.Init();
    decoder.destSize = destSize;
    decoder.Decode(29, false);
    if (written != nullptr) *written = decoder.WrittenSize();
    return stream.output;
}

std::vector<uint8_t> Bytes(const char* text) {
    return std::vector<uint8_t>(text, text + strlen(text));
}

TEST(LzDecoder, EmptyFileYieldsNothing) {
    StreamWriter w;
    w.StandardHeader();
    w.EndOfFile(false);
    int64_t written = -1;
    EXPECT_TRUE(DecodeOne(w.Finish(), 0, &written).empty());
    EXPECT_EQ(written, 0);
}

TEST(LzDecoder, OtherVersionsDoNothing) {
    StreamWriter w;
    w.StandardHeader();
    w.Literals("abc");
    w.EndOfFile(false);
    for (int version : {0, 20, 26, 28, 30, 35, 37, 50}) {
        MemoryStream stream(w.Finish());
        LzDecoder decoder(stream);
        decoder.Init();
        decoder.destSize = 100;
        decoder.Decode(version, false);
        EXPECT_TRUE(stream.output.empty()) << version;
        EXPECT_EQ(stream.readPos, 0u) << version;
    }
}

TEST(LzDecoder, LongMatchLengthGrowsAtTheDistanceThresholds) {
    struct Case {
        uint32_t distance;
        uint32_t added;
    };
    const Case cases[] = {{0x1FFF, 0}, {0x2000, 1}, {0x3FFFF, 1}, {0x40000, 2}, {0x400000, 2}};
    for (const Case& c : cases) {
        StreamWriter w;
        w.StandardHeader();
        w.Literals("xyz");
        w.LongMatch(5, c.distance);
        w.EndOfFile(false);
        EXPECT_EQ(DecodeOne(w.Finish()).size(), 3 + 5 + c.added) << std::hex << c.distance;
    }
}

TEST(LzDecoder, SymbolsCopyFromTheirDistances) {
    StreamWriter w;
    Expected e;
    w.StandardHeader();
    w.Literals("abcdefghij");
    e.Literals("abcdefghij");
    w.ShortMatch(3);  // "hi"
    e.Copy(2, 3);
    w.LongMatch(12, 1);  // a run of the last byte
    e.Copy(12, 1);
    w.ShortMatch(256);  // before the start: the window's zeros
    e.Copy(2, 256);
    w.LongMatch(30, 20);  // overlapping copy
    e.Copy(30, 20);
    w.EndOfFile(false);
    EXPECT_EQ(DecodeOne(w.Finish()), e.bytes);
}

// A standard header and 4100 bytes of a pattern without short repeats.
void BeginWithPattern(StreamWriter& w, Expected& e) {
    w.StandardHeader();
    std::string prefix;
    for (int i = 0; i < 4100; i++) prefix += static_cast<char>(1 + (i * 37) % 253);
    w.Literals(prefix.c_str());
    e.Literals(prefix.c_str());
}

// Whole copies of the pattern until the next one would pass `size` bytes.
void CopyThePatternUntil(StreamWriter& w, Expected& e, size_t size) {
    while (e.bytes.size() + 258 <= size) {
        w.LongMatch(258, 4100);
        e.Copy(258, 4100);
    }
}

TEST(LzDecoder, CopiesOfEveryShapeMatchAByteByByteCopy) {
    // The copy works in pieces whose size depends on the distance and length; each distance
    // below, against each length, must give what a copy of one byte at a time gives. A
    // literal after each match moves where the next one starts. Every shape once near the
    // start and once across the end of the ring the window's bytes are kept in.
    const uint32_t distances[] = {1, 2, 3, 5, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 33, 100, 4000};
    const uint32_t lengths[] = {2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 23, 31, 32, 33, 47, 100, 258};
    StreamWriter w;
    Expected e;
    BeginWithPattern(w, e);
    uint8_t marker = 0;
    auto everyShape = [&] {
        for (uint32_t distance : distances) {
            for (uint32_t length : lengths) {
                if (length == 2 && distance <= 256) {
                    w.ShortMatch(distance);
                } else if (length == 2) {
                    continue;
                } else {
                    w.LongMatch(length, distance);
                }
                e.Copy(length, distance);
                w.Literal(++marker);
                e.bytes.push_back(marker);
            }
        }
    };
    everyShape();
    CopyThePatternUntil(w, e, kLzRingSize - 2000);
    everyShape();
    ASSERT_GT(e.bytes.size(), kLzRingSize + 2000);
    w.EndOfFile(false);
    EXPECT_EQ(DecodeOne(w.Finish()), e.bytes);
}

TEST(LzDecoder, ShortDistancesJustAfterTheRingWrapsReadFromItsEnd) {
    // Matches starting in the ring's first bytes whose source lies at its end: the copies
    // for short distances must take their source there, not just before the destination.
    StreamWriter w;
    Expected e;
    BeginWithPattern(w, e);
    CopyThePatternUntil(w, e, kLzRingSize - 10);
    while (e.bytes.size() < kLzRingSize) {
        w.Literal(static_cast<uint8_t>(e.bytes.size() * 7));
        e.bytes.push_back(static_cast<uint8_t>(e.bytes.size() * 7));
    }
    // Ring positions 0, 2, 5, 9 and 12: distances of 8 to 15 and below 8.
    w.ShortMatch(12);
    e.Copy(2, 12);
    w.LongMatch(3, 7);
    e.Copy(3, 7);
    w.LongMatch(4, 15);
    e.Copy(4, 15);
    w.LongMatch(3, 13);
    e.Copy(3, 13);
    w.LongMatch(3, 14);
    e.Copy(3, 14);
    w.EndOfFile(false);
    EXPECT_TRUE(DecodeOne(w.Finish()) == e.bytes);
}

TEST(LzDecoder, MatchesReachingAWholeWindowBackSeeTheOldBytes) {
    // Short copies followed by matches from (almost) a whole window back: whatever the copy
    // does for speed, the bytes after a match keep their old contents until written.
    StreamWriter w;
    Expected e;
    w.StandardHeader();
    std::string pattern;
    for (int i = 0; i < 300; i++) pattern += static_cast<char>(1 + (i * 89) % 251);
    w.Literals(pattern.c_str());
    e.Literals(pattern.c_str());
    // Past the ring's end too, so that the bytes ahead of the write position are old ones.
    while (e.bytes.size() < kLzRingSize + 1000) {
        w.LongMatch(258, 300);
        e.Copy(258, 300);
    }
    // The short copy before comes from near (the careful copy) or from far enough for the
    // copy in whole pieces, which writes past the match.
    for (uint32_t near : {1u, 300u}) {
        for (uint32_t back : {0u, 1u, 3u, 7u}) {
            w.LongMatch(3, near);
            e.Copy(3, near);
            w.LongMatch(6, kLzWindowSize - back);
            e.Copy(8, kLzWindowSize - back);
            w.ShortMatch(2);
            e.Copy(2, 2);
            w.Repeat(1, 9);
            e.Copy(9, kLzWindowSize - back);
        }
    }
    w.EndOfFile(false);
    EXPECT_EQ(DecodeOne(w.Finish()), e.bytes);
}

TEST(LzDecoder, LowDistanceRepeatCoversSixteenMatches) {
    StreamWriter w;
    Expected e;
    w.StandardHeader();
    std::string text;
    for (int i = 0; i < 700; i++) text += static_cast<char>('a' + (i * 7 + i / 26) % 26);
    w.Literals(text.c_str());
    e.Literals(text.c_str());
    // Sets the remembered low value to 5: distance 0x105 = 261 (slot >= 10).
    w.LongMatch(3, 262, 5);
    e.Copy(3, 262);
    // Code 16: this match and the next 15 with slot >= 10 take low value 5, no symbol.
    w.LongMatch(4, 262, 16);
    e.Copy(4, 262);
    for (int i = 0; i < 15; i++) {
        uint32_t distance = 0x100 + 16 * static_cast<uint32_t>(i % 3) + 6;
        w.LongMatch(3, distance, -1);
        e.Copy(3, distance);
        // Matches of other kinds do not use up the repeat.
        w.ShortMatch(4);
        e.Copy(2, 4);
        w.LongMatch(3, 9);  // slot below 10
        e.Copy(3, 9);
    }
    // The repeat is over: the low bits are read again.
    w.LongMatch(3, 0x200 + 10, 9);
    e.Copy(3, 0x200 + 10);
    w.EndOfFile(false);
    EXPECT_EQ(DecodeOne(w.Finish()), e.bytes);
}

TEST(LzDecoder, RepeatOfLastMatchAndOldDistances) {
    StreamWriter w;
    Expected e;
    w.StandardHeader();
    w.Main(258);  // no match yet: nothing happens
    w.Literals("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    e.Literals("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // Distances pushed: 30, 20, 10, 5 (newest first: 5, 10, 20, 30).
    for (uint32_t d : {30u, 20u, 10u, 5u}) {
        w.LongMatch(3, d);
        e.Copy(3, d);
    }
    w.Main(258);  // last match again: 3 from 5
    e.Copy(3, 5);
    w.Repeat(3, 4);  // oldest (30) moves first: 30, 5, 10, 20
    e.Copy(4, 30);
    w.Repeat(0, 6);  // 30 again, order unchanged
    e.Copy(6, 30);
    w.Repeat(2, 2);  // 10: 10, 30, 5, 20
    e.Copy(2, 10);
    w.Repeat(3, 3);  // 20: 20, 10, 30, 5
    e.Copy(3, 20);
    w.Repeat(3, 5);  // 5
    e.Copy(5, 5);
    w.Main(258);  // last is now 5 bytes from 5
    e.Copy(5, 5);
    w.ShortMatch(7);  // pushes 7: 7, 5, 20, 10
    e.Copy(2, 7);
    w.Repeat(2, 3);  // 20
    e.Copy(3, 20);
    w.EndOfFile(false);
    EXPECT_EQ(DecodeOne(w.Finish()), e.bytes);
}

TEST(LzDecoder, DeltaHeaderAddsToThePreviousLengthsModulo16) {
    StreamWriter w;
    w.StandardHeader();
    w.Literals("A");
    w.EndOfBlock();
    // New main lengths: 8 bits for 0..127 (coded as 15: (9 + 15) mod 16), 9 for the rest.
    uint8_t lengths[kLzTableLengths];
    StreamWriter::StandardLengths(lengths);
    memset(lengths, 8, 128);
    w.Header(lengths, true);
    w.bits.Put('B', 8);                // symbol 66: 8-bit code 66
    w.bits.Put(256 + (200 - 128), 9);  // symbol 200: first 9-bit code is 256
    w.bits.Put(256 + (256 - 128), 9);  // end of file
    w.bits.Put(0, 2);
    EXPECT_EQ(DecodeOne(w.Finish()), (std::vector<uint8_t>{'A', 'B', 200}));
}

TEST(LzDecoder, HeaderRunsAndDamagedHeaders) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> symbols;  // value, extra bits count
        bool decodes;
    };
    // 404 lengths: 299 main symbols as runs of 9 (one 9, then repeats), zeros elsewhere.
    std::vector<std::pair<uint32_t, uint32_t>> good = {{9, 0}};
    for (uint32_t left = 298; left > 0;) {
        uint32_t n = left > 138 ? 138 : left;
        good.push_back({17, 0});
        good.push_back({n - 11, 7});
        left -= n;
    }
    good.push_back({19, 0});
    good.push_back({105 - 11, 7});
    const Case cases[] = {
        {"runs", good, true},
        {"repeat first", {{16, 0}, {0, 3}}, false},
    };
    for (const Case& c : cases) {
        StreamWriter w;
        w.bits.Put(0, 2);
        for (int i = 0; i < 20; i++) w.bits.Put(5, 4);
        for (auto [value, bits] : c.symbols) w.bits.Put(value, bits == 0 ? 5 : bits);
        w.Literals("ok");
        w.EndOfFile(false);
        std::vector<uint8_t> out = DecodeOne(w.Finish());
        EXPECT_EQ(out == Bytes("ok"), c.decodes) << c.what;
    }
}

TEST(LzDecoder, DestSizeCutsPlainOutputButCountsEverything) {
    StreamWriter w;
    w.StandardHeader();
    w.Literals("0123456789");
    w.EndOfFile(false);
    int64_t written = 0;
    EXPECT_EQ(DecodeOne(w.Finish(), 4, &written), Bytes("0123"));
    EXPECT_EQ(written, 10);
}

TEST(LzDecoder, SolidFilesKeepOrRenewTablesByTheEndBits) {
    // File 1 keeps its tables (0 0), file 2 starts without a header and asks for new ones
    // (0 1), file 3 starts with a header whose main codes differ from the first.
    uint8_t other[kLzTableLengths];
    StreamWriter::StandardLengths(other);
    memset(other, 0, 256);
    other['q'] = 1;
    other[256] = 1;
    std::vector<std::vector<uint8_t>> files;
    StreamWriter w1;
    w1.StandardHeader();
    w1.Literals("one");
    w1.LongMatch(3, 3);
    w1.EndOfFile(false);
    files.push_back(w1.Finish());
    StreamWriter w2;
    w2.Literals("two");
    w2.Main(258);
    w2.EndOfFile(true);
    files.push_back(w2.Finish());
    StreamWriter w3;
    w3.Header(other);
    w3.bits.Put(0, 1);  // 'q'
    w3.bits.Put(0, 1);
    w3.bits.Put(1, 1);  // 256, end of file
    w3.bits.Put(0, 2);
    files.push_back(w3.Finish());

    MemoryStream stream;
    LzDecoder decoder(stream);
    decoder.Init();
    const char* expected[] = {"oneone", "twotwo", "qq"};
    for (size_t i = 0; i < files.size(); i++) {
        stream.NextInput(files[i]);
        stream.output.clear();
        decoder.destSize = 100;
        decoder.Decode(36, i > 0);
        EXPECT_EQ(stream.output, Bytes(expected[i])) << i;
        EXPECT_EQ(decoder.TablesRead(), i != 1) << i;
    }
}

TEST(LzDecoder, NonSolidFileForgetsTheMatchState) {
    MemoryStream stream;
    LzDecoder decoder(stream);
    decoder.Init();
    StreamWriter w1;
    w1.StandardHeader();
    w1.Literals("abcd");
    w1.LongMatch(3, 4);
    w1.EndOfFile(false);
    stream.NextInput(w1.Finish());
    decoder.destSize = 100;
    decoder.Decode(29, false);
    // Not solid: symbol 258 has no last match, old distances are 0.
    StreamWriter w2;
    w2.StandardHeader();
    w2.Literals("xy");
    w2.Main(258);
    w2.EndOfFile(false);
    stream.NextInput(w2.Finish());
    stream.output.clear();
    decoder.Decode(29, false);
    EXPECT_EQ(stream.output, Bytes("xy"));
}

TEST(LzDecoder, FailingInputStopsTheFileWithWhatWasDecoded) {
    StreamWriter w;
    w.StandardHeader();
    w.Literals("hello");
    std::vector<uint8_t> packed = w.Finish();
    // Input that simply ends: the decoder notices, hands on what it has.
    EXPECT_EQ(DecodeOne(packed, 5), Bytes("hello"));
    // A failed read at the start: nothing at all.
    MemoryStream stream(packed);
    stream.failNextRead = true;
    LzDecoder decoder(stream);
    decoder.Init();
    decoder.destSize = 5;
    decoder.Decode(29, false);
    EXPECT_TRUE(stream.output.empty());
}

TEST(LzDecoder, SmallReadsGiveTheSameResult) {
    StreamWriter w;
    Expected e;
    w.StandardHeader();
    std::string text;
    for (int i = 0; i < 5000; i++) text += static_cast<char>(' ' + (i * 31 + i / 97) % 90);
    w.Literals(text.c_str());
    e.Literals(text.c_str());
    for (uint32_t i = 1; i < 3000; i++) {
        w.LongMatch(3 + i % 200, 1 + (i * 37) % 4900);
        e.Copy(3 + i % 200, 1 + (i * 37) % 4900);
    }
    w.EndOfFile(false);
    std::vector<uint8_t> packed = w.Finish();
    for (uint32_t piece : {16u, 48u, 1000u, 0x8000u}) {
        MemoryStream stream(packed, piece);
        LzDecoder decoder(stream);
        decoder.Init();
        decoder.destSize = static_cast<int64_t>(e.bytes.size());
        decoder.Decode(29, false);
        EXPECT_EQ(stream.output, e.bytes) << piece;
    }
}

// --- Filters ---------------------------------------------------------------------------

// The record bytes for a Delta filter over `length` bytes with one channel.
std::vector<uint8_t> DeltaRecord(bool define, bool number, uint32_t n, uint32_t length,
                                 uint32_t* flags) {
    BitWriter body;
    *flags = kFilterRegistersFollow;
    if (number) {
        *flags |= kFilterNumberFollows;
        PutNumber(body, n + 1);
    }
    PutNumber(body, 0);
    if (length != 0) {
        *flags |= kFilterLengthFollows;
        PutNumber(body, length);
    }
    body.Put(1, 7);  // R0
    PutNumber(body, 1);
    if (define) {
        std::vector<uint8_t> code = StandardFilterCode(StandardDelta);
        PutNumber(body, static_cast<uint32_t>(code.size()));
        for (uint8_t b : code) body.Put(b, 8);
    }
    return body.Finish();
}

std::vector<uint8_t> UndoDelta(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out(in.size());
    uint8_t prev = 0;
    for (size_t i = 0; i < in.size(); i++) out[i] = prev = static_cast<uint8_t>(prev - in[i]);
    return out;
}

TEST(LzDecoder, FilteredBlockWrappingTheWindowEndComesOutWhole) {
    StreamWriter w;
    Expected e;
    w.StandardHeader();
    w.Literal(7);
    e.bytes.push_back(7);
    // Fill the window up to 100 bytes before its end with runs.
    uint32_t target = kLzWindowSize - 100;
    while (e.bytes.size() < target) {
        uint32_t n = std::min<uint32_t>(258, target - static_cast<uint32_t>(e.bytes.size()));
        if (n < 3) {
            w.Literal(7);
            e.bytes.push_back(7);
            continue;
        }
        w.LongMatch(n, 1);
        e.Copy(n, 1);
    }
    uint32_t flags;
    std::vector<uint8_t> record = DeltaRecord(true, false, 0, 300, &flags);
    w.Record(flags, record);
    std::vector<uint8_t> block;
    for (int i = 0; i < 300; i++) block.push_back(static_cast<uint8_t>(i * 13 + 5));
    for (uint8_t b : block) w.Literal(b);
    w.Literals("tail");
    w.EndOfFile(false);
    std::vector<uint8_t> expected = e.bytes;
    std::vector<uint8_t> filtered = UndoDelta(block);
    expected.insert(expected.end(), filtered.begin(), filtered.end());
    expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
    EXPECT_EQ(DecodeOne(w.Finish()), expected);
}

TEST(LzDecoder, TwoEntriesOnOneBlockRunAsAChain) {
    StreamWriter w;
    w.StandardHeader();
    w.Literals("head");
    uint32_t flags1, flags2;
    std::vector<uint8_t> first = DeltaRecord(true, false, 0, 64, &flags1);
    // Same definition, remembered length: the second runs on the first one's output.
    std::vector<uint8_t> second = DeltaRecord(false, false, 0, 0, &flags2);
    w.Record(flags1, first);
    w.Record(flags2, second);
    std::vector<uint8_t> block;
    for (int i = 0; i < 64; i++) block.push_back(static_cast<uint8_t>(i * i + 1));
    for (uint8_t b : block) w.Literal(b);
    w.EndOfFile(false);
    std::vector<uint8_t> expected = Bytes("head");
    std::vector<uint8_t> twice = UndoDelta(UndoDelta(block));
    expected.insert(expected.end(), twice.begin(), twice.end());
    EXPECT_EQ(DecodeOne(w.Finish()), expected);
}

TEST(LzDecoder, FilteredOutputIsNotCutAtDestSize) {
    uint32_t flags;
    StreamWriter v;
    v.StandardHeader();
    v.Literals("ab");
    std::vector<uint8_t> record = DeltaRecord(true, false, 0, 10, &flags);
    v.Record(flags, record);
    for (int i = 0; i < 10; i++) v.Literal(static_cast<uint8_t>(i));
    v.Literals("cd");
    v.EndOfFile(false);
    std::vector<uint8_t> block = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<uint8_t> expected = {'a', 'b'};
    std::vector<uint8_t> filtered = UndoDelta(block);
    expected.insert(expected.end(), filtered.begin(), filtered.end());
    int64_t written = 0;
    // Plain output stops at 4 bytes; the filtered block goes on whole; "cd" is dropped.
    EXPECT_EQ(DecodeOne(v.Finish(), 4, &written), expected);
    EXPECT_EQ(written, 14);
}

// The fuzz target clears only the window's first WindowExtent() bytes between inputs, so
// the extent must cover every byte written: bytes still held back for a filter block that
// never completed, the longest of several files, and the whole ring once writing wrapped.
TEST(LzDecoder, WindowExtentCoversEveryByteWritten) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> files;
        uint32_t extent;
    };
    auto literals = [](const char* text) {
        StreamWriter w;
        w.StandardHeader();
        w.Literals(text);
        w.EndOfFile(false);
        return w.Finish();
    };
    StreamWriter held;
    held.StandardHeader();
    held.Literals("ab");
    uint32_t flags;
    std::vector<uint8_t> record = DeltaRecord(true, false, 0, 300, &flags);
    held.Record(flags, record);
    for (int i = 0; i < 50; i++) held.Literal(static_cast<uint8_t>(i));
    held.EndOfFile(false);
    StreamWriter wrapped;
    wrapped.StandardHeader();
    wrapped.Literal(1);
    for (uint32_t n = 1; n < kLzRingSize + 1000; n += 258) wrapped.LongMatch(258, 1);
    wrapped.EndOfFile(false);
    const Case cases[] = {
        {"nothing decoded", {}, 0},
        {"plain literals", {literals("0123456789")}, 10},
        {"a block waiting for its filter", {held.Finish()}, 52},
        {"a shorter second file", {literals("0123456789"), literals("abc")}, 10},
        {"writing wrapped round", {wrapped.Finish()}, kLzRingSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream stream;
        LzDecoder decoder(stream);
        decoder.Init();
        for (const std::vector<uint8_t>& file : c.files) {
            stream.NextInput(file);
            decoder.destSize = 1 << 30;
            decoder.Decode(29, false);
        }
        EXPECT_EQ(decoder.WindowExtent(), c.extent);
        decoder.Init();
        EXPECT_EQ(decoder.WindowExtent(), 0u);
    }
}

TEST(LzDecoder, RejectedRecordsStopTheFileAndNeverRun) {
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        uint32_t flags;
    };
    auto numbered = [](uint32_t number) {
        BitWriter b;
        PutNumber(b, number);
        PutNumber(b, 0);
        PutNumber(b, 8);
        return b.Finish();
    };
    auto withCode = [](uint32_t size) {
        BitWriter b;
        PutNumber(b, 0);
        PutNumber(b, 8);
        PutNumber(b, size);
        for (uint32_t i = 0; i < size && i < 4; i++) b.Put(0, 8);
        return b.Finish();
    };
    auto withData = [](uint32_t size) {
        std::vector<uint8_t> code = StandardFilterCode(StandardDelta);
        BitWriter b;
        PutNumber(b, 0);
        PutNumber(b, 8);
        PutNumber(b, static_cast<uint32_t>(code.size()));
        for (uint8_t x : code) b.Put(x, 8);
        PutNumber(b, size);
        return b.Finish();
    };
    const Case cases[] = {
        {"filter number beyond the definitions", numbered(3), kFilterNumberFollows | kFilterLengthFollows},
        {"code size 0", withCode(0), kFilterLengthFollows},
        {"code size 0x10000", withCode(0x10000), kFilterLengthFollows},
        {"data size 0x10000", withData(0x10000), kFilterLengthFollows | kFilterDataFollows},
    };
    for (const Case& c : cases) {
        StreamWriter w;
        w.StandardHeader();
        w.Literals("before");
        w.Record(c.flags, c.body);
        w.Literals("after!!!");
        w.EndOfFile(false);
        // The file stops at the record; nothing is filtered.
        EXPECT_EQ(DecodeOne(w.Finish()), Bytes("before")) << c.what;
    }

    // A rejected definition leaves nothing behind for the next solid file: its number is
    // free again, and a record using it defines a new filter.
    MemoryStream stream;
    LzDecoder decoder(stream);
    decoder.Init();
    StreamWriter w1;
    w1.StandardHeader();
    w1.Literals("x");
    w1.Record(0x20, withCode(0));
    stream.NextInput(w1.Finish());
    decoder.destSize = 100;
    decoder.Decode(29, false);
    EXPECT_EQ(stream.output, Bytes("x"));
    StreamWriter w2;
    w2.Literals("y");
    uint32_t flags;
    std::vector<uint8_t> record = DeltaRecord(true, true, 0, 4, &flags);
    w2.Record(flags, record);
    for (uint8_t b : {1, 2, 3, 4}) w2.Literal(b);
    w2.EndOfFile(false);
    stream.NextInput(w2.Finish());
    stream.output.clear();
    decoder.Decode(29, true);
    std::vector<uint8_t> expected = {'y'};
    std::vector<uint8_t> filtered = UndoDelta({1, 2, 3, 4});
    expected.insert(expected.end(), filtered.begin(), filtered.end());
    EXPECT_EQ(stream.output, expected);
}

TEST(LzDecoder, InputEndingInsideARecordRejectsIt) {
    uint32_t flags;
    std::vector<uint8_t> record = DeltaRecord(true, false, 0, 4, &flags);
    StreamWriter w;
    w.StandardHeader();
    w.Literals("abc");
    w.Record(flags, record);
    std::vector<uint8_t> packed = w.Finish();
    // Cut the stream a few bytes into the record: the filter must not run on anything.
    packed.resize(packed.size() - record.size() / 2);
    EXPECT_EQ(DecodeOne(packed), Bytes("abc"));
}

// --- The filters' budget ------------------------------------------------------------------

// A program that keeps the machine busy gets the steps the file's size buys, however many
// records reuse it and whatever size the header claims; work inside that budget goes on.
TEST(LzDecoder, FilterWorkOverTheFileBudgetStopsTheFileAsDamaged) {
    struct Case {
        const char* name;
        uint32_t records, rounds, blockLength;
        int64_t destSize;  // -1: the output's size
        bool damaged;
    };
    const Case cases[] = {
        {"a thousand runs of nearly a full step budget each", 1000, kRoundsJustInsideTheStepBudget,
         16, -1, true},
        {"the same with a size of a gigabyte claimed", 1000, kRoundsJustInsideTheStepBudget, 16,
         1 << 30, true},
        {"one run of nearly a full step budget on a few bytes", 1, kRoundsJustInsideTheStepBudget,
         16, -1, true},
        {"200 steps a byte of the block", 1, 1600000, 16000, -1, false},
        {"a chain of ten short runs", 10, 100, 16, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunawayFilter crafted = RunawayFilterStream(c.records, c.rounds, c.blockLength);
        MemoryStream stream(crafted.packed);
        LzDecoder decoder(stream);
        decoder.Init();
        decoder.destSize =
            c.destSize >= 0 ? c.destSize : static_cast<int64_t>(crafted.output.size());
        EXPECT_EQ(decoder.Decode(29, false), c.damaged ? DecodeEnd::Runaway : DecodeEnd::EndOfFile);
        if (c.damaged) {
            // Nothing of the block is handed on, and the machine stopped at the budget: the
            // size decoded buys the steps, not the size claimed.
            EXPECT_TRUE(stream.output.empty());
            EXPECT_LE(decoder.FilterSteps(),
                      kFilterFileSteps + kFilterStepsPerByte * c.blockLength + 3);
        } else {
            EXPECT_EQ(stream.output, crafted.output);
            EXPECT_EQ(decoder.FilterSteps(), c.records * RunawaySteps(c.rounds));
        }
    }
}

// The stub pumps its window and sees a cancel through the stream: between the runs of a
// chain and every few million steps of a long run. Asked to stop, the file stops there.
class PumpedStream : public MemoryStream {
  public:
    using MemoryStream::MemoryStream;
    bool Pump() override { return ++pumps != stopAt; }
    int pumps = 0;
    int stopAt = -1;
};

TEST(LzDecoder, LongFilterWorkPumpsTheStreamAndStopsWhenItSaysSo) {
    struct Case {
        const char* name;
        uint32_t records, rounds, blockLength;
        int stopAt;
        int pumps;
        uint64_t steps;
    };
    // 20 million steps on a block that buys more than that.
    constexpr uint32_t kLong = 10000000;
    constexpr uint32_t kBlock = 0x3B000;
    const Case cases[] = {
        {"a long run goes on while the stream lets it", 1, kLong, kBlock, -1, 4,
         RunawaySteps(kLong)},
        // The stretch ends at the first transfer of control past its steps.
        {"a long run stops at the first pump", 1, kLong, kBlock, 1, 1, kVmPumpSteps + 1},
        {"a chain stops between two runs", 50, 1, 16, 1, 1, RunawaySteps(1)},
        {"a chain goes on while the stream lets it", 50, 1, 16, -1, 49, 50 * RunawaySteps(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunawayFilter crafted = RunawayFilterStream(c.records, c.rounds, c.blockLength);
        PumpedStream stream(crafted.packed);
        stream.stopAt = c.stopAt;
        LzDecoder decoder(stream);
        decoder.Init();
        decoder.destSize = static_cast<int64_t>(crafted.output.size());
        DecodeEnd end = decoder.Decode(29, false);
        EXPECT_EQ(stream.pumps, c.pumps);
        EXPECT_EQ(decoder.FilterSteps(), c.steps);
        bool stopped = c.stopAt > 0;
        EXPECT_EQ(end, stopped ? DecodeEnd::Cancelled : DecodeEnd::EndOfFile);
        EXPECT_EQ(stream.output, stopped ? std::vector<uint8_t>{} : crafted.output);
    }
}

// Runs that wait for a block that never completes pile up: a stream that queues more than
// any stream needs stops as damaged at the first run too many.
TEST(LzDecoder, AFloodOfQueuedRunsStopsTheFileAsDamaged) {
    struct Case {
        const char* name;
        uint32_t records;
        bool damaged;
    };
    const Case cases[] = {
        {"as many runs as may wait", kMaxPendingFilters, false},
        {"one more", kMaxPendingFilters + 1, true},
        {"two hundred thousand", 200000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunawayFilter crafted = QueueFloodStream(c.records, kVmGlobalAreaSize - 1);
        MemoryStream stream(crafted.packed);
        LzDecoder decoder(stream);
        decoder.Init();
        decoder.destSize = 1 << 30;
        EXPECT_EQ(decoder.Decode(29, false), c.damaged ? DecodeEnd::Runaway : DecodeEnd::EndOfFile);
        EXPECT_EQ(stream.output, c.damaged ? std::vector<uint8_t>{} : crafted.output);
    }
}

// A definition's code lies in its record: code claimed past the record's end would be
// prepared from zeros, many commands for a few bytes of input.
TEST(FilterQueue, ADefinitionWhoseCodeRunsPastItsRecordIsRefused) {
    struct Case {
        const char* name;
        uint32_t claimed;  // code bytes the record says it holds
        uint32_t present;  // code bytes it does hold
        bool accepted;
    };
    const Case cases[] = {
        {"all of it there", 40, 40, true},
        {"one byte short", 40, 39, false},
        {"nearly 64 KiB claimed, four bytes there", 0xFFF0, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter body;
        PutNumber(body, 0);   // the block starts here
        PutNumber(body, 64);  // and is this long
        PutNumber(body, c.claimed);
        for (uint32_t i = 0; i < c.present; i++) body.Put(i == 0 ? 0 : 0x55, 8);
        std::vector<uint8_t> bytes = body.Finish();
        BitReader record;
        record.Create(kLzInputSize);
        memcpy(record.Buffer(), bytes.data(), bytes.size());
        FilterVm vm;
        vm.EnsureMemory();
        FilterQueue queue(vm);
        EXPECT_EQ(queue.Add(record, static_cast<uint32_t>(bytes.size()), 0x20, 0, 0), c.accepted);
        EXPECT_EQ(queue.Waiting(), c.accepted ? 1u : 0u);
    }
}

// --- PPM blocks -------------------------------------------------------------------------

// A PPM model that replays a script of bytes; its block header is one byte.
class ScriptedPpm : public PpmBlockModel {
  public:
    explicit ScriptedPpm(std::vector<int> script) : script_(std::move(script)) {}
    bool Init(LzDecoder& input, int& escape) override {
        input.GetByte();
        if (newEscape >= 0) escape = newEscape;
        inits++;
        return true;
    }
    int NextPpmByte() override { return pos_ < script_.size() ? script_[pos_++] : -1; }
    int newEscape = -1;
    int inits = 0;

  private:
    std::vector<int> script_;
    size_t pos_ = 0;
};

TEST(LzDecoder, PpmEscapeCodes) {
    struct Case {
        const char* what;
        std::vector<int> script;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"plain bytes then end of file", {'a', 'b', 2, 2, 'c'}, {'a', 'b'}},
        {"escape 1 stores the escape byte", {'a', 2, 1, 'b', 2, 2}, {'a', 2, 'b'}},
        {"escape 7 stores the escape byte and drops the 7", {2, 7, 'x', 2, 2}, {2, 'x'}},
        {"run of length + 4 from distance 1", {'z', 2, 5, 1, 2, 2}, {'z', 'z', 'z', 'z', 'z', 'z'}},
        {"long match: distance + 2, length + 32",
         {'a', 'b', 'c', 2, 4, 0, 0, 1, 0, 2, 2},
         [] {
             std::vector<uint8_t> v = {'a', 'b', 'c'};
             for (int i = 0; i < 32; i++) v.push_back(v[v.size() - 3]);
             return v;
         }()},
        {"a match from beyond the window reaches round it: window + 3 is 3",
         {'a', 'b', 'c', 2, 4, 0x40, 0, 1, 0, 2, 2},
         [] {
             std::vector<uint8_t> v = {'a', 'b', 'c'};
             for (int i = 0; i < 32; i++) v.push_back(v[v.size() - 3]);
             return v;
         }()},
        {"model failure ends the data", {'a', -1, 'b'}, {'a'}},
        {"failure after the escape", {'a', 2, -1}, {'a'}},
        {"failure inside a match", {'a', 2, 4, 0, -1}, {'a'}},
    };
    for (const Case& c : cases) {
        ScriptedPpm model(c.script);
        MemoryStream stream({0x80, 0, 0, 0});
        LzDecoder decoder(stream);
        decoder.SetPpmModel(&model);
        decoder.Init();
        decoder.destSize = 1000;
        decoder.Decode(29, false);
        EXPECT_EQ(stream.output, c.expected) << c.what;
    }
}

TEST(LzDecoder, PpmMatchLongerThanTheFreeSpaceWaitsForTheFlush) {
    // A PPM match may copy 287 bytes while the window keeps only 260 free: the bytes not yet
    // handed on must go out before the match overwrites them.
    std::vector<int> script;
    Expected e;
    for (int i = 0; i < 300; i++) {
        int b = 3 + (i * 7) % 250;
        script.push_back(b);
        e.bytes.push_back(static_cast<uint8_t>(b));
    }
    const size_t target = kLzWindowSize - 270;
    while (e.bytes.size() + 259 <= target) {
        script.insert(script.end(), {2, 5, 255});
        e.Copy(259, 1);
    }
    while (e.bytes.size() < target) {
        script.push_back('x');
        e.bytes.push_back('x');
    }
    script.insert(script.end(), {2, 4, 0, 1, 0, 255, 2, 2});  // distance 256 + 2, length 287
    e.Copy(287, 258);
    ScriptedPpm model(script);
    MemoryStream stream({0x80, 0, 0, 0});
    LzDecoder decoder(stream);
    decoder.SetPpmModel(&model);
    decoder.Init();
    decoder.destSize = static_cast<int64_t>(e.bytes.size());
    decoder.Decode(29, false);
    EXPECT_TRUE(stream.output == e.bytes);
}

TEST(LzDecoder, PpmFilterRecordAndNewLzBlock) {
    uint32_t flags;
    std::vector<uint8_t> record = DeltaRecord(true, false, 0, 3, &flags);
    std::vector<int> script = {'p', 2, 3, static_cast<int>(flags | 6),
                               static_cast<int>(record.size() - 7)};
    for (uint8_t b : record) script.push_back(b);
    for (int b : {5, 6, 7}) script.push_back(b);
    script.push_back(2);
    script.push_back(0);  // end of the PPM block: an LZ block header follows
    ScriptedPpm model(script);
    ASSERT_GE(record.size(), 7u);
    ASSERT_LE(record.size(), 262u);

    StreamWriter lz;
    lz.StandardHeader();
    lz.Literals("lz");
    lz.EndOfFile(false);
    std::vector<uint8_t> packed = {0x80};
    std::vector<uint8_t> rest = lz.Finish();
    packed.insert(packed.end(), rest.begin(), rest.end());
    MemoryStream stream(packed);
    LzDecoder decoder(stream);
    decoder.SetPpmModel(&model);
    decoder.Init();
    decoder.destSize = 100;
    decoder.Decode(29, false);
    std::vector<uint8_t> expected = {'p'};
    std::vector<uint8_t> filtered = UndoDelta({5, 6, 7});
    expected.insert(expected.end(), filtered.begin(), filtered.end());
    expected.insert(expected.end(), {'l', 'z'});
    EXPECT_EQ(stream.output, expected);
}

TEST(LzDecoder, PpmBlockThatCannotStartFailsTheFile) {
    // A header that keeps the model while the model has no memory yet.
    MemoryStream stream({0x80, 0, 0, 0, 0, 0, 0, 0});
    LzDecoder decoder(stream);
    decoder.Init();
    decoder.destSize = 100;
    decoder.Decode(29, false);
    EXPECT_TRUE(stream.output.empty());
}

// Decode says why the file stopped: its end mark, the end of the packed data, data it cannot
// decode, filter work it refused, or a stream that asked it to stop.
TEST(LzDecoder, DecodeSaysWhyTheFileStopped) {
    StreamWriter whole;
    whole.StandardHeader();
    whole.Literals("abc");
    whole.EndOfFile(false);
    std::vector<uint8_t> wholeFile = whole.Finish();
    // Without its last two bytes the file has no end mark: the zeros past the data decode
    // as literals until the input is used up.
    std::vector<uint8_t> cut(wholeFile.begin(), wholeFile.end() - 2);
    StreamWriter badTable;
    badTable.bits.Put(0, 2);
    for (int i = 0; i < 20; i++) badTable.bits.Put(5, 4);
    badTable.bits.Put(16, 5);  // a repeat with no length before it to repeat
    badTable.bits.Put(0, 3);
    badTable.Literals("abc");
    badTable.EndOfFile(false);
    const std::vector<uint8_t> ppmBlock = {0x80, 0, 0, 0};
    const std::vector<int> noScript;

    struct Case {
        const char* name;
        std::vector<uint8_t> packed;
        std::vector<int> ppmScript;  // empty: the decoder's own model
        int version;
        bool failRead;
        int stopAt;  // the pump that asks to stop; -1 none
        DecodeEnd end;
    };
    const Case cases[] = {
        {"a whole file", wholeFile, noScript, 29, false, -1, DecodeEnd::EndOfFile},
        {"the same as version 36", wholeFile, noScript, 36, false, -1, DecodeEnd::EndOfFile},
        {"a file cut before its end mark", cut, noScript, 29, false, -1, DecodeEnd::EndOfData},
        {"a read that fails", wholeFile, noScript, 29, true, -1, DecodeEnd::EndOfData},
        {"a table that repeats a length before the first", badTable.Finish(), noScript, 29, false,
         -1, DecodeEnd::Damaged},
        {"a PPM block whose model cannot start", ppmBlock, noScript, 29, false, -1,
         DecodeEnd::Damaged},
        {"a PPM block's end mark",
         ppmBlock,
         {'p', kPpmFirstEscape, kPpmEscEndOfFile},
         29,
         false,
         -1,
         DecodeEnd::EndOfFile},
        {"a PPM model that fails", ppmBlock, {'p', 'q'}, 29, false, -1, DecodeEnd::Damaged},
        {"filter work over the file's budget",
         RunawayFilterStream(1, kRoundsJustInsideTheStepBudget, 16).packed, noScript, 29, false, -1,
         DecodeEnd::Runaway},
        {"more runs queued than may wait", QueueFloodStream(kMaxPendingFilters + 1, 16).packed,
         noScript, 29, false, -1, DecodeEnd::Runaway},
        {"a stream that asks to stop between filter runs", RunawayFilterStream(50, 1, 16).packed,
         noScript, 29, false, 1, DecodeEnd::Cancelled},
        {"a version the decoder does not read", wholeFile, noScript, 20, false, -1,
         DecodeEnd::UnknownVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PumpedStream stream(c.packed);
        stream.failNextRead = c.failRead;
        stream.stopAt = c.stopAt;
        ScriptedPpm model(c.ppmScript);
        LzDecoder decoder(stream);
        if (!c.ppmScript.empty()) decoder.SetPpmModel(&model);
        decoder.Init();
        decoder.destSize = 1 << 30;
        EXPECT_EQ(decoder.Decode(c.version, false), c.end);
    }
}

}  // namespace
