#include "translation_kit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run/message_table.h"

using namespace zubmake;

namespace {

// Splits at line feeds only, so a carriage return would stay at the end of its line. Joined ends
// each line with a line feed, the last one included.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// Owns the parsed table and releases it at the end of its scope. The text passed in may be a
// temporary, as in the first test, so lookups must not depend on it after parsing.
struct LoadedTable {
    explicit LoadedTable(const std::string& text) {
        // EXPECT and not ASSERT, because the latter returns from the function and cannot be used
        // in a constructor.
        EXPECT_TRUE(ParseMessageTable(table, text.data(), text.size()));
    }
    ~LoadedTable() { ReleaseMessageTable(table); }
    // The context and the prefix go into the lookup with the English text, as the same words may
    // occur in several places.
    std::string Lookup(const KnownText& text) {
        char out[kDialogTextBuffer];
        Translate(table, out, sizeof(out), text.english.c_str(), text.context, text.prefix);
        return out;
    }
    MessageTable table;
};

}  // namespace

TEST(TranslationKit, TemplateEntriesAreFoundByTheInstaller) {
    // Every entry of the template, its text marked and its optional entries switched on, is
    // the one the installer's lookup finds for that text.
    std::vector<std::string> lines = Lines(MessagesTemplate());
    ASSERT_EQ(lines[0], "***messages***");
    int entries = 0;
    for (std::string& line : lines) {
        // An entry is eight lowercase hex digits and a quoted text. A semicolon in front marks one
        // that is switched off; other notes do not match and stay as they are.
        if (std::regex_match(line, std::regex(";?[0-9a-f]{8}=\".*\""))) {
            // The semicolon has to go first, or the mark would land one place too early. Position
            // 10 is just behind eight digits, the equals sign and the quote: 12345678="x" becomes
            // 12345678="T:x". The mark tells a text found in the table from plain English.
            if (line[0] == ';') line.erase(0, 1);
            line.insert(10, "T:");
            ++entries;
        }
    }
    std::vector<KnownText> texts = KnownTexts();
    // Equal counts rule out template entries that belong to no known text, which the loop below
    // could not notice.
    EXPECT_EQ(entries, static_cast<int>(texts.size()));
    LoadedTable loaded(Joined(lines));
    for (const KnownText& text : texts) {
        // Optional entries hold a setting and not a text to translate: a size where the English is
        // empty, a direction otherwise.
        std::string expected =
            text.optional ? (text.english.empty() ? "T:100*100" : "T:LTR") : "T:" + text.english;
        EXPECT_EQ(loaded.Lookup(text), expected) << text.origin << " " << text.english;
    }
    // Some texts of every kind are there: with escapes, quotes, of the terminal.
    std::set<std::string> english;
    for (const KnownText& text : texts) english.insert(text.english);
    for (const char* sample :
         {"Error", "Install",
          "Errors encountered while performing the operation\nLook at the "
          "information window for more details",
          "Insert a disk with this volume and press \"OK\" to try again or press \"Cancel\" to "
          "break extraction",
          "Press Enter to install."})
        EXPECT_EQ(english.count(sample), 1u) << sample;
    // The template as written and with every entry filled in has no faults.
    EXPECT_TRUE(CheckMessageTable(MessagesTemplate()).empty());
    // The marked sizes and direction are no sizes and directions any more.
    int optional = 0;
    for (const KnownText& text : texts) optional += text.optional;
    // "T:100*100" is not a size and "T:LTR" not a direction, so each optional entry gives one
    // fault, while the marked texts still give none.
    EXPECT_EQ(CheckMessageTable(Joined(lines)).size(), static_cast<size_t>(optional));
}

TEST(TranslationKit, CheckNamesEachFault) {
    const std::string head = "***messages***\n";
    auto messageKey = [](const char* english) {
        char key[9];
        FormatTranslationKey(TranslationKey(english, nullptr, 's'), key);
        return std::string(key);
    };
    struct Case {
        std::string body;
        int line;
        std::string says;
    } cases[] = {
        {"664abaa4=\"Fehler\"\n12345678=\"x\"\n", 3, "belongs to no text"},
        {"664ABAA4=\"Fehler\"\n", 2, "uppercase"},
        {"664abaa4=\"Fehler\n", 2, "no closing double quote"},
        {"664abaa4 = \"Fehler\"\n", 2, "not an entry"},
        {"Error=\"Fehler\"\n", 2, "not an entry"},
        {"\n\n664abaa4=\"Fehler\"x\n", 4, "after the closing"},
        {"664abaa4=\"" + std::string(256, 'x') + "\"\n", 2, "only 255"},
        // The replace prompt keeps less of the texts it sets beside a size or a date.
        {"\n" + messageKey("bytes") + "=\"" + std::string(64, 'x') + "\"\n", 3,
         "the text of message 128 (\"bytes\") has 64 characters; the replace prompt, beside "
         "the size or the date, shows only 63 of them"},
        {messageKey("modified on") + "=\"" + std::string(255, 'x') + "\"\n", 2,
         "message 129 (\"modified on\") has 255 characters; the replace prompt"},
        // Without a line end after it, the last entry is read to 255 bytes.
        {"077e53df=\"" + std::string(300, 'x') + "\"", 2, "no line end"},
        {"077e53df=\"a\"b" + std::string(253, 'x') + "\"", 2, "no line end"},
        // "CRC failed in %s" must keep its %s.
        {"2669d7b6=\"CRC-Fehler\"\n", 2, "placeholders"},
        {"3478d231=\"150x120\"\n", 2, "WIDTH*HEIGHT"},
        {"50a17ae8=\"rtl\"\n", 2, "\"RTL\" or \"LTR\""},
        {"664abaa4=\"A\"\n664abaa4=\"B\"\n", 3, "line 2 already"},
        {"; fine\n664abaa4=\"F\"\n" + std::string(70000, ';') + "\n", 0, "only the first 65536"},
        {std::string("664abaa4=\"F\"\n\0", 14), 0, "zero byte"},
    };
    for (const Case& c : cases) {
        std::vector<TableFault> faults = CheckMessageTable(head + c.body);
        ASSERT_EQ(faults.size(), 1u) << c.says;
        EXPECT_EQ(faults[0].line, c.line) << c.says;
        EXPECT_NE(faults[0].what.find(c.says), std::string::npos) << faults[0].what;
    }
    EXPECT_EQ(CheckMessageTable("664abaa4=\"F\"\n")[0].what,
              "the table must begin with ***messages**");
    // Texts at their limits are fine, the last entry too when the installer reads it whole.
    EXPECT_TRUE(CheckMessageTable(head + messageKey("bytes") + "=\"" + std::string(63, 'x') +
                                  "\"\n664abaa4=\"" + std::string(255, 'x') + "\"\n077e53df=\"" +
                                  std::string(255, 'x') + "\"")
                    .empty());
    // CR LF line ends count as one line end; notes and blank lines are fine.
    EXPECT_TRUE(
        CheckMessageTable(head + "\r\n; note\r\n  \r\n664abaa4=\"F\\\"x\\\"\"\r\n").empty());
}

#ifndef _WIN32
TEST(TranslationKit, KnowsEveryTextOfTheDialogTemplates) {
    // The texts of the six dialogs as the resource script has them, dialog by dialog.
    std::ifstream rc(ZUB_SOURCE_DIR "/src/resources/zubsfx.rc");
    ASSERT_TRUE(rc.good());
    std::map<std::string, std::set<std::string>> inResources;
    std::string dialog;
    std::regex header("^(\\w+) DIALOGEX .*");
    std::regex text(
        "^\\s*(CAPTION|LTEXT|CTEXT|RTEXT|PUSHBUTTON|DEFPUSHBUTTON|GROUPBOX|CONTROL)"
        "\\s+\"((?:[^\"]|\"\")*)\".*");
    std::smatch match;
    for (std::string line; std::getline(rc, line);) {
        if (std::regex_match(line, match, header)) dialog = match[1];
        if (line == "END") dialog.clear();
        if (!dialog.empty() && std::regex_match(line, match, text) && match[2].length() > 0)
            inResources[dialog].insert(
                std::regex_replace(match[2].str(), std::regex("\"\""), "\""));
    }
    std::map<std::string, std::set<std::string>> known;
    for (const KnownText& t : KnownTexts())
        if (t.prefix == '$' && !t.optional && std::string(t.context) != "CONSOLE")
            known[t.context].insert(t.english);
    EXPECT_EQ(inResources.size(), 6u);
    EXPECT_EQ(known, inResources);
}
#endif
