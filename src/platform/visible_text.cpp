#include "platform/visible_text.h"

VisibleText::VisibleText(const char* text, bool keepLineBreaks) {
    for (const char* p = text; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        auto next = static_cast<unsigned char>(p[1]);
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            Escape(c);
            Escape(next);
            ++p;
        } else if ((c >= 32 && c != 0x7F) || (keepLineBreaks && c == '\n')) {
            text_.Push(*p);
        } else if (keepLineBreaks && c == '\r' && next == '\n') {
            continue;
        } else {
            Escape(c);
        }
    }
    text_.Push(0);
}

void VisibleText::Escape(unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    text_.Push('\\');
    text_.Push('x');
    text_.Push(kHex[c >> 4]);
    text_.Push(kHex[c & 15]);
}
