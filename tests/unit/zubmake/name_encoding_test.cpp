/*
 * Checks how entry names become bytes and how they are read back: the packed form that goes with a
 * narrow name, the UTF-8 form, and the conversions between UTF-8 and UTF-16. Decode is a reader of
 * the packed form written for these tests; it also records the operations it meets, so a test can
 * see that the text survives and that the encoder used the compact forms. The encoder's output
 * goes through DecodeUnicodeName as well. Both sides need the same narrow name, because runs are
 * copied out of it.
 */
#include "name_encoding.h"

#include <gtest/gtest.h>

#include <set>

#include "archive/entry_fields.h"
#include "errors.h"

using namespace zubmake;

namespace {

// The packed form decoded step by step, noting which of the four operations appear.
struct Decoded {
    std::u16string text;
    std::set<int> modes;  // 0 to 2, and 3 for a plain run, 4 for a corrected run
};

// The first byte is the high byte shared by operations 1 and 4. After it, each flag byte holds
// four operations of two bits, highest first, and their operands follow. The packed bytes must not
// be empty, as the first is read unchecked.
Decoded Decode(const std::string& narrow, const std::vector<uint8_t>& enc) {
    Decoded out;
    // Reports a read past the end but returns zero, so that decoding goes on and the test shows
    // the whole result.
    auto narrowAt = [&](size_t i) -> uint8_t {
        EXPECT_LT(i, narrow.size()) << "a run reads past the narrow name";
        return i < narrow.size() ? static_cast<uint8_t>(narrow[i]) : 0;
    };
    uint8_t high = enc[0];
    size_t in = 1;
    int flagBits = 0;
    uint8_t flags = 0;
    while (in < enc.size()) {
        if (flagBits == 0) {
            flags = enc[in++];
            flagBits = 8;
        }
        switch (flags >> 6) {
            case 0:
                out.text.push_back(enc[in++]);
                out.modes.insert(0);
                break;
            case 1:
                out.text.push_back(static_cast<char16_t>(enc[in++] + (high << 8)));
                out.modes.insert(1);
                break;
            case 2:
                out.text.push_back(static_cast<char16_t>(enc[in] + (enc[in + 1] << 8)));
                in += 2;
                out.modes.insert(2);
                break;
            default: {
                uint8_t length = enc[in++];
                // The top bit marks a corrected run. The other seven bits hold the length less
                // two, so one operation covers 2 to 129 characters.
                if (length & 0x80) {
                    uint8_t correction = enc[in++];
                    for (int i = 0; i < (length & 0x7F) + 2; ++i) {
                        // The position in the narrow name is the number of characters written so
                        // far. Operations that take nothing from it thus still step over the
                        // matching narrow characters, and a run can start anywhere.
                        size_t at = out.text.size();
                        out.text.push_back(static_cast<char16_t>(
                            ((narrowAt(at) + correction) & 0xFF) + (high << 8)));
                    }
                    out.modes.insert(4);
                } else {
                    for (int i = 0; i < length + 2; ++i)
                        out.text.push_back(narrowAt(out.text.size()));
                    out.modes.insert(3);
                }
            }
        }
        // Brings the next two bits to the top, where the switch looks; after four operations a new
        // flag byte is due.
        flags = static_cast<uint8_t>(flags << 2);
        flagBits -= 2;
    }
    return out;
}

// A single-byte code page for Cyrillic capitals and small letters, as Windows-1251 has it.
std::string Cp1251(const std::u16string& text) {
    std::string out;
    // The letters keep one distance throughout: U+041F becomes CF and U+0440 becomes F0. From
    // narrow to wide low byte that is a correction of 0x50 modulo 256 in both cases, which lets
    // one corrected run cover a whole word.
    for (char16_t c : text)
        out.push_back(static_cast<char>(c >= 0x410 && c <= 0x44F ? c - 0x410 + 0xC0
                                        : c < 0x80               ? c
                                                                 : '?'));
    return out;
}

}  // namespace

TEST(PackedNameTest, TheFourOperationsWhereTheyPay) {
    const std::u16string cyrillic = u"Привет мир.txt";
    const std::u16string japanese = u"日本語のファイル.txt";
    // Longer than the 129 characters of one run: the 300 capitals need at least three corrected
    // runs, and the 201 characters after them two plain ones.
    const std::u16string longRun = std::u16string(300, u'Ж') + u"_" + std::u16string(200, u'a');
    struct Case {
        std::string narrow;
        std::u16string wide;
        std::set<int> modes;
        size_t maxSize;
    } cases[] = {
        // A run of characters that differ from the narrow ones by one correction.
        {"abcd", u"fghi", {4}, 4},
        {Cp1251(cyrillic), cyrillic, {0, 3, 4}, 12},
        // Characters of many high bytes: whole units, and runs copied where they match.
        {"????????.txt", japanese, {1, 2, 3}, 22},
        // Latin-1 letters the narrow name lost.
        {"r?sum?.doc", u"résumé.doc", {0, 3}, 12},
        // Runs longer than one operation covers.
        {Cp1251(longRun), longRun, {3, 4}, 20},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> enc = EncodeUnicodeName(c.narrow, c.wide);
        Decoded back = Decode(c.narrow, enc);
        EXPECT_EQ(back.text, c.wide);
        EXPECT_EQ(back.modes, c.modes) << "for " << c.narrow;
        // A correct but wasteful encoding would pass the comparison of the text, so the size is
        // bounded too.
        EXPECT_LE(enc.size(), c.maxSize) << "for " << c.narrow;
    }
    // High byte 0, then flags C0, whose top two bits ask for a run. 82 means corrected with 2 + 2
    // = 4 characters, and adding 5 turns abcd into fghi.
    EXPECT_EQ(EncodeUnicodeName("abcd", u"fghi"), (std::vector<uint8_t>{0x00, 0xC0, 0x82, 0x05}));
}

TEST(PackedNameTest, StubDecoderReadsWhatTheEncoderWrites) {
    const std::u16string names[] = {u"Привет\\мир.txt", u"日本語\\ファイル.txt", u"résumé.doc",
                                    u"mixed Ωμέγα and 中文 names", std::u16string(1023, u'é')};
    for (const auto& name : names) {
        std::string narrow = NarrowOemName(name);
        // A narrow form with several bytes per character can outgrow the limit. This code page
        // gives one byte per unit, so even the name of 1023 units fits.
        if (narrow.size() > kMaxNameUnits) narrow = Cp1251(name);
        std::vector<uint8_t> enc = EncodeUnicodeName(narrow, name);
        // DecodeUnicodeName is given no length for the narrow name, so the zeros behind the copy
        // mark its end.
        std::vector<uint8_t> narrowBuffer(4096, 0);
        std::copy(narrow.begin(), narrow.end(), narrowBuffer.begin());
        WChar wide[kPathBuffer];
        DecodeUnicodeName(narrowBuffer.data(), enc.data(), enc.size(), wide, kPathBuffer);
        EXPECT_EQ(std::u16string(wide), name);
    }
}

TEST(NameFieldTest, FormsOfTheNameField) {
    NameField ascii = MakeNameField(u"dir\\file.txt", NameForm::Packed);
    // A name of ASCII characters only needs no wide form and is stored as it is.
    EXPECT_FALSE(ascii.unicode);
    EXPECT_EQ(std::string(ascii.bytes.begin(), ascii.bytes.end()), "dir\\file.txt");

    NameField packed = MakeNameField(u"файл.txt", NameForm::Packed);
    EXPECT_TRUE(packed.unicode);
    // The packed field is the narrow name, a zero byte and the packed bytes. Only the first zero
    // separates them, since the packed part may hold zeros of its own.
    auto zero = std::find(packed.bytes.begin(), packed.bytes.end(), 0);
    ASSERT_NE(zero, packed.bytes.end());
    std::string narrow(packed.bytes.begin(), zero);
    EXPECT_EQ(Decode(narrow, std::vector<uint8_t>(zero + 1, packed.bytes.end())).text, u"файл.txt");

    NameField utf8 = MakeNameField(u"файл.txt", NameForm::Utf8);
    EXPECT_TRUE(utf8.unicode);
    // The UTF-8 form is the text alone, with no narrow name and no zero byte.
    EXPECT_EQ(std::string(utf8.bytes.begin(), utf8.bytes.end()), "файл.txt");

    EXPECT_NO_THROW(MakeNameField(std::u16string(1023, u'x'), NameForm::Packed));
    // 1023 units is the longest name accepted; an empty name is refused as well.
    EXPECT_THROW(MakeNameField(std::u16string(1024, u'x'), NameForm::Packed), ToolError);
    EXPECT_THROW(MakeNameField(u"", NameForm::Packed), ToolError);
    // A long name whose narrow form outgrows what the reader keeps still round-trips.
    NameField wideOnly = MakeNameField(std::u16string(1000, u'ж'), NameForm::Packed);
    auto cut = std::find(wideOnly.bytes.begin(), wideOnly.bytes.end(), 0);
    EXPECT_LE(cut - wideOnly.bytes.begin(), 1023);
    EXPECT_EQ(Decode(std::string(wideOnly.bytes.begin(), cut),
                     std::vector<uint8_t>(cut + 1, wideOnly.bytes.end()))
                  .text,
              std::u16string(1000, u'ж'));
}

TEST(Utf8Test, MalformedTextIsRefused) {
    // In order: "/" in two and in three bytes instead of one, the surrogate U+D800, U+110000 just
    // past the last code point, a sequence cut short, a continuation byte on its own, and a byte
    // that never occurs in UTF-8.
    const char* bad[] = {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                         "\xE2\x82", "\x80",         "a\xFF"};
    for (const char* text : bad) {
        std::u16string out;
        EXPECT_FALSE(Utf8ToUtf16(text, out)) << text;
    }
    std::u16string out;
    // One character for each length from one to four bytes. The last lies above U+FFFF and becomes
    // a surrogate pair, so the four characters take five units.
    ASSERT_TRUE(Utf8ToUtf16("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", out));
    EXPECT_EQ(out, u"aé€😀");
    std::string back;
    ASSERT_TRUE(Utf16ToUtf8(out, back));
    EXPECT_EQ(back, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // Half of a surrogate pair stands for no character and has no UTF-8 form.
    EXPECT_FALSE(Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(0xD800)), back));
}
