/*
 * Makes one pass over the HTML, copying ordinary characters and replacing tags and known entities
 * as it meets them. Both match in any letter case, and what has been written is not scanned again.
 */
#include "ui/console/plain_text.h"

#include <strings.h>

#include <cstring>

namespace {

// The lengths must agree because the tag is a slice of the page without a closing zero; comparing
// alone would let "b" pass for "br".
bool TagIs(const char* tag, size_t length, const char* name) {
    return std::strlen(name) == length && strncasecmp(tag, name, length) == 0;
}

}  // namespace

std::string HtmlToTerminalText(const char* html) {
    static const struct {
        const char* entity;
        char c;
    } kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&nbsp;", ' '}};
    std::string out;
    const char* p = html;
    while (*p != 0) {
        if (*p == '<') {
            const char* close = std::strchr(p, '>');
            if (close == nullptr) break;  // an unfinished tag ends the text
            const char* name = p + 1;
            size_t length = static_cast<size_t>(close - name);
            // "<br/>" and "<br />" as well as "<br>".
            while (length > 0 && (name[length - 1] == '/' || name[length - 1] == ' ')) --length;
            if (TagIs(name, length, "br") || TagIs(name, length, "li"))
                out += '\n';
            else if (TagIs(name, length, "p") || TagIs(name, length, "/p"))
                out += "\n\n";
            p = close + 1;
            continue;
        }
        if (*p == '&') {
            bool decoded = false;
            for (const auto& e : kEntities) {
                size_t n = std::strlen(e.entity);
                if (strncasecmp(p, e.entity, n) == 0) {
                    out += e.c;
                    // Steps over the whole entity, so "&amp;lt;" comes out as "&lt;" and is not
                    // decoded twice.
                    p += n;
                    decoded = true;
                    break;
                }
            }
            if (decoded) continue;
        }
        // An ampersand that starts no known entity also lands here and is copied.
        if (*p != '\r') out += *p;  // CR LF line ends become plain line feeds
        ++p;
    }
    return out;
}
