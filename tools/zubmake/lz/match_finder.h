// The encoder's view of what the decoder's window will hold: the bytes from some absolute
// position on (cut back to about one window as they grow) and hash chains over them that
// lead from a position to earlier places starting with the same four bytes, plus the latest
// place of each three- and two-byte start for the short matches.
//
// Every position costs the same to enter whatever came before, so a long solid stream costs
// no more per byte than a short file: the walks along the chains are bounded by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class MatchFinder {
  public:
    // `hashBits` sizes the table of chain heads: small ones stay in the cache, large ones
    // keep unrelated places off the chains.
    explicit MatchFinder(int hashBits = 20);

    // A new stream: nothing before the current end can be matched any more.
    void Reset();
    // Appends bytes at End(); may drop the oldest ones, never any within a window of the end.
    void Append(const uint8_t* data, size_t n);
    // Enters the position into the chains (positions less than 4 bytes from the end only
    // into the short tables, those less than 2 not at all). Inline: every byte comes here.
    void Insert(uint64_t pos) {
        uint64_t end = End();
        if (pos + 2 > end) return;
        const uint8_t* p = Ptr(pos);
        // Tables hold positions plus one, so that 0 is no position at all.
        uint32_t at = static_cast<uint32_t>(pos) + 1;
        head2_[p[0] | (p[1] << 8)] = at;
        if (pos + 3 > end) return;
        head3_[Hash3(p)] = at;
        if (pos + 4 > end) return;
        uint32_t h = Hash4(p, hash4Bits_);
        chain_[(at - 1) & kMask] = head4_[h];
        head4_[h] = at;
    }
    // Forgets everything from `end` on, as if it had never been appended. False when the
    // window before `end` is no longer held (the stream cannot go on from there then).
    bool Truncate(uint64_t end);

    uint8_t At(uint64_t pos) const { return hist_[pos - histBase_]; }
    const uint8_t* Ptr(uint64_t pos) const { return hist_.data() + (pos - histBase_); }
    uint64_t End() const { return histBase_ + hist_.size(); }
    // How far back from pos a match may reach: to the start of the stream or of what is kept.
    uint64_t Reach(uint64_t pos) const {
        return pos - (validFrom_ > histBase_ ? validFrom_ : histBase_);
    }

    // How many bytes at pos equal those `distance` back, at most limit. Inline: it runs for
    // several candidates at every position.
    uint32_t MatchLength(uint64_t pos, uint32_t distance, uint32_t limit) const {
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
    // The latest inserted position whose four bytes hash like those at pos (pos must have
    // four bytes), and the one before a position on the same chain. Positions are the low
    // 32 bits of the absolute ones (0xFFFFFFFF: none): callers turn them into distances and
    // stop at the first one that is out of reach or not farther back than the last.
    uint32_t FirstCandidate(uint64_t pos) const { return head4_[Hash4(Ptr(pos), hash4Bits_)] - 1; }
    uint32_t NextCandidate(uint32_t candidate) const { return chain_[candidate & kMask] - 1; }
    // The latest inserted position starting with the same three (two) bytes as pos.
    uint32_t ThreeByteCandidate(uint64_t pos) const { return head3_[Hash3(Ptr(pos))] - 1; }
    uint32_t TwoByteCandidate(uint64_t pos) const {
        const uint8_t* p = Ptr(pos);
        return head2_[p[0] | (p[1] << 8)] - 1;
    }

  private:
    static constexpr int kHash3Bits = 16;
    static uint32_t Load32(const uint8_t* p) {
        uint32_t v;
        memcpy(&v, p, 4);
        return v;
    }
    static uint32_t Hash4(const uint8_t* p, int bits) {
        return (Load32(p) * 2654435761u) >> (32 - bits);
    }
    static uint32_t Hash3(const uint8_t* p) {
        uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
        return (v * 2246822519u) >> (32 - kHash3Bits);
    }

    static constexpr uint32_t kMask = (1u << 22) - 1;
    std::vector<uint8_t> hist_;
    uint64_t histBase_ = 0;
    uint64_t validFrom_ = 0;
    bool truncated_ = false;  // heads may lead into forgotten bytes
    int hash4Bits_;
    std::vector<uint32_t> head4_;
    std::vector<uint32_t> head3_;
    std::vector<uint32_t> head2_;
    std::vector<uint32_t> chain_;
};
