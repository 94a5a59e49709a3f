/*
 * Stores narrow strings with their terminators in one buffer and the wide forms in a second one.
 * An index of narrow offsets, in ascending order, tells which strings have a wide form. Reading
 * moves three cursors forward together, so entries come out in the order they were added, and the
 * pointers handed out lead into the buffers themselves.
 */
#include "platform/name_list.h"

#include "platform/strings.h"

size_t NameList::Append(const char* s, const WChar* sW) {
    size_t offset = text_.Size();
    size_t len = StrLen(s) + 1;
    text_.Add(len);
    std::memcpy(text_.Data() + offset, s, len);
    if (sW != nullptr && *sW != 0) {
        wideIndex_.Push(static_cast<uint32_t>(offset));
        size_t wideOffset = wideText_.Size();
        size_t wideLen = StrLen(sW) + 1;
        wideText_.Add(wideLen);
        std::memcpy(wideText_.Data() + wideOffset, sW, wideLen * sizeof(WChar));
    }
    ++count_;
    return offset;
}

bool NameList::NextPair(const char** s, const WChar** sW) {
    if (readPos_ >= text_.Size()) return false;
    const char* narrow = text_.Data() + readPos_;
    const WChar* wide = nullptr;
    // After "ab" with a wide form, "c" without and "d" with one, the strings start at 0, 3 and 5
    // and the index holds 0 and 5. At 3 the next index entry is 5, so "c" gets null and the wide
    // cursors wait for "d".
    if (indexReadPos_ < wideIndex_.Size() && wideIndex_[indexReadPos_] == readPos_) {
        wide = wideText_.Data() + wideReadPos_;
        ++indexReadPos_;
        wideReadPos_ += StrLen(wide) + 1;
    }
    readPos_ += StrLen(narrow) + 1;
    if (s) *s = narrow;
    if (sW) *sW = wide;
    return true;
}

bool NameList::CopyNext(char* dest, WChar* destW, size_t n) {
    const char* s;
    const WChar* sW;
    // A null dest fails before NextPair runs, so no entry is skipped.
    if (dest == nullptr || !NextPair(&s, &sW)) return false;
    CopyTruncated(dest, s, n);
    if (destW != nullptr) CopyTruncated(destW, sW ? sW : u"", n);
    return true;
}

void NameList::Restart() {
    readPos_ = wideReadPos_ = indexReadPos_ = 0;
}

void NameList::Clear() {
    Restart();
    text_.Reset();
    wideText_.Reset();
    wideIndex_.Reset();
    count_ = 0;
}
