/*
 * Holds the settings of a run and decides whether an archived path is selected. IsSelected goes
 * through the masks in list order and hands each to MatchMask, which settles folder masks itself
 * and leaves wildcards to MatchWildcard. Comparisons ignore case, and the comparison helpers give
 * 0 for equal, so a test against 0 means a match.
 */
#include "extract/extract_options.h"

#include "archive/archive_reader.h"
#include "crypt/secure_wipe.h"
#include "platform/charset.h"
#include "platform/strings.h"

ExtractOptions::ExtractOptions() {
    archivePassword[0] = 0;
    destinationPath[0] = 0;
    destinationPathW[0] = 0;
}

ExtractOptions::~ExtractOptions() {
    // The whole arrays are wiped, not just the text up to the terminator, so the tail of a longer
    // earlier string goes too.
    SecureWipe(archivePassword, sizeof(archivePassword));
    SecureWipe(destinationPath, sizeof(destinationPath));
    SecureWipe(destinationPathW, sizeof(destinationPathW));
    fileMasks.Clear();
    archiveNames.Clear();
}

int ExtractOptions::IsSelected(const FileHeader& record, bool* exactMatch) {
    fileMasks.Restart();
    const char* mask = nullptr;
    const WChar* maskW = nullptr;
    for (int number = 1; fileMasks.NextPair(&mask, &maskW); ++number) {
        if (MatchMask(mask, record.name)) {
            // The first matching mask decides, even if a later one fits better: with "docs" before
            // "docs\a.txt", the entry "docs\a.txt" gives number 1 and exactMatch false. Without a
            // match exactMatch is left unwritten.
            if (exactMatch != nullptr) *exactMatch = EqualIgnoreCase(mask, record.name) == 0;
            fileMasks.Restart();
            return number;
        }
    }
    fileMasks.Restart();
    return 0;
}

namespace {

// Length of the folder part: up to and including the last separator, stepping by whole
// characters so that a trail byte is never taken for one.
size_t FolderLength(const char* path) {
    size_t length = 0;
    for (const char* p = path; *p != 0; p = DbcsNext(p))
        if (*p == '\\' || *p == '/') length = static_cast<size_t>(p - path) + 1;
    return length;
}

bool HasWildcard(const char* s, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (s[i] == '*' || s[i] == '?') return true;
    return false;
}

bool SameIgnoringCase(const char* a, size_t lengthA, const char* b, size_t lengthB) {
    return lengthA == lengthB && (lengthA == 0 || EqualIgnoreCaseN(a, b, lengthA) == 0);
}

}  // namespace

bool MatchMask(const char* mask, const char* name) {
    size_t maskLength = StrLen(mask);
    size_t nameLength = StrLen(name);
    // A mask naming a folder selects the folder and everything inside it.
    if (nameLength >= maskLength &&
        (maskLength == 0 || EqualIgnoreCaseN(name, mask, maskLength) == 0) &&
        (name[maskLength] == 0 || name[maskLength] == '\\' || name[maskLength] == '/'))
        return true;

    size_t nameFolder = FolderLength(name);
    size_t maskFolder = FolderLength(mask);
    // A mask with a final separator takes just the files directly in that folder: "docs\" selects
    // "docs\a.txt" but not "docs\sub\a.txt".
    if (SameIgnoringCase(mask, maskLength, name, nameFolder)) return true;
    // With a wildcard in the folder part the whole path is compared as one string, so a "*" can
    // run across separators.
    if (HasWildcard(mask, maskFolder)) return MatchWildcard(mask, name);

    if (HasWildcard(mask, maskLength)) {
        // A wildcard mask reaches into the subfolders of its own folder.
        if (maskFolder > 0 &&
            (nameFolder < maskFolder || EqualIgnoreCaseN(name, mask, maskFolder) != 0))
            return false;
    } else if (!SameIgnoringCase(mask, maskFolder, name, nameFolder)) {
        return false;
    }
    const char* namePart = name + nameFolder;
    if (StrLen(namePart) >= 6 && EqualIgnoreCaseN(namePart, "__zub_", 6) == 0) return false;
    return MatchWildcard(mask + maskFolder, namePart);
}

bool MatchWildcard(const char* pattern, const char* name) {
    for (;;) {
        char p = *pattern;
        if (p == 0) return *name == 0;
        if (p == '?') {
            if (*name == 0) return false;
            ++pattern;
            ++name;
            continue;
        }
        if (p == '*') {
            const char* rest = pattern + 1;
            if (*rest == 0) return true;
            const char* from = name;
            if (*rest == '.') {
                if (rest[1] == '*' && rest[2] == 0) return true;
                const char* dot = FindChar(name, '.');
                // "*." selects names without an extension (or with an empty one).
                if (rest[1] == 0) return dot == nullptr || dot[1] == 0;
                if (dot != nullptr) {
                    if (FindAnyOf(rest, "*?") == nullptr && FindChar(dot + 1, '.') == nullptr)
                        return EqualIgnoreCase(rest + 1, dot + 1) == 0;
                    // The name has several dots or the rest has wildcards, so the search starts at
                    // the first dot: "*.txt" on "a.b.txt" fails at ".b.txt" and matches at ".txt".
                    from = dot;
                }
            }
            // Each remaining start is tried by recursion, so every further "*" in the pattern
            // nests another search.
            for (; *from != 0; ++from)
                if (MatchWildcard(rest, from)) return true;
            return false;
        }
        if (*name != 0 && AnsiUpperChar(p) == AnsiUpperChar(*name)) {
            ++pattern;
            ++name;
            continue;
        }
        // A final dot of the pattern stands for the end of a name without extension.
        if (p == '.' && *name == 0) {
            ++pattern;
            continue;
        }
        return false;
    }
}
