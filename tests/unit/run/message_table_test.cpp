#include "run/message_table.h"

#include <gtest/gtest.h>

#include <string>

#include "run/messages.h"
#include "test_support.h"

namespace {

const std::string kMarker = "***messages***";

// Frees the table when the scope ends, also when a failed ASSERT leaves the test early. Some tests
// never fill the table, so ReleaseMessageTable has to accept an empty one.
struct TableHolder {
    MessageTable table;
    ~TableHolder() { ReleaseMessageTable(table); }
};

std::string TranslateWith(const std::string& tableText, const char* text, const char* context,
                          char prefix, size_t outSize = kDialogTextBuffer) {
    TableHolder holder;
    EXPECT_TRUE(ParseMessageTable(holder.table, tableText.data(), tableText.size()));
    // Filled with '#' so that a missing terminator shows up as extra marks in the result.
    std::string out(outSize, '#');
    Translate(holder.table, out.data(), outSize, text, context, prefix);
    // Going through c_str() stops at the first zero byte; returning `out` itself would carry the
    // rest of the buffer into the comparison.
    return out.c_str();
}

// The translation found in a program file of this content, for message 126 "Error".
std::string ErrorCaptionIn(const std::string& file) {
    TempDir dir;
    std::string path = dir / "setup.exe";
    WriteWholeFile(path, file);
    TableHolder holder;
    LoadMessageTable(holder.table, path.c_str());
    char out[kMessageTextBuffer];
    // Without a table this yields "Error" unchanged, so the callers take that word to mean that no
    // entry was found.
    Translate(holder.table, out, sizeof(out), "Error", nullptr, 's');
    return out;
}

}  // namespace

TEST(TranslationKey, IsTheCrcOfPrefixContextAndText) {
    struct Case {
        const char* text;
        const char* context;
        char prefix;
        const char* key;
    } cases[] = {
        {"Error", nullptr, 's', "664abaa4"}, {"Install", "STARTDLG", '$', "077e53df"},
        {"", "STARTDLG", '$', "3478d231"},   {"LTR", "LTR", '$', "50a17ae8"},
        {"", nullptr, 's', "1b0ecf0b"},
    };
    for (const Case& c : cases) {
        // Eight lowercase hex digits and the terminating zero.
        char key[9];
        FormatTranslationKey(TranslationKey(c.text, c.context, c.prefix), key);
        EXPECT_STREQ(key, c.key) << c.text;
    }
}

TEST(Translate, LooksUpEntries) {
    // Mixes both kinds of line end with a comment and an empty line, and leaves the last entry
    // without a line end; the entries around them must still be found.
    const std::string table = kMarker +
                              "\r\n"
                              "; a comment line\r\n"
                              "\r\n"
                              "664abaa4=\"Fehler\"\r\n"
                              "077e53df=\"Instal\\\"lieren\"\n"
                              "50a17ae8=\"RTL\"\n"
                              "3478d231=\"150*120\"";
    // An entry runs to the form feed that replaced its line break, and its text is then cut at the
    // last quote. For "Fehler" in quotes the cut also drops the form feed behind the quote. When
    // the line breaks after Feh, no closing quote is left on that line, nothing is cut and the
    // form feed stays in the result. Unknown escapes such as \q keep their backslash.
    struct Case {
        const char* name;
        std::string table;
        const char* text;
        const char* context;
        char prefix;
        // Equals `text` where the lookup must find nothing.
        std::string expected;
    } cases[] = {
        {"message", table, "Error", nullptr, 's', "Fehler"},
        {"escaped quote inside", table, "Install", "STARTDLG", '$', "Instal\"lieren"},
        {"last entry without line end", table, "", "STARTDLG", '$', "150*120"},
        {"no entry keeps the text", table, "Cancel", "STARTDLG", '$', "Cancel"},
        {"context is part of the key", table, "Install", "LICENSEDLG", '$', "Install"},
        {"prefix is part of the key", table, "Error", nullptr, '$', "Error"},
        {"uppercase key never matches", kMarker + "\n664ABAA4=\"Fehler\"\n", "Error", nullptr, 's',
         "Error"},
        {"key must start the line", kMarker + "\n 664abaa4=\"Fehler\"\n", "Error", nullptr, 's',
         "Error"},
        {"no equals sign and quote", kMarker + "\n664abaa4 \"Fehler\"\n", "Error", nullptr, 's',
         "Error"},
        {"escaped line break gives two lines", kMarker + "\n664abaa4=\"Feh\\nler\"\n", "Error",
         nullptr, 's', "Feh\nler"},
        {"real line break ends the entry", kMarker + "\n664abaa4=\"Feh\nler\"\n", "Error", nullptr,
         's', "Feh\f"},
        {"escapes", kMarker + "\n664abaa4=\"a\\tb\\rc\\\\d\\qe\"\n", "Error", nullptr, 's',
         "a\tb\rc\\d\\qe"},
        {"only the last quote ends the text", kMarker + "\n664abaa4=\"say \"hi\" now\"\n", "Error",
         nullptr, 's', "say \"hi\" now"},
        {"no closing quote keeps the line and its form feed",
         kMarker + "\n664abaa4=\"Fehler\n077e53df=\"x\"\n", "Error", nullptr, 's', "Fehler\f"},
        {"zero byte ends the table", kMarker + "\n" + std::string(1, '\0') + "664abaa4=\"F\"\n",
         "Error", nullptr, 's', "Error"},
        {"first matching entry wins", kMarker + "\n664abaa4=\"A\"\n664abaa4=\"B\"\n", "Error",
         nullptr, 's', "A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranslateWith(c.table, c.text, c.context, c.prefix), c.expected) << c.name;
}

TEST(Translate, CutsToTheCallersBuffer) {
    std::string longText(2000, 'x');
    const std::string table = kMarker + "\n664abaa4=\"" + longText + "\"\n";
    // The result has size - 1 letters because the last byte of the buffer is needed for the
    // terminator.
    for (size_t size : {kMessageTextBuffer, kScaleTextBuffer, kDialogTextBuffer})
        EXPECT_EQ(TranslateWith(table, "Error", nullptr, 's', size), std::string(size - 1, 'x'));
    // The last entry of a table without a line end is taken up to 255 bytes; with its
    // closing quote cut off it keeps them all.
    const std::string open = kMarker + "\n664abaa4=\"" + longText + "\"";
    EXPECT_EQ(TranslateWith(open, "Error", nullptr, 's'), std::string(255, 'x'));
    // The untranslated text is cut the same way, also in place.
    char buffer[8] = "Error";
    TableHolder none;
    // Source and destination are the same array. The limit is the 4 passed in, not the 8 bytes the
    // array has, so three letters and the zero remain.
    Translate(none.table, buffer, 4, buffer, nullptr, 's');
    EXPECT_STREQ(buffer, "Err");
    char small[4];
    Translate(none.table, small, sizeof(small), "Cancel", nullptr, 's');
    EXPECT_STREQ(small, "Can");
}

TEST(ParseMessageTable, TurnsLineBreaksIntoFormFeeds) {
    // Nine bytes follow the marker and eight remain: \r, \n and the later \n each become one form
    // feed, while the two characters of the escape \n shrink to one real line break. The lone
    // backslash at the end has no partner and is kept.
    const std::string raw = kMarker + "\r\na\\nb\nc\\";
    TableHolder holder;
    ASSERT_TRUE(ParseMessageTable(holder.table, raw.data(), raw.size()));
    EXPECT_EQ(std::string(holder.table.text), kMarker + "\f\fa\nb\fc\\");
    EXPECT_EQ(holder.table.size, kMarker.size() + 8);
    // At most 65536 bytes are taken.
    std::string big = kMarker + std::string(70000, 'y');
    // The 14 bytes of the marker and 70000 letters make 70014, of which the last 4478 are dropped.
    ASSERT_TRUE(ParseMessageTable(holder.table, big.data(), big.size()));
    EXPECT_EQ(holder.table.size, 65536u);
}

TEST(LoadMessageTable, SearchesTheProgramFileBeforeTheArchive) {
    // The length is passed because the last byte is zero; built from the literal alone, the string
    // would lose it.
    const std::string signature("Zub!\x1a\x07\x00", 7);
    const std::string entry = "\n664abaa4=\"Fehler\"\n";
    // The zero byte ends the table, so the signature and archive bytes behind it are not taken for
    // entries.
    auto withTableAt = [&](size_t offset) {
        return std::string(offset, 'P') + kMarker + entry + std::string(1, '\0') + signature +
               std::string(100, 'A');
    };
    // The offsets follow a search in blocks of 8192 bytes that advance by 8176, so neighbours
    // share 16 bytes, more than the 14 of the marker. A marker at 8186 has six bytes in the first
    // block but lies whole in the second, at position 10. Block 63 starts at 515088 and ends at
    // 523280, so a table at 515188 is found and one at 523364 is not.
    struct Case {
        const char* name;
        std::string file;
        const char* expected;
    } cases[] = {
        {"table right after the program", withTableAt(5000), "Fehler"},
        {"table at the start", withTableAt(0), "Fehler"},
        {"marker across the first block boundary", withTableAt(8192 - 6), "Fehler"},
        {"marker across a later block boundary", withTableAt(3 * 8176 + 8192 - 6), "Fehler"},
        {"table in the last block searched", withTableAt(63 * 8176 + 100), "Fehler"},
        {"table beyond the 64 blocks", withTableAt(64 * 8176 + 100), "Error"},
        {"table after the archive signature",
         std::string(3000, 'P') + signature + std::string(100, 'A') + kMarker + entry, "Error"},
        {"marker with its third star missing", std::string(100, 'P') + "**messages***" + entry,
         "Error"},
        {"no table", std::string(20000, 'P'), "Error"},
        {"file shorter than 16 bytes", kMarker, "Error"},
        {"marker in the last 16 bytes of the file", std::string(100, 'P') + kMarker.substr(0, 13),
         "Error"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorCaptionIn(c.file), c.expected) << c.name;
}

TEST(LoadMessageTable, MissingFileMeansNoTable) {
    TableHolder holder;
    LoadMessageTable(holder.table, "/nonexistent/folder/setup.exe");
    EXPECT_EQ(holder.table.text, nullptr);
    EXPECT_FALSE(holder.table.rightToLeft);
}

TEST(DecideTextDirection, FollowsTheDirectionEntry) {
    // The key is that of text "LTR" in context "LTR" with prefix '$'. The value must be exactly
    // "RTL"; lowercase, another value or no entry leaves the direction left to right.
    struct Case {
        std::string table;
        bool rightToLeft;
    } cases[] = {
        {kMarker + "\n50a17ae8=\"RTL\"\n", true},
        {kMarker + "\n50a17ae8=\"rtl\"\n", false},
        {kMarker + "\n50a17ae8=\"LTR\"\n", false},
        {kMarker + "\n", false},
    };
    for (const Case& c : cases) {
        TableHolder holder;
        ASSERT_TRUE(ParseMessageTable(holder.table, c.table.data(), c.table.size()));
        DecideTextDirection(holder.table);
        EXPECT_EQ(holder.table.rightToLeft, c.rightToLeft) << c.table;
    }
}

TEST(GetMessageText, KeepsATranslationToTheRoomOfItsText) {
    // Every text translated to 255 characters: the replace prompt's two texts, which share
    // a line with a size or a date, keep their limit; the others all of it.
    auto key = [](const char* english) {
        char out[9];
        FormatTranslationKey(TranslationKey(english, nullptr, 's'), out);
        return std::string(out);
    };
    const std::string translated(255, 'M');
    std::string table = kMarker + "\n";
    for (const char* english : {"bytes", "modified on", "Error"})
        table += key(english) + "=\"" + translated + "\"\n";
    ASSERT_TRUE(ParseMessageTable(RunMessageTable(), table.data(), table.size()));
    EXPECT_EQ(GetMessageText(MsgBytes), std::string(kReplaceLabelLimit, 'M'));
    EXPECT_EQ(GetMessageText(MsgModifiedOn), std::string(kReplaceLabelLimit, 'M'));
    EXPECT_EQ(MessageTextLimit(MsgBytes), kReplaceLabelLimit);
    EXPECT_EQ(GetMessageText(MsgError), translated);
    EXPECT_EQ(MessageTextLimit(MsgError), kMessageTextBuffer - 1);
    ReleaseMessageTable(RunMessageTable());
    EXPECT_STREQ(GetMessageText(MsgBytes), "bytes");
}
