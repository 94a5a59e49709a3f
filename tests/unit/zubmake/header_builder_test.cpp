/*
 * Checks the bytes of archive block headers and of encoded file times against offsets and values
 * written out by hand. Le reads little-endian fields out of a built block, and ExpectSealed checks
 * the size and checksum that a block holds about itself, so the header tests state only what is
 * particular to one kind of block. The time tests compare the extended time field with literal
 * bytes, pass the encoder's output through DecodeExtendedTimes, and pin the range of DOS times and
 * the texts ParseTimeOption takes.
 */
#include "header_builder.h"

#include <gtest/gtest.h>

#include "archive/entry_fields.h"
#include "common/crc32.h"
#include "errors.h"
#include "time_encoding.h"

using namespace zubmake;

namespace {

// Goes from the highest byte down, shifting what it has before it adds the next one: the bytes 78
// 41 give 0x41, then 0x4178. The result holds four bytes at most, and the index is not checked, so
// the block must reach at + size.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | b[at + i];
    return value;
}

// The checksum is the low 16 bits of a CRC-32 over the block without its first two bytes. Any
// change to a later byte therefore needs a new checksum, which has to be computed last.
void ExpectSealed(const std::vector<uint8_t>& block) {
    EXPECT_EQ(Le(block, kOffBlockSize, 2), block.size());
    EXPECT_EQ(Le(block, kOffHeaderCrc, 2), Crc32(block.data() + 2, block.size() - 2) & 0xFFFF);
}

}  // namespace

TEST(HeaderBuilderTest, FileHeaderFieldsInPlace) {
    EntryHeader header;
    header.packedSize = 6;
    header.unpackedSize = 6;
    header.hostSystem = 3;
    header.dataCrc = 0x363A3020;
    header.dosTime = 0x5A8F4178;
    // The leading zero makes this octal: the field holds 0x81A4, not a hundred thousand odd.
    header.attributes = 0100644;
    header.name.bytes = {'a', '.', 't', 'x', 't'};
    auto block = BuildEntryHeader(header);
    // 32 bytes of fixed fields and the 5 bytes of the name.
    ASSERT_EQ(block.size(), 37u);
    ExpectSealed(block);
    EXPECT_EQ(block[kOffBlockKind], FileBlock);
    // A plain name, sizes that fit 32 bits and no salt leave no flag to set.
    EXPECT_EQ(Le(block, kOffBlockFlags, 2), 0u);
    EXPECT_EQ(Le(block, kOffPackedSize, 4), 6u);
    EXPECT_EQ(Le(block, kOffUnpackedSize, 4), 6u);
    EXPECT_EQ(block[kOffHostSystem], 3);
    EXPECT_EQ(Le(block, kOffDataCrc, 4), 0x363A3020u);
    EXPECT_EQ(Le(block, kOffDosTime, 4), 0x5A8F4178u);
    // The test sets neither the version nor the method, so this line and the next pin what a
    // header gets by default.
    EXPECT_EQ(block[kOffVersionNeeded], 29);
    EXPECT_EQ(block[kOffMethod], 0x30);
    EXPECT_EQ(Le(block, kOffNameLength, 2), 5u);
    EXPECT_EQ(Le(block, kOffAttributes, 4), 0100644u);
    // With no salt the name ends the block, and no zero byte follows it.
    EXPECT_EQ(std::string(block.begin() + 32, block.end()), "a.txt");
}

// One flag covers both sizes. The last row has a packed size of only 0x10, yet it gets a high half
// too, because the unpacked size needs one.
TEST(HeaderBuilderTest, HighSizeFieldsFromTheSizeThatWouldReadAsUnknown) {
    struct Case {
        uint64_t packed, unpacked;
        bool large;
    } cases[] = {
        {0xFFFFFFFEu, 0xFFFFFFFEu, false},
        {0xFFFFFFFFu, 0xFFFFFFFFu, true},  // alone, 0xFFFFFFFF would mean "size not known"
        {0x100000005ull, 0x100000000ull, true},
        {0x10, 0x123456789ull, true},
    };
    for (const auto& c : cases) {
        EntryHeader header;
        header.packedSize = c.packed;
        header.unpackedSize = c.unpacked;
        header.name.bytes = {'x'};
        auto block = BuildEntryHeader(header);
        ExpectSealed(block);
        EXPECT_EQ((Le(block, kOffBlockFlags, 2) & LargeSizes) != 0, c.large) << c.unpacked;
        uint64_t packed = Le(block, kOffPackedSize, 4), unpacked = Le(block, kOffUnpackedSize, 4);
        if (c.large) {
            // The two high halves take eight bytes between the fixed fields and the name: 32 + 8 +
            // 1 = 41, which puts the name at index 40. The assertion comes before the reads, since
            // a shorter block has no such fields.
            ASSERT_EQ(block.size(), 41u);
            // Widened before the shift, as shifting a 32-bit value by 32 is undefined. For
            // 0x100000005 the low field holds 5 and the high one 1.
            packed |= uint64_t{Le(block, kOffPackedSizeHigh, 4)} << 32;
            unpacked |= uint64_t{Le(block, kOffUnpackedSizeHigh, 4)} << 32;
            EXPECT_EQ(block[40], 'x');
        }
        EXPECT_EQ(packed, c.packed);
        EXPECT_EQ(unpacked, c.unpacked);
    }
}

TEST(HeaderBuilderTest, SubblockCarriesDataBetweenNameAndSalt) {
    EntryHeader header;
    header.blockType = SubBlock;
    header.name.bytes = {'S', 'T', 'M'};
    header.subblockData = {':', 0, 's', 0};
    header.salt = std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8};
    header.flags = EncryptedFile;
    auto block = BuildEntryHeader(header);
    ExpectSealed(block);
    // The test sets only EncryptedFile; the builder adds HasSalt itself because a salt is present.
    EXPECT_EQ(Le(block, kOffBlockFlags, 2), unsigned{EncryptedFile | HasSalt});
    // What the reader takes as the subblock's data: size - name - 32 - salt.
    ASSERT_EQ(block.size() - 3 - 32 - 8, 4u);
    // The data starts at 32 + 3 = 35 and ends before 39, where the eight salt bytes begin and run
    // to the end of the block.
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 35, block.begin() + 39), header.subblockData);
    EXPECT_EQ(block[39], 1);
    EXPECT_EQ(block.back(), 8);

    // This size would need the high halves, and their eight bytes would be counted as data by the
    // reader's subtraction above: 12 bytes instead of 4. The builder must refuse the header.
    header.unpackedSize = 0xFFFFFFFFu;
    EXPECT_THROW(BuildEntryHeader(header), ToolError);
}

TEST(HeaderBuilderTest, MainAndEndBlocks) {
    auto plain = BuildMainHeader(SolidArchive, std::nullopt);
    ASSERT_EQ(plain.size(), 13u);
    ExpectSealed(plain);
    EXPECT_EQ(plain[kOffBlockKind], MainBlock);
    EXPECT_EQ(Le(plain, kOffBlockFlags, 2), unsigned{SolidArchive});

    // Passing a version adds one byte at the end, index 13, and the builder sets
    // HasEncryptionVersion without being told.
    auto encrypted = BuildMainHeader(EncryptedHeaders, 36);
    ASSERT_EQ(encrypted.size(), 14u);
    ExpectSealed(encrypted);
    EXPECT_EQ(Le(encrypted, kOffBlockFlags, 2), unsigned{EncryptedHeaders | HasEncryptionVersion});
    EXPECT_EQ(encrypted[13], 36);

    // The leading :: starts the lookup in the global namespace, where a name declared directly
    // wins over one that the using directive brings in.
    auto end = BuildEndBlock(::NextVolume | EndVolumeNumber, 4);
    ASSERT_EQ(end.size(), 9u);
    ExpectSealed(end);
    EXPECT_EQ(end[kOffBlockKind], EndBlock);
    EXPECT_EQ(Le(end, 7, 2), 4u);
    // Without flags the block is just its seven common bytes; the two bytes of the volume number,
    // read at offset 7 above, are left out.
    EXPECT_EQ(BuildEndBlock(0, 0).size(), 7u);
}

// The field starts with 16 flag bits, four for each time, the modified time highest. In such a
// group 8 means present, 4 adds the odd second that DOS times lose, and the low two bits count the
// fraction bytes. Low zero bytes of the fraction are dropped: 0x020100 is stored as 01 02 under
// the flags A, while 0x030201 with second 11 needs 8 + 4 + 3 = F. In the last row the modified
// time adds nothing, but is still marked present with 8 because a created time follows.
TEST(TimeEncodingTest, ExtendedTimeField) {
    auto at = [](int second, int fraction) {
        return TimeStamp{2020, 5, 17, 13, 45, second, fraction};
    };
    struct Case {
        TimeStamp modified, created;
        std::vector<uint8_t> field;
    } cases[] = {
        {at(10, 0), {}, {}},  // the DOS time says it all
        {at(11, 0x030201), {}, {0x00, 0xF0, 0x01, 0x02, 0x03}},
        {at(10, 0x010000), {}, {0x00, 0x90, 0x01}},
        {at(10, 0x020100), {}, {0x00, 0xA0, 0x01, 0x02}},
        {at(10, 0), at(13, 0x000005), {0x00, 0x8F, 0, 0, 0, 0, 0x05, 0x00, 0x00}},
    };
    // Not const, because the expected bytes of a row are completed below.
    for (auto& c : cases) {
        EntryTimes times;
        times.modified = c.modified;
        times.created = c.created;
        auto field = EncodeExtendedTimes(times);
        if (c.created.IsSet() && field.size() >= 6) {
            uint32_t dos = DosTimeOf(c.created);
            // Times after the modified one carry their own DOS time straight after the flags. The
            // table holds zeros there, and bytes 2 to 5 are filled in low byte first.
            for (int b = 0; b < 4; ++b) c.field[2 + b] = static_cast<uint8_t>(dos >> (8 * b));
        }
        EXPECT_EQ(field, c.field) << c.modified.second << " " << c.modified.fraction;
    }
}

// The cases mix even and odd seconds, fractions of one to three bytes, and gaps between the times
// that are set, so that a slip in one group of flags would shift the reading of the times after
// it.
TEST(TimeEncodingTest, StubDecoderReadsWhatTheEncoderWrites) {
    auto at = [](int year, int second, int fraction) {
        return TimeStamp{year, 5, 17, 13, 45, second, fraction};
    };
    const EntryTimes cases[] = {
        {at(2020, 10, 0), {}, {}, {}},
        {at(2020, 11, 0), {}, {}, {}},
        {at(2020, 10, 9999999), {}, {}, {}},
        {at(2020, 11, 0x010000), at(2019, 3, 0x020100), {}, {}},
        {at(2020, 10, 0), {}, at(2021, 59, 0x000005), at(2022, 0, 1234567)},
        {at(1975, 1, 0), at(2150, 1, 1), {}, {}},  // outside the DOS years: clamped
    };
    for (const EntryTimes& original : cases) {
        std::vector<uint8_t> field = EncodeExtendedTimes(original);
        TimeStamp decoded[4];
        // The extended field holds only what the DOS time lacks for the modified time, so the
        // decoder must start from a time already set from it. The other three start unset.
        decoded[0].FromDosTime(DosTimeOf(original.modified));
        ByteCursor cursor(field.data(), field.size());
        TimeStamp* const times[4] = {&decoded[0], &decoded[1], &decoded[2], &decoded[3]};
        // An empty field has no flags to read, and the modified time is then complete already.
        if (!field.empty()) DecodeExtendedTimes(cursor, times);
        EXPECT_FALSE(cursor.Overrun());
        // Nothing may be left over: unread bytes would mean that the two sides disagree about the
        // length of some time.
        EXPECT_EQ(cursor.Left(), 0u);
        const TimeStamp* wanted[4] = {&original.modified, &original.created, &original.accessed,
                                      &original.archived};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "time " << i << " of " << original.modified.year
                                            << "-" << original.modified.second);
            if (!wanted[i]->IsSet()) {
                EXPECT_FALSE(decoded[i].IsSet());
                continue;
            }
            // The encoder clamps years outside the DOS range, so the wanted time is clamped
            // likewise before the comparison.
            TimeStamp w = ClampToDosRange(*wanted[i]);
            const TimeStamp& d = decoded[i];
            EXPECT_EQ(
                std::vector<int>({d.year, d.month, d.day, d.hour, d.minute, d.second, d.fraction}),
                std::vector<int>({w.year, w.month, w.day, w.hour, w.minute, w.second, w.fraction}));
        }
    }
}

TEST(TimeEncodingTest, DosTimesAndTheirRange) {
    // Year 0 counted from 1980, month 1 shifted by 21 and day 1 by 16 give 0x200000 + 0x10000.
    // Earlier dates end up at this same value.
    EXPECT_EQ(DosTimeOf(TimeStamp{1980, 1, 1, 0, 0, 0, 0}), 0x00210000u);
    // Seconds are stored halved, so 11 becomes 5 and the odd second is lost here.
    EXPECT_EQ(DosTimeOf(TimeStamp{2020, 5, 17, 13, 45, 11, 0}),
              (40u << 25) | (5u << 21) | (17u << 16) | (13u << 11) | (45u << 5) | 5u);
    EXPECT_EQ(DosTimeOf(TimeStamp{1970, 1, 1, 0, 0, 0, 0}), 0x00210000u);
    // Seven bits of year reach 1980 + 127 = 2107, and later dates become the last moment of that
    // year.
    EXPECT_EQ(DosTimeOf(TimeStamp{2200, 1, 1, 0, 0, 0, 0}),
              DosTimeOf(TimeStamp{2107, 12, 31, 23, 59, 59, 0}));
}

// Texts after @ are seconds since 1970. The calendar is checked, not just the ranges: 29 February
// passes for 2000 and fails for 2021. The whole text must be used up, so a trailing letter spoils
// an otherwise good time.
TEST(TimeEncodingTest, TimeOptionForms) {
    struct Case {
        const char* text;
        bool ok;
        TimeStamp time;
    } cases[] = {
        {"2021-02-03", true, {2021, 2, 3, 0, 0, 0, 0}},
        {"2021-02-03T04:05", true, {2021, 2, 3, 4, 5, 0, 0}},
        {"2021-02-03 04:05:06", true, {2021, 2, 3, 4, 5, 6, 0}},
        {"@0", true, {1970, 1, 1, 0, 0, 0, 0}},
        {"@951782400", true, {2000, 2, 29, 0, 0, 0, 0}},
        {"@1700000000", true, {2023, 11, 14, 22, 13, 20, 0}},
        {"2021-02-29", false, {}},
        {"2021-13-01", false, {}},
        {"2021-02-03T24:00", false, {}},
        {"2021-02-03T04:05:06x", false, {}},
        {"@-5", false, {}},
        {"@12a", false, {}},
        {"yesterday", false, {}},
    };
    for (const auto& c : cases) {
        TimeStamp time;
        EXPECT_EQ(ParseTimeOption(c.text, time), c.ok) << c.text;
        // The time is compared only on success; the test promises nothing about what a refused
        // text leaves in it.
        if (c.ok) {
            EXPECT_TRUE(SameAs(time, c.time)) << c.text;
        }
    }
}
