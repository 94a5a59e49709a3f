/*
 * Takes path strings apart, tests them and rewrites them, without touching the disk. NameStart is
 * the base of most splitting: it finds where the last component begins, and the directory,
 * extension and volume number functions work from there. Narrow strings are mostly walked with
 * DbcsNext, so that the second byte of a double-byte character is not taken for a separator or a
 * dot.
 */
#include "platform/paths.h"

#include "platform/charset.h"
#include "platform/strings.h"

const char* NameStart(const char* path) {
    const char* name = nullptr;
    for (const char* p = path; *p; p = DbcsNext(p))
        if (IsSeparator(*p)) name = p + 1;
    if (name) return name;
    // Without a separator a drive prefix still ends the folder part: "C:a.txt" gives "a.txt".
    if (*path != 0 && path[1] == ':' && !IsDbcsLeadByte(static_cast<unsigned char>(*path)))
        return path + 2;
    return path;
}

const WChar* NameStartW(const WChar* path) {
    const WChar* name = nullptr;
    for (const WChar* p = path; *p; ++p)
        if (IsSeparator(*p)) name = p + 1;
    if (name) return name;
    if (*path != 0 && path[1] == ':') return path + 2;
    return path;
}

// An empty string gives its own start, so the result can be read without a check.
const char* LastCharStart(const char* s) {
    const char* last = s;
    for (const char* p = s; *p; p = DbcsNext(p)) last = p;
    return last;
}

const char* ExtensionStart(const char* name) {
    // Searching from the name on keeps a dot in a folder out: "a.b\c" has no extension and gives
    // null.
    return DbcsFindLastChar(NameStart(name), '.');
}

bool HasExtension(const char* name, const char* ext) {
    const char* dot = ExtensionStart(name);
    // EqualIgnoreCase gives 0 for equal strings; `ext` comes without its dot.
    return dot != nullptr && EqualIgnoreCase(dot + 1, ext) == 0;
}

bool HasWildcards(const char* name, const WChar* nameW) {
    // A wide name that is not empty decides alone; the narrow one is then not looked at.
    if (nameW != nullptr && *nameW != 0) return FindAnyOf(nameW, u"*?") != nullptr;
    return FindAnyOf(name, "*?") != nullptr;
}

void CopyDirectoryPart(const char* path, char* dest) {
    size_t n = static_cast<size_t>(NameStart(path) - path);
    for (size_t i = 0; i < n; ++i) dest[i] = path[i];
    dest[n] = 0;
}

void CutNameFromPath(char* path) {
    size_t at = static_cast<size_t>(NameStart(path) - path);
    // A root separator ("\" or "C:\") stays; any other separator before the name goes.
    bool keepSeparator = at <= 1 || (path[0] != 0 && path[1] == ':' && at <= 3);
    // "a\b\c.txt" has its name at 4 and becomes "a\b", while "C:\x" has it at 3 and becomes "C:\".
    // A bare name has it at 0, where stepping back would wrap around.
    if (!keepSeparator) --at;
    path[at] = 0;
}

bool IsDriveLetterPath(const char* path) {
    char up = OemUpperChar(path[0]);
    return up >= 'A' && up <= 'Z' && path[1] == ':';
}

void PathRoot(const char* path, char* dest) {
    *dest = 0;
    if (IsDriveLetterPath(path)) {
        dest[0] = path[0];
        dest[1] = ':';
        dest[2] = '\\';
        dest[3] = 0;
        return;
    }
    // A network path keeps server and share: "\\srv\share\dir" gives "\\srv\share\". With nothing
    // after the share the whole path is the root, and without a share the result stays empty.
    if (path[0] != '\\' || path[1] != '\\') return;
    const char* serverEnd = DbcsFindChar(path + 2, '\\');
    if (serverEnd == nullptr) return;
    const char* shareEnd = DbcsFindChar(serverEnd + 1, '\\');
    size_t n = shareEnd ? static_cast<size_t>(shareEnd - path) + 1 : StrLen(path);
    if (n >= kPathBuffer) n = kPathBuffer - 1;
    for (size_t i = 0; i < n; ++i) dest[i] = path[i];
    dest[n] = 0;
}

char* SlashesToBackslashes(char* src, char* dest, size_t size) {
    char* out = src;
    if (dest != nullptr) {
        // A text that does not fit with its terminator gives an empty dest, not a cut path.
        if (StrLen(src) >= size) {
            *dest = 0;
            return dest;
        }
        CopyString(dest, src);
        out = dest;
    }
    for (char* p = out; *p; p = DbcsNext(p))
        if (*p == '/') *p = '\\';
    return out;
}

uint32_t SplitVersionSuffix(char* name, WChar* nameW, bool cut) {
    char* mark = DbcsFindLastChar(name, ';');
    uint32_t version = mark ? ParseDecimal(mark + 1) : 0;
    WChar* markW = nullptr;
    if (nameW != nullptr) {
        markW = const_cast<WChar*>(FindLastChar(nameW, u';'));
        // The wide name is asked only when the narrow one gives no number, or zero. With "a.txt;3"
        // the version is 3, and cutting leaves "a.txt" in both forms.
        if (version == 0 && markW) version = ParseDecimal(markW + 1);
    }
    if (cut) {
        if (mark) *mark = 0;
        if (markW) *markW = 0;
    }
    return version;
}

char* VolumeNumberPart(char* name) {
    size_t len = StrLen(name);
    if (len == 0) return name;
    char* p = name + len - 1;
    while (p > name && !IsDigit(*p)) --p;
    // This is the last digit of the number, not its first: "x.part12.rar" gives the "2". A name
    // without digits gives its own start.
    char* result = p;
    while (p > name && IsDigit(*p)) --p;
    // A digit before the last number but after the name's first dot counts volumes
    // instead (name.part1a2.exe style numbering keeps the first number).
    while (*p != '.' && p > name) {
        if (IsDigit(*p)) {
            char* nameStart = NameStart(name);
            char* dot = DbcsFindChar(nameStart, '.');
            // In "name.part1a2.exe" the walk back from "2" meets "1" behind the first dot and
            // returns that. In "file1a2.rar" the "1" stands before the dot, so "2" remains.
            if (dot != nullptr && p > dot) result = p;
            break;
        }
        --p;
    }
    return result;
}

namespace {

template <typename C>
const C* FindBackslash(const C* s) {
    for (; *s; ++s)
        if (*s == '\\') return s;
    return nullptr;
}

// Byte (or unit) scan on purpose: a parent reference cannot hide inside a double-byte
// character, since both its separators and dots are single-byte.
template <typename C>
const C* SafeRelativeStart(const C* path) {
    // Starts behind the last "\..\" found; the scan moves one unit at a time because neighbouring
    // references share a separator. "a\..\..\C:\x" leaves "C:\x".
    const C* start = path;
    for (const C* p = path; *p; ++p)
        if (IsSeparator(p[0]) && p[1] == '.' && p[2] == '.' && IsSeparator(p[3])) start = p + 4;
    // Each pass drops a drive prefix, a server and share, and leading separators and dots.
    // Removing one can uncover another, as in "C:\C:\x", so it repeats until a pass changes
    // nothing.
    while (*start != 0) {
        const C* s = start;
        if (s[1] == ':') s += 2;
        if (s[0] == '\\' && s[1] == '\\') {
            const C* server = FindBackslash(s + 2);
            if (server) {
                const C* share = FindBackslash(server + 1);
                if (share) s = share + 1;
            }
        }
        const C* t = s;
        for (const C* r = s; *r && (IsSeparator(*r) || *r == '.'); ++r)
            if (IsSeparator(*r)) t = r + 1;
        // t moves only past a separator, so the dot of ".profile" stays while "..\x" becomes "x".
        if (t == start) break;
        start = t;
    }
    if (start[0] == '.' && start[1] == '.' && start[2] == 0) start += 2;
    return start;
}

template <typename C>
const C* SafeRelativePathT(const C* path, C* dest) {
    const C* start = SafeRelativeStart(path);
    if (dest != nullptr) {
        // The detour through a local copy lets dest be the path itself, where source and target
        // overlap. It also cuts the result to kPathBuffer - 1 units.
        C copy[kPathBuffer];
        CopyTruncated(copy, start, kPathBuffer);
        CopyString(dest, copy);
    }
    return start;
}

}  // namespace

const char* SafeRelativePath(const char* path, char* dest) {
    return SafeRelativePathT(path, dest);
}
const WChar* SafeRelativePathW(const WChar* path, WChar* dest) {
    return SafeRelativePathT(path, dest);
}

namespace {
// Separators and ":" are not listed: whole paths are checked with this set, and a colon is judged
// by its position.
constexpr char kStrictBad[] = "?*<>|\"";
}

bool IsValidFileName(const char* name) {
    if (*name == 0) return false;
    // A colon may stand only among the first two characters, as in "C:"; testing name[1] first
    // keeps name + 2 inside the string.
    if (name[1] != 0 && FindChar(name + 2, ':') != nullptr) return false;
    for (const char* p = name; *p; p = DbcsNext(p))
        if (static_cast<unsigned char>(*p) < 32) return false;
    return FindAnyOf(name, kStrictBad) == nullptr;
}

void FixFileName(char* name, bool strict) {
    for (char* p = name; *p; p = DbcsNext(p)) {
        auto c = static_cast<unsigned char>(*p);
        bool multi = DbcsNext(p) - p > 1;
        // Double-byte characters are left whole, since replacing one byte would spoil the
        // character.
        if (multi) continue;
        bool bad =
            strict ? (c < 32 || FindChar(kStrictBad, *p) != nullptr) : (*p == '?' || *p == '*');
        // A colon from the third byte on is replaced in either mode: "C:a:b?" becomes "C:a_b_".
        if (*p == ':' && p - name >= 2) bad = true;
        if (bad) *p = '_';
    }
}
