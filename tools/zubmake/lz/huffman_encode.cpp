/*
 * Turns symbol counts into prefix codes in two separate steps, linked only by the array of
 * lengths. The first builds a Huffman tree, caps its depths and repairs the result; the second
 * numbers the codes from the lengths alone, so a table can be sent as lengths.
 */
#include "huffman_encode.h"

#include <algorithm>
#include <vector>

void BuildCodeLengths(const uint32_t* freq, int count, int maxBits, uint8_t* lengths) {
    std::fill(lengths, lengths + count, 0);
    std::vector<int> used;
    for (int i = 0; i < count; i++) {
        if (freq[i] != 0) used.push_back(i);
    }
    if (used.empty()) return;
    if (used.size() == 1) {
        lengths[used[0]] = 1;
        return;
    }
    std::sort(used.begin(), used.end(),
              [&](int a, int b) { return freq[a] != freq[b] ? freq[a] < freq[b] : a < b; });

    // Two-queue Huffman construction over leaves sorted by frequency.
    size_t n = used.size();
    std::vector<uint64_t> weight(2 * n);
    std::vector<int> parent(2 * n, -1);
    for (size_t i = 0; i < n; i++) weight[i] = freq[used[i]];
    size_t leaf = 0, inner = n, next = n;
    auto take = [&]() {
        // A leaf wins a tie with an inner node, which keeps the tree shallow; `inner >= next`
        // means no merged node is waiting.
        if (leaf < n && (inner >= next || weight[leaf] <= weight[inner])) return leaf++;
        return inner++;
    };
    for (; next < 2 * n - 1; next++) {
        size_t a = take(), b = take();
        weight[next] = weight[a] + weight[b];
        parent[a] = parent[b] = static_cast<int>(next);
    }
    std::vector<int> depth(2 * n, 0);
    // A parent always has a higher index than its children, so going down from the root (2n - 2,
    // depth 0) finds each parent's depth already set.
    for (size_t i = 2 * n - 2; i-- > 0;) depth[i] = depth[parent[i]] + 1;

    std::vector<int> len(n);
    for (size_t i = 0; i < n; i++) len[i] = std::min(depth[i], maxBits);
    // Restore the prefix property after capping: lengthen the longest codes that can still
    // grow, rarest first, until the code fits; then shorten the commonest where room is left.
    const uint64_t full = 1ull << maxBits;
    // Code space in units of the longest code: with maxBits 15, a 1-bit code takes 16384 of 32768.
    uint64_t kraft = 0;
    for (size_t i = 0; i < n; i++) kraft += 1ull << (maxBits - len[i]);
    while (kraft > full) {
        int best = -1;
        for (size_t i = 0; i < n; i++) {
            if (len[i] < maxBits && (best < 0 || len[i] > len[best])) best = static_cast<int>(i);
        }
        // One more bit halves a code's share. A candidate exists as long as no more than 2^maxBits
        // symbols are used.
        kraft -= 1ull << (maxBits - len[best] - 1);
        len[best]++;
    }
    for (size_t i = n; i-- > 0;) {
        while (len[i] > 1 && kraft + (1ull << (maxBits - len[i])) <= full) {
            kraft += 1ull << (maxBits - len[i]);
            len[i]--;
        }
    }
    for (size_t i = 0; i < n; i++) lengths[used[i]] = static_cast<uint8_t>(len[i]);
}

void CanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes) {
    uint32_t perLength[16] = {};
    for (int i = 0; i < count; i++) perLength[lengths[i]]++;
    // Unused symbols must not take up code space.
    perLength[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    // Lengths {2, 1, 2} give first codes 0 for length 1 and (0 + 1) << 1 = 2 for length 2, hence
    // codes 2, 0, 3.
    for (int n = 1; n < 16; n++) {
        code = (code + perLength[n - 1]) << 1;
        next[n] = code;
    }
    for (int i = 0; i < count; i++) {
        codes[i] = lengths[i] != 0 ? static_cast<uint16_t>(next[lengths[i]]++) : 0;
    }
}
