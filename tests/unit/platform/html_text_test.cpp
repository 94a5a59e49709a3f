/*
 * Checks how text is recognised as HTML and converted in both directions. PlainToHtml works in
 * place, in a buffer that HtmlRoom must have sized for the grown result, while HtmlToPlain and
 * TextForPlainControl return a new text that the caller has to give to Release. The helpers ToHtml
 * and Owned take care of these two duties, so the tables hold only input and expected output.
 */
#include "platform/html_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/system.h"

namespace {

// PlainToHtml puts exactly this in front of its result, even when the input is empty.
const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

std::string ToHtml(const std::string& text) {
    // The zero fill ends the input for the in-place conversion, and returning through c_str()
    // drops the room left unused.
    std::string buffer(HtmlRoom(text.size()), '\0');
    buffer.replace(0, text.size(), text);
    PlainToHtml(buffer.data());
    return buffer.c_str();
}

std::string Owned(char* text) {
    // A null result is reported but does not stop the helper, since the fatal ASSERT forms cannot
    // be used in a function that returns a value.
    EXPECT_NE(text, nullptr);
    std::string result = text ? text : "";
    Release(text);
    return result;
}

}  // namespace

TEST(IsHtmlText, NeedsAShortClosingTag) {
    // Up to 17 characters may stand between "</" and ">"; with 18 the text no longer counts as
    // HTML.
    struct Case {
        std::string text;
        bool html;
    } cases[] = {
        {"<b>bold</b>", true},
        {"</>", true},  // an empty closing tag counts
        {"</a>", true},
        {"</" + std::string(17, 'x') + ">", true},
        {"</" + std::string(18, 'x') + ">", false},
        {"<b>no closing tag", false},
        {"a < / b >", false},
        {"plain text\r\nwith lines", false},
        {"</p", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsHtmlText(c.text.c_str()), c.html) << c.text;
}

TEST(PlainToHtml, KeepsSpacesAndBlankLines) {
    // The first space of a run stays and each further one becomes "&nbsp;". A single CR LF stays
    // as it is, while a run of n pairs becomes n - 1 "<br>": three pairs give two.
    struct Case {
        std::string plain;
        std::string html;
    } cases[] = {
        {"a  b", "a &nbsp;b"},
        {"a   b", "a &nbsp;&nbsp;b"},
        {" a", " a"},
        {"a\r\n\r\n\r\nb", "a<br><br>b"},
        {"a\r\n\r\nb", "a<br>b"},
        {"a\r\nb", "a\r\nb"},
        {"a\n\nb", "a\n\nb"},  // only CR LF pairs are line breaks here
        {"a\r\n\r\n", "a<br>"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ToHtml(c.plain), kStyle + c.html) << c.plain;
    // The worst case for the room: every character a second space.
    std::string spaces(1000, ' ');
    // One space stays and 999 become the six characters of "&nbsp;", so 1000 characters grow to
    // 5995 plus the style element.
    EXPECT_EQ(ToHtml(spaces).size(), kStyle.size() + 1 + 999 * 6);
}

TEST(HtmlToPlain, DropsTagsAndEntities) {
    // The "</b>" at the end of many inputs makes them count as HTML. Without a closing tag, line
    // breaks and entities stay as written, yet tags are still cut: "a<b" gives "a". An entity may
    // have up to 19 characters between "&" and ";".
    struct Case {
        const char* name;
        std::string html;
        std::string plain;
    } cases[] = {
        {"paragraph ends and line breaks", "<p>One</p><P>Two</P>x<br>y<BR>z",
         "One\r\n\r\nTwo\r\n\r\nx\r\ny\r\nz"},
        {"line breaks of HTML are spaces", "a\r\nb</b>", "a b"},
        {"leading line break gives one space", "\r\n\r\na</b>", " a"},
        {"runs of spaces", "a   b</b>", "a b"},
        {"entities vanish", "a&amp;b&nbsp;c</b>", "abc"},
        {"ampersand without a semicolon stays", "a & b</b>", "a & b"},
        {"semicolon too far away", "&" + std::string(20, 'x') + ";</b>",
         "&" + std::string(20, 'x') + ";"},
        {"semicolon just in reach", "&" + std::string(19, 'x') + ";y</b>", "y"},
        {"style element left out", "<style>p{color:red}</STYLE>text</b>", "text"},
        {"unclosed style", "a<style>b{}", "a"},
        {"unclosed tag", "a<b", "a"},
        {"plain text keeps its line breaks", "a\r\nb", "a\r\nb"},
        {"plain text: entities stay", "a&amp;b", "a&amp;b"},
    };
    for (const Case& c : cases) EXPECT_EQ(Owned(HtmlToPlain(c.html.c_str())), c.plain) << c.name;
}

TEST(TextForPlainControl, ShowsPlainAndHtmlAlike) {
    // Plain input comes out as if it had gone through PlainToHtml and back: "a  b" becomes "a
    // &nbsp;b", the entity vanishes and "a b" is left. Dropping "&amp;" leaves two spaces side by
    // side, which also shrink to one.
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        // The "<br>" of a blank line returns as a line break.
        {"x\r\n\r\ny", "x\r\ny"},
        {"a  b", "a b"},
        {"a\r\nb", "a b"},
        {"<b>Hello</b> &amp; bye<br>", "Hello bye\r\n"},
        {"<html><style>b{}</style><p>Hi</p></html>", "Hi\r\n\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Owned(TextForPlainControl(c.text.c_str())), c.shown) << c.text;
}
