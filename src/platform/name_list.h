// A list of narrow strings, each with an optional wide form, stored back to back.
#pragma once

#include "platform/dyn_array.h"

class NameList {
  public:
    // Returns the byte offset of the new string.
    size_t Append(const char* s, const WChar* sW = nullptr);
    // The next string and its wide form (null when it has none). False at the end.
    bool NextPair(const char** s, const WChar** sW);
    // Copies the next string and its wide form (empty when none), each cut to n - 1.
    bool CopyNext(char* dest, WChar* destW, size_t n);
    void Restart();
    void Clear();
    size_t Count() const { return count_; }

  private:
    DynArray<char> text_;
    DynArray<WChar> wideText_;
    DynArray<uint32_t> wideIndex_;
    size_t readPos_ = 0;
    size_t wideReadPos_ = 0;
    size_t indexReadPos_ = 0;
    size_t count_ = 0;
};
