#include "match_finder.h"

#include <algorithm>
#include <cstring>

#include "unpack/format_tables.h"

namespace {

constexpr uint32_t kWindowMask = kLzWindowSize - 1;
constexpr int kHashBits = 17;
// The history is cut back to one window when it grows beyond this.
constexpr size_t kHistoryLimit = 3 * kLzWindowSize;

inline uint32_t Hash3(const uint8_t* p) {
    uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    return (v * 2654435761u) >> (32 - kHashBits);
}

}  // namespace

MatchFinder::MatchFinder()
    : head_(1u << kHashBits, 0), head2_(1u << 16, 0), chain_(kLzWindowSize, 0) {}

void MatchFinder::Reset() {
    hist_.clear();
    validFrom_ = histBase_;
    std::fill(head_.begin(), head_.end(), 0);
    std::fill(head2_.begin(), head2_.end(), 0);
}

void MatchFinder::Append(const uint8_t* data, size_t n) {
    if (hist_.size() + n > kHistoryLimit && hist_.size() > kLzWindowSize) {
        size_t drop = hist_.size() - kLzWindowSize;
        hist_.erase(hist_.begin(), hist_.begin() + static_cast<ptrdiff_t>(drop));
        histBase_ += drop;
    }
    hist_.insert(hist_.end(), data, data + n);
}

void MatchFinder::Insert(uint64_t pos) {
    if (pos + 3 > End()) return;
    const uint8_t* p = Ptr(pos);
    uint32_t h = Hash3(p);
    chain_[pos & kWindowMask] = head_[h];
    head_[h] = static_cast<uint32_t>(pos);
    head2_[p[0] | (p[1] << 8)] = static_cast<uint32_t>(pos);
}

uint32_t MatchFinder::MatchLength(uint64_t pos, uint32_t distance, uint32_t limit) const {
    const uint8_t* a = Ptr(pos);
    const uint8_t* b = a - distance;
    uint32_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x, y;
        memcpy(&x, a + n, 8);
        memcpy(&y, b + n, 8);
        if (x != y) return n + (static_cast<uint32_t>(__builtin_ctzll(x ^ y)) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) n++;
    return n;
}

uint32_t MatchFinder::FirstCandidate(uint64_t pos) const {
    return head_[Hash3(Ptr(pos))];
}

uint32_t MatchFinder::NextCandidate(uint32_t candidate) const {
    return chain_[candidate & kWindowMask];
}

uint32_t MatchFinder::TwoByteCandidate(uint64_t pos) const {
    const uint8_t* p = Ptr(pos);
    return head2_[p[0] | (p[1] << 8)];
}
