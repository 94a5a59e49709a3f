// The single-byte Windows code pages a Windows installer's message table is converted to.
#include "code_page.h"

#include <gtest/gtest.h>

#include "errors.h"
#include "translation_kit.h"

using namespace zubmake;

TEST(CodePageTest, CharactersMapToTheirBytesOrToNone) {
    struct Case {
        unsigned codePage;
        char32_t c;
        int byte;  // -1: the code page has no such character
    } cases[] = {
        {1252, U'A', 'A'},       {1252, U'\u00FC', 0xFC},   {1252, U'\u20AC', 0x80},
        {1252, U'\u00DF', 0xDF}, {1252, U'\u0416', -1},     {1252, U'\u0151', -1},
        {1250, U'\u0151', 0xF5}, {1250, U'\u0160', 0x8A},   {1251, U'\u0416', 0xC6},
        {1251, U'\u0451', 0xB8}, {1251, U'\u00FC', -1},     {1253, U'\u03A9', 0xD9},
        {1254, U'\u015F', 0xFE}, {1255, U'\u05D0', 0xE0},   {1256, U'\u0639', 0xDA},
        {1257, U'\u0105', 0xE0}, {1252, U'\U0001F600', -1},
    };
    for (const auto& c : cases) {
        uint8_t byte = 0;
        bool found = ToCodePage(c.c, c.codePage, byte);
        EXPECT_EQ(found, c.byte >= 0) << c.codePage << " U+" << std::hex << uint32_t(c.c);
        if (found) {
            EXPECT_EQ(byte, c.byte) << c.codePage << " U+" << std::hex << uint32_t(c.c);
        }
    }
    EXPECT_TRUE(KnownCodePage(1257));
    EXPECT_FALSE(KnownCodePage(437));
    EXPECT_FALSE(KnownCodePage(65001));
}

TEST(CodePageTest, TablesAreConvertedOrTheirMissingCharactersNamed) {
    // 664abaa4 is message 126, "Error"; 077e53df the Install button of STARTDLG.
    const std::string german = "***messages***\n; Übersetzung\n664abaa4=\"Fehler: Größe\"\n";
    EXPECT_EQ(TableInCodePage(german, 1252, "t"),
              "***messages***\n; \xDC"
              "bersetzung\n664abaa4=\"Fehler: Gr\xF6\xDF"
              "e\"\n");
    // Plain ASCII, and a table already in a code page (no UTF-8), stay as they are.
    const std::string ascii = "***messages***\r\n664abaa4=\"Fehler\"\r\n";
    EXPECT_EQ(TableInCodePage(ascii, 1252, "t"), ascii);
    const std::string converted =
        "***messages***\n664abaa4=\"Gr\xF6\xDF"
        "e\"\n";
    EXPECT_EQ(TableInCodePage(converted, 1251, "t"), converted);
    // Notes lose what the code page lacks; texts refuse it, each named once per line.
    const std::string russian =
        "***messages***\n; Перевод\n664abaa4=\"Ошибка Ошибка\"\n077e53df=\"Установить\"\n";
    EXPECT_EQ(TableInCodePage(russian, 1251, "t").substr(15, 10),
              "; \xCF\xE5\xF0\xE5\xE2\xEE\xE4\n");
    try {
        TableInCodePage(russian, 1252, "t.txt");
        ADD_FAILURE() << "no error";
    } catch (const ToolError& error) {
        std::string what = error.what();
        EXPECT_NE(what.find("code page 1252 lacks"), std::string::npos) << what;
        EXPECT_NE(what.find("t.txt:3: message 126 (\"Error\"): О ш и б к а\n"), std::string::npos)
            << what;
        EXPECT_NE(what.find("t.txt:4: \"Install\" of STARTDLG: У с т а н о в и ь"),
                  std::string::npos)
            << what;
        EXPECT_EQ(what.find(":2:"), std::string::npos) << what;
    }
}
