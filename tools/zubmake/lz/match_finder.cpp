#include "match_finder.h"

#include <algorithm>
#include <cstring>

#include "unpack/format_tables.h"

namespace {

static_assert(kLzWindowSize == (1u << 22));
// The history is cut back to one window when it grows beyond this.
constexpr size_t kHistoryLimit = 3 * kLzWindowSize;

}  // namespace

MatchFinder::MatchFinder(int hashBits)
    : hash4Bits_(hashBits),
      head4_(size_t{1} << hashBits, 0),
      head3_(1u << kHash3Bits, 0),
      head2_(1u << 16, 0),
      chain_(kLzWindowSize, 0) {}

void MatchFinder::Reset() {
    // Every stream starts from the same state, whatever streams came before (the output
    // must not depend on which worker packed what before): positions start at 0 again and
    // the chain heads are cleared. A short stream clears just the heads it wrote.
    uint64_t end = End();
    // Clearing one head costs about an eighth of hashing a position again.
    const uint64_t rehashUpTo = (head4_.size() + head3_.size() + head2_.size()) / 8;
    if (!truncated_ && validFrom_ >= histBase_ && end - validFrom_ <= rehashUpTo) {
        for (uint64_t pos = validFrom_; pos + 2 <= end; pos++) {
            const uint8_t* p = Ptr(pos);
            head2_[p[0] | (p[1] << 8)] = 0;
            if (pos + 3 <= end) head3_[Hash3(p)] = 0;
            if (pos + 4 <= end) head4_[Hash4(p, hash4Bits_)] = 0;
        }
    } else {
        std::fill(head4_.begin(), head4_.end(), 0);
        std::fill(head3_.begin(), head3_.end(), 0);
        std::fill(head2_.begin(), head2_.end(), 0);
    }
    truncated_ = false;
    hist_.clear();
    histBase_ = 0;
    validFrom_ = 0;
}

void MatchFinder::Append(const uint8_t* data, size_t n) {
    if (hist_.size() + n > kHistoryLimit && hist_.size() > kLzWindowSize) {
        size_t drop = hist_.size() - kLzWindowSize;
        hist_.erase(hist_.begin(), hist_.begin() + static_cast<ptrdiff_t>(drop));
        histBase_ += drop;
    }
    hist_.insert(hist_.end(), data, data + n);
}

bool MatchFinder::Truncate(uint64_t end) {
    uint64_t needFrom =
        std::max<uint64_t>(validFrom_, end > kLzWindowSize ? end - kLzWindowSize : 0);
    if (end > End() || needFrom < histBase_) return false;
    hist_.resize(static_cast<size_t>(end - histBase_));
    truncated_ = true;
    // Chain entries of the forgotten positions stay behind; they only ever lead to candidates
    // that are checked byte by byte, and walks stop where distances stop growing.
    return true;
}
