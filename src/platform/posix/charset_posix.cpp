// Narrow texts are UTF-8 here, and the OEM form is the same as the ANSI form.
#include <stdio.h>

#include "platform/charset.h"
#include "platform/strings.h"

namespace {

// Decodes one UTF-8 character; invalid bytes come out as U+FFFD one at a time.
uint32_t DecodeUtf8(const unsigned char*& s) {
    uint32_t lead = *s;
    int extra;
    uint32_t value;
    if (lead < 0x80) {
        ++s;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
    } else {
        ++s;
        return 0xFFFD;
    }
    for (int i = 1; i <= extra; ++i) {
        // The terminating zero fails this test too, so a sequence cut off at the end of the text
        // never reads past it. Only the lead byte is skipped, and the next call starts at the byte
        // after it.
        if ((s[i] & 0xC0) != 0x80) {
            ++s;
            return 0xFFFD;
        }
        value = (value << 6) | (s[i] & 0x3F);
    }
    s += extra + 1;
    return value > 0x10FFFF ? 0xFFFD : value;
}

// Simple case folding for the scripts installer texts commonly use.
uint32_t FoldCase(uint32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    // U+00D7 is the multiplication sign amid the Latin-1 capitals and has no lower case. The other
    // two ranges are Greek and Cyrillic capitals, also 32 below their small letters.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB) ||
        (c >= 0x410 && c <= 0x42F))
        return c + 32;
    // These Cyrillic capitals sit 80 below their small letters: U+0401 becomes U+0451.
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
        c != 0x178 && c != 0x17F) {
        // Latin Extended-A pairs: even upper / odd lower, shifted by one in two ranges.
        bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        // U+0100 is even and becomes U+0101, while in the shifted ranges U+0139 is odd and becomes
        // U+013A.
        if (shifted ? (c % 2 == 1) : (c % 2 == 0)) return c + 1;
    }
    return c;
}

// Compares at most n bytes of each string.
int CompareFolded(const char* a, const char* b, size_t n) {
    const auto* startA = reinterpret_cast<const unsigned char*>(a);
    const auto* startB = reinterpret_cast<const unsigned char*>(b);
    const auto* pa = startA;
    const auto* pb = startB;
    for (;;) {
        bool doneA = static_cast<size_t>(pa - startA) >= n || *pa == 0;
        bool doneB = static_cast<size_t>(pb - startB) >= n || *pb == 0;
        // Zero means equal and 1 different; the result gives no order. A string that ends before
        // the other makes them different.
        if (doneA || doneB) return doneA && doneB ? 0 : 1;
        if (FoldCase(DecodeUtf8(pa)) != FoldCase(DecodeUtf8(pb))) return 1;
    }
}

}  // namespace

void BuildDbcsTable() {
    // UTF-8 is no double-byte code page, so there is no lead-byte table to build.
    SetDbcsTable(nullptr);
}

// capacity counts WChar units with the terminating zero. Text that does not fit is cut at a whole
// character, terminated and reported as false; a capacity of zero or less leaves dest untouched.
bool AnsiToWide(const char* src, WChar* dest, int capacity) {
    if (capacity <= 0) return false;
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    int used = 0;
    while (*s) {
        uint32_t c = DecodeUtf8(s);
        int need = c > 0xFFFF ? 2 : 1;
        if (used + need > capacity - 1) {
            dest[used] = 0;
            return false;
        }
        if (c > 0xFFFF) {
            // The low ten bits are the same with or without the 0x10000 taken off, so only the
            // high half subtracts it: U+1F600 becomes D83D DE00.
            dest[used++] = static_cast<WChar>(0xD800 + ((c - 0x10000) >> 10));
            dest[used++] = static_cast<WChar>(0xDC00 + (c & 0x3FF));
        } else {
            dest[used++] = static_cast<WChar>(c);
        }
    }
    dest[used] = 0;
    return true;
}

bool WideToAnsi(const WChar* src, char* dest, int capacity) {
    if (capacity <= 0) return false;
    int used = 0;
    for (; *src; ++src) {
        uint32_t c = *src;
        // src[1] can be read because *src is not zero: at worst it is the terminator, which fails
        // the range test.
        if (c >= 0xD800 && c <= 0xDBFF && src[1] >= 0xDC00 && src[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (src[1] - 0xDC00);
            ++src;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Half a surrogate pair has no valid UTF-8 form.
            c = '?';
        }
        char bytes[4];
        int n;
        if (c < 0x80) {
            bytes[0] = static_cast<char>(c);
            n = 1;
        } else if (c < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | (c >> 6));
            bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            bytes[0] = static_cast<char>(0xE0 | (c >> 12));
            bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
            n = 3;
        } else {
            bytes[0] = static_cast<char>(0xF0 | (c >> 18));
            bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
            n = 4;
        }
        // A character that does not fit whole is left out, never split.
        if (used + n > capacity - 1) {
            dest[used] = 0;
            return false;
        }
        for (int i = 0; i < n; ++i) dest[used++] = bytes[i];
    }
    dest[used] = 0;
    return true;
}

char OemUpperChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Narrow text is UTF-8 here: only single-byte characters have a case of their own.
char AnsiUpperChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

void OemToAnsi(const char* src, char* dest) {
    // Both forms are the same bytes, so a conversion in place has nothing to do.
    if (dest != src) CopyString(dest, src);
}

void AnsiToOem(const char* src, char* dest) {
    if (dest != src) CopyString(dest, src);
}

int EqualIgnoreCase(const char* a, const char* b) {
    return CompareFolded(a, b, SIZE_MAX);
}
int EqualIgnoreCaseN(const char* a, const char* b, size_t n) {
    return CompareFolded(a, b, n);
}

int FormatTextTruncatedV(char* dest, size_t size, const char* format, va_list args) {
    if (size == 0) return 0;
    // Held to what the Windows formatter can give, so that both builds cut alike.
    if (size > static_cast<size_t>(kPathBuffer)) size = kPathBuffer;
    int n = vsnprintf(dest, size, format, args);
    if (n < 0) {
        dest[0] = 0;
        return 0;
    }
    return static_cast<size_t>(n) >= size ? static_cast<int>(size - 1) : n;
}
