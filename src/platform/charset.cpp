// The portable half of the character-set routines; the code-page dependent half lives in
// win32/ and posix/.
#include "platform/charset.h"

#include "platform/strings.h"

namespace {
// Indexed by the byte's value, 0 to 255, so lookups cast to unsigned char first; a negative char
// would index before the table.
bool gLeadBytes[256];
bool gMultiByte = false;
char gOemShared[kPathBuffer];
}  // namespace

void SetDbcsTable(const bool* leadBytes256) {
    gMultiByte = leadBytes256 != nullptr;
    // Null clears the entries as well, so no lead byte of an earlier table stays behind.
    for (int i = 0; i < 256; ++i) gLeadBytes[i] = leadBytes256 ? leadBytes256[i] : false;
}

bool IsMultiByteCodePage() {
    return gMultiByte;
}
bool IsDbcsLeadByte(unsigned char c) {
    return gMultiByte && gLeadBytes[c];
}

// A lead byte right before the terminator counts as one character, so a cut string is never
// stepped over its end. With 0x83 marked as a lead byte, 83 5C moves two bytes and the 5C is not
// taken for a backslash. p must not be at the terminator.
const char* DbcsNext(const char* p) {
    if (gMultiByte && gLeadBytes[static_cast<unsigned char>(*p)] && p[1] != 0) return p + 2;
    return p + 1;
}

const char* DbcsFindChar(const char* s, char c) {
    if (!gMultiByte) return FindChar(s, c);
    for (; *s; s = DbcsNext(s))
        if (*s == c) return s;
    return nullptr;
}

const char* DbcsFindLastChar(const char* s, char c) {
    if (!gMultiByte) return FindLastChar(s, c);
    const char* found = nullptr;
    for (; *s; s = DbcsNext(s))
        if (*s == c) found = s;
    return found;
}

// dest needs room for 2 * maxUnits bytes; 0x20AC becomes AC 20. A source with no zero within
// maxUnits units leaves the result unterminated.
void Utf16ToLeBytes(const WChar* src, uint8_t* dest, size_t maxUnits) {
    for (size_t i = 0; i < maxUnits; ++i) {
        dest[2 * i] = static_cast<uint8_t>(src[i] & 0xFF);
        dest[2 * i + 1] = static_cast<uint8_t>(src[i] >> 8);
        if (src[i] == 0) break;
    }
}

// Without a zero unit in the first maxUnits, dest gets no terminator, so a caller such as
// RestoreStream writes its own.
void LeBytesToUtf16(const uint8_t* src, WChar* dest, size_t maxUnits) {
    for (size_t i = 0; i < maxUnits; ++i) {
        dest[i] = static_cast<WChar>(src[2 * i] | (src[2 * i + 1] << 8));
        if (dest[i] == 0) break;
    }
}

void Utf8ToWide(const char* src, WChar* dest, int capacity) {
    if (capacity <= 0) return;
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    // One unit is held back for the terminator.
    int room = capacity - 1;
    WChar* out = dest;
    while (*s != 0) {
        uint32_t lead = *s;
        uint32_t value;
        int extra;
        if (lead < 0x80) {
            value = lead;
            extra = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            value = lead & 0x1F;
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            value = lead & 0x0F;
            extra = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            value = lead & 0x07;
            extra = 3;
        } else {
            break;
        }
        bool complete = true;
        // A terminator is not a continuation byte, so this never reads past it.
        for (int i = 1; i <= extra; ++i) {
            if ((s[i] & 0xC0) != 0x80) {
                complete = false;
                break;
            }
            value = (value << 6) | (s[i] & 0x3F);
        }
        if (!complete) break;
        if (--room < 0) break;
        // Above 0xFFFF a surrogate pair is needed, so a second unit is taken from the room; if it
        // is not there, the character is dropped whole. For 0x1F600 the units are D83D and DE00.
        if (value > 0xFFFF) {
            if (--room < 0 || value > 0x10FFFF) break;
            *out++ = static_cast<WChar>(0xD800 + ((value - 0x10000) >> 10));
            *out++ = static_cast<WChar>(0xDC00 + (value & 0x3FF));
        } else {
            *out++ = static_cast<WChar>(value);
        }
        s += extra + 1;
    }
    *out = 0;
}

// The source is copied before the shared buffer is written, so src may be the result of an earlier
// call.
const char* OemToAnsiShared(const char* src) {
    char cut[kPathBuffer];
    CopyTruncated(cut, src, sizeof(cut));
    OemToAnsi(cut, gOemShared);
    gOemShared[kPathBuffer - 1] = 0;
    return gOemShared;
}

// Control characters fail, 127 passes, and an empty name counts as plain.
bool IsPlainAscii(const char* name) {
    for (; *name; ++name) {
        auto c = static_cast<unsigned char>(*name);
        if (c < 32 || c > 127) return false;
    }
    return true;
}

bool IsPlainAscii(const WChar* name) {
    for (; *name; ++name)
        if (*name < 32 || *name > 127) return false;
    return true;
}
