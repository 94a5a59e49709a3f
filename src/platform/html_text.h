// Texts of the script and the built-in instructions are HTML or plain text with line
// breaks. These conversions serve the page view, its plain-text fallback and the terminal.
#pragma once

#include <cstddef>

// True when a "</" is closed by a ">" within 19 characters of its "<": a closing tag of at
// most 17 characters marks the text as HTML.
bool IsHtmlText(const char* text);

// The room a buffer needs for PlainToHtml or a page built around a text of `length` bytes.
inline size_t HtmlRoom(size_t length) {
    return 6 * length + 256;
}

// Rewrites a plain text in place as HTML: blank lines as "<br>", runs of spaces kept. The
// buffer holds HtmlRoom(its length) bytes. Leaves it unchanged when no memory can be had.
void PlainToHtml(char* buffer);

// A new plain text (Release it), or null when memory is short: tags dropped, "</p>" and
// "<br>" as line breaks, entities dropped, line breaks and runs of spaces of HTML as one
// space, style elements left out.
char* HtmlToPlain(const char* text);

// What a plain text control shows of a text: a plain text first made HTML, then the HTML
// made plain, so both kinds read alike. Null when memory is short.
char* TextForPlainControl(const char* text);
