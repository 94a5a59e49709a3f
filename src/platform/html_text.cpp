/*
 * Converts texts between plain form and simple HTML. IsHtmlText decides which kind a text is, and
 * PlainToHtml puts a style element in front whose "</style>" makes that test true for its result,
 * so HtmlToPlain then applies the HTML rules for white space. TextForPlainControl chains the three
 * on a copy of its own. Output goes to a new buffer sized beforehand for the worst case, which is
 * why the loops write without checking for room.
 */
#include "platform/html_text.h"

#include "platform/strings.h"
#include "platform/system.h"

namespace {

constexpr char kStyleHeader[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

// Only `text` is folded, and only its ASCII letters, so `prefix` must be lowercase already.
bool StartsWithIgnoreCase(const char* text, const char* prefix) {
    for (; *prefix != 0; ++text, ++prefix) {
        char a = *text;
        char b = *prefix;
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;  // also at the end of the text
    }
    return true;
}

// The first place where `what` (lowercase) starts, ignoring case; null when it never does.
const char* FindIgnoreCase(const char* text, const char* what) {
    for (; *text != 0; ++text)
        if (StartsWithIgnoreCase(text, what)) return text;
    return nullptr;
}

bool IsLineBreak(const char* p) {
    return p[0] == '\r' && p[1] == '\n';
}

}  // namespace

bool IsHtmlText(const char* text) {
    for (const char* p = text; *p != 0; ++p) {
        if (p[0] != '<' || p[1] != '/') continue;
        for (int offset = 2; offset <= 19 && p[offset] != 0; ++offset)
            if (p[offset] == '>') return true;
    }
    return false;
}

void PlainToHtml(char* buffer) {
    size_t length = StrLen(buffer);
    // A byte grows to at most six, as "&nbsp;", and the fixed 256 bytes take the style header and
    // the terminator.
    auto* out = static_cast<char*>(Allocate(HtmlRoom(length)));
    if (out == nullptr) return;
    CopyString(out, kStyleHeader);
    char* w = out + StrLen(out);
    const char* p = buffer;
    while (*p != 0) {
        if (IsLineBreak(p) && IsLineBreak(p + 2)) {
            // n line breaks in a row give n - 1 "<br>"; the last one is white space.
            while (IsLineBreak(p) && IsLineBreak(p + 2)) {
                CopyString(w, "<br>");
                w += 4;
                p += 2;
            }
            p += 2;
            continue;
        }
        // The first space of a run stays plain and the later ones become "&nbsp;": three spaces
        // give one space and two entities. The test looks back in the source, since the output may
        // already end in an entity.
        if (*p == ' ' && p > buffer && p[-1] == ' ') {
            CopyString(w, "&nbsp;");
            w += 6;
        } else {
            *w++ = *p;
        }
        ++p;
    }
    *w = 0;
    CopyString(buffer, out);
    Release(out);
}

char* HtmlToPlain(const char* text) {
    size_t length = StrLen(text);
    // The output never outgrows the text: "</p>" turns four bytes into four and "<br>" four into
    // two. One extra byte holds the terminator.
    auto* out = static_cast<char*>(Allocate(length + 1));
    if (out == nullptr) return nullptr;
    bool html = IsHtmlText(text);
    size_t n = 0;
    const char* p = text;
    auto endsInSpace = [&] { return n > 0 && out[n - 1] == ' '; };
    for (;;) {
        while (*p != 0 && *p != '<') {
            char c = *p;
            if (html && (c == '\r' || c == '\n')) {
                // "\r\n" gives one space: the "\n" finds the space its "\r" left.
                if (!endsInSpace()) out[n++] = ' ';
                ++p;
                continue;
            }
            if (html && c == '&') {
                const char* end = nullptr;
                // Without a ";" in the next 20 characters the "&" is ordinary text and is copied.
                for (int i = 1; i <= 20 && p[i] != 0; ++i) {
                    if (p[i] == ';') {
                        end = p + i;
                        break;
                    }
                }
                if (end != nullptr) {
                    p = end + 1;
                    continue;
                }
            }
            if (c == ' ' && endsInSpace()) {
                ++p;
                continue;
            }
            out[n++] = c;
            ++p;
        }
        if (*p == 0) break;
        // A tag: only paragraph ends and line breaks leave a trace.
        if (StartsWithIgnoreCase(p, "</p>")) {
            CopyString(out + n, "\r\n\r\n");
            n += 4;
        } else if (StartsWithIgnoreCase(p, "<br>")) {
            CopyString(out + n, "\r\n");
            n += 2;
        }
        if (StartsWithIgnoreCase(p, "<style>")) {
            const char* end = FindIgnoreCase(p + 7, "</style>");
            // Without "</style>" the rest of the text belongs to the style element and is dropped;
            // 8 is the length of that closing tag.
            p = end != nullptr ? end + 8 : p + StrLen(p);
        } else {
            const char* end = FindChar(p, '>');
            p = end != nullptr ? end + 1 : p + StrLen(p);
        }
        out[n] = 0;
    }
    out[n] = 0;
    return out;
}

char* TextForPlainControl(const char* text) {
    auto* copy = static_cast<char*>(Allocate(HtmlRoom(StrLen(text))));
    if (copy == nullptr) return nullptr;
    CopyString(copy, text);
    if (!IsHtmlText(copy)) PlainToHtml(copy);
    char* plain = HtmlToPlain(copy);
    Release(copy);
    return plain;
}
