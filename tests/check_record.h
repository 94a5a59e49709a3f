// The record an installer made by zubmake carries about its own file, as the tests see it:
// the tag it is found by, written out here rather than taken from the stub's header, and the
// 24 bytes of fields after it. An installer whose record is emptied checks nothing at
// start-up, as one made by cat does: the tests that damage an installer to reach the
// archive reader's own checks empty it first.
#pragma once

#include <string>

inline const std::string& CheckRecordTag() {
    static const std::string tag("\x7Fzschk\x1B\x01", 8);
    return tag;
}

// Where the record begins in the installer's bytes; npos when there is none.
inline size_t FindCheckRecord(const std::string& bytes) {
    return bytes.find(CheckRecordTag());
}

// Empties the record; false when the bytes hold none.
inline bool EmptyCheckRecord(std::string& bytes) {
    size_t at = FindCheckRecord(bytes);
    if (at == std::string::npos || at + 32 > bytes.size()) return false;
    bytes.replace(at + 8, 24, 24, '\0');
    return true;
}
