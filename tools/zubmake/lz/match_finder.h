// The encoder's view of what the decoder's window will hold: the bytes from some absolute
// position on (cut back to about one window as they grow) and hash chains over them that
// lead from a position to earlier places starting with the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class MatchFinder {
  public:
    MatchFinder();

    // A new stream: nothing before the current end can be matched any more.
    void Reset();
    // Appends bytes at End(); may drop the oldest ones, never any within a window of the end.
    void Append(const uint8_t* data, size_t n);
    // Enters the position into the chains (positions less than 3 bytes from the end stay out).
    void Insert(uint64_t pos);

    uint8_t At(uint64_t pos) const { return hist_[pos - histBase_]; }
    const uint8_t* Ptr(uint64_t pos) const { return hist_.data() + (pos - histBase_); }
    uint64_t End() const { return histBase_ + hist_.size(); }
    // How far back from pos a match may reach: to the start of the stream or of what is kept.
    uint64_t Reach(uint64_t pos) const {
        return pos - (validFrom_ > histBase_ ? validFrom_ : histBase_);
    }

    // How many bytes at pos equal those `distance` back, at most limit.
    uint32_t MatchLength(uint64_t pos, uint32_t distance, uint32_t limit) const;
    // The latest inserted position whose three bytes hash like those at pos (pos must have
    // three bytes), and the one before a position on the same chain; 0 ends a chain as
    // positions at or beyond pos do.
    uint32_t FirstCandidate(uint64_t pos) const;
    uint32_t NextCandidate(uint32_t candidate) const;
    // The latest inserted position starting with the same two bytes as pos.
    uint32_t TwoByteCandidate(uint64_t pos) const;

  private:
    std::vector<uint8_t> hist_;
    uint64_t histBase_ = 0;
    uint64_t validFrom_ = 0;
    std::vector<uint32_t> head_;
    std::vector<uint32_t> head2_;
    std::vector<uint32_t> chain_;
};
