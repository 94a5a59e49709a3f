#include "lz_encoder.h"

#include <algorithm>
#include <cstring>

#include "bit_writer.h"
#include "filter_code.h"
#include "filter_encode.h"
#include "huffman_encode.h"
#include "match_finder.h"
#include "unpack/format_tables.h"
#include "unpack/lz_decoder.h"

namespace {

// Farthest match offered; the decoder could reach the whole window.
constexpr uint32_t kMaxDistance = kLzWindowSize - 0x100;
// Data is appended to the history and parsed in pieces of this size (filter blocks are
// pieces of their own), which bounds the memory a big file needs.
constexpr size_t kPieceSize = 1 << 20;
// Tokens per table decision: new tables, or keep the current ones, for each such chunk.
constexpr size_t kChunkTokens = 16384;
constexpr int kMaxCodeBits = 15;
// The longest lengths the tables code: an old-distance match, and a long match before the
// distance adjustment.
constexpr uint32_t kLongestRepeat = kLzLengthBase[kLzLengthSlots - 1] +
                                    (1u << kLzLengthBits[kLzLengthSlots - 1]) - 1 + kLzOldMatchMin;
constexpr uint32_t kLongestCoded = kLzLengthBase[kLzLengthSlots - 1] +
                                   (1u << kLzLengthBits[kLzLengthSlots - 1]) - 1 + kLzLongMatchMin;
static_assert(kLongestRepeat == 257 && kLongestCoded == 258);

enum TokenKind : uint8_t { TokLiteral, TokMatch, TokRepeat, TokLast, TokFilter };
struct Token {
    TokenKind kind;
    uint32_t length;
    uint32_t value;  // literal byte, match distance, repeat index, record index
};

struct LevelParams {
    int depth;            // hash chain candidates looked at
    uint32_t lazyBelow;   // a shorter match waits for a look at the next position (0: never)
    uint32_t nice;        // a match this long is taken at once
    uint32_t good;        // after a match this long only a quarter of the depth is walked
    uint32_t insertUpTo;  // the places inside a longer match stay off the chains
    int hashBits;         // size of the chain heads' table
    // Lazy: a token at a time, each match weighed against one found at the next position.
    // Costed: the cheapest way in bits under the current tables over stretches of positions,
    // which finds matches at every position (slower, and worth it only with deep chains).
    bool costed;
};
constexpr LevelParams kLevels[5] = {{1, 0, 16, 8, 8, 16, false},
                                    {8, 8, 32, 8, 16, 18, false},
                                    {24, 32, 64, 16, 260, 20, false},
                                    {64, 96, 160, 32, 260, 20, true},
                                    {64, 260, 128, 64, 260, 20, true}};

// Distance slots by table: exact below 1024, else the slot of v rounded down to 128, which
// is v's slot or one before it (slots from there on are at least 128 wide).
struct DistanceSlots {
    uint8_t low[1024];
    uint8_t high[kLzWindowSize >> 7];
    DistanceSlots() {
        for (uint32_t s = 0; s < kLzDistanceSymbols; s++) {
            uint32_t from = kLzDistance.base[s];
            uint32_t to = from + (1u << kLzDistance.bits[s]);
            for (uint32_t v = from; v < to && v < 1024; v++) low[v] = static_cast<uint8_t>(s);
            for (uint32_t v = (from + 127) & ~127u; v < to; v += 128)
                high[v >> 7] = static_cast<uint8_t>(s);
        }
    }
};
const DistanceSlots kDistanceSlots;

inline uint32_t DistanceSlot(uint32_t v) {
    if (v < 1024) return kDistanceSlots.low[v];
    uint32_t s = kDistanceSlots.high[v >> 7];
    if (s + 1 < kLzDistanceSymbols && kLzDistance.base[s + 1] <= v) s++;
    return s;
}

struct LengthCodes {
    uint8_t symbol[256];  // for a length minus its slot's minimum
    constexpr LengthCodes() : symbol() {
        for (uint32_t k = 0; k < kLzLengthSlots; k++) {
            uint32_t base = kLzLengthBase[k];
            for (uint32_t i = 0; i < (1u << kLzLengthBits[k]); i++) {
                if (base + i < 256) symbol[base + i] = static_cast<uint8_t>(k);
            }
        }
    }
};
constexpr LengthCodes kLengthCodes;

uint32_t ShortSlot(uint32_t v) {
    uint32_t k = kLzShortSlots - 1;
    while (kLzShortBase[k] > v) k--;
    return k;
}

inline uint32_t Adjustment(uint32_t distance) {
    return (distance >= kLzLongerFrom ? 1 : 0) + (distance >= kLzLongerStillFrom ? 1 : 0);
}

// One symbol of the coded table lengths: 0..15 a length (or its change), 16..19 runs.
struct LengthSymbol {
    uint8_t symbol;
    uint8_t extraBits;
    uint8_t extra;
};

void RunLengths(const uint8_t* lengths, const uint8_t* previous, bool delta,
                std::vector<LengthSymbol>& out) {
    out.clear();
    uint32_t i = 0;
    while (i < kLzTableLengths) {
        uint32_t run = 1;
        if (lengths[i] == 0) {
            while (i + run < kLzTableLengths && lengths[i + run] == 0 && run < 138) run++;
            if (run >= 3) {
                if (run <= 10) {
                    out.push_back({18, 3, static_cast<uint8_t>(run - 3)});
                } else {
                    out.push_back({19, 7, static_cast<uint8_t>(run - 11)});
                }
                i += run;
                continue;
            }
        }
        if (i > 0) {
            run = 0;
            while (i + run < kLzTableLengths && lengths[i + run] == lengths[i - 1] && run < 138)
                run++;
            if (run >= 3) {
                if (run <= 10) {
                    out.push_back({16, 3, static_cast<uint8_t>(run - 3)});
                } else {
                    out.push_back({17, 7, static_cast<uint8_t>(run - 11)});
                }
                i += run;
                continue;
            }
        }
        uint8_t base = delta ? previous[i] : 0;
        out.push_back({static_cast<uint8_t>((lengths[i] - base) & 15), 0, 0});
        i++;
    }
}

// Bits of the 20 bit lengths as written (15 escapes a zero run or a real 15).
uint32_t BitLengthHeaderBits(const uint8_t* bitLengths) {
    uint32_t bits = 0;
    for (uint32_t i = 0; i < kLzBitLengthSymbols;) {
        if (bitLengths[i] == 0) {
            uint32_t run = 1;
            while (i + run < kLzBitLengthSymbols && bitLengths[i + run] == 0 && run < 17) run++;
            if (run >= 3) {
                bits += 8;
                i += run;
                continue;
            }
        }
        bits += bitLengths[i] == 15 ? 8 : 4;
        i++;
    }
    return bits;
}

struct HeaderPlan {
    bool delta;
    std::vector<LengthSymbol> symbols;
    uint8_t bitLengths[kLzBitLengthSymbols];
    uint64_t bits;
};

HeaderPlan PlanHeaderVariant(const uint8_t* lengths, const uint8_t* previous, bool delta) {
    HeaderPlan plan;
    plan.delta = delta;
    RunLengths(lengths, previous, delta, plan.symbols);
    uint32_t freq[kLzBitLengthSymbols] = {};
    for (const LengthSymbol& s : plan.symbols) freq[s.symbol]++;
    BuildCodeLengths(freq, kLzBitLengthSymbols, kMaxCodeBits, plan.bitLengths);
    plan.bits = 2 + BitLengthHeaderBits(plan.bitLengths);
    for (const LengthSymbol& s : plan.symbols) plan.bits += plan.bitLengths[s.symbol] + s.extraBits;
    return plan;
}

HeaderPlan PlanHeader(const uint8_t* lengths, const uint8_t* previous) {
    HeaderPlan absolute = PlanHeaderVariant(lengths, previous, false);
    HeaderPlan delta = PlanHeaderVariant(lengths, previous, true);
    return delta.bits < absolute.bits ? delta : absolute;
}

void WriteHeader(BitWriter& out, const HeaderPlan& plan) {
    out.AlignToByte();
    out.Put(plan.delta ? 1 : 0, 2);
    for (uint32_t i = 0; i < kLzBitLengthSymbols;) {
        uint32_t length = plan.bitLengths[i];
        if (length == 0) {
            uint32_t run = 1;
            while (i + run < kLzBitLengthSymbols && plan.bitLengths[i + run] == 0 && run < 17)
                run++;
            if (run >= 3) {
                out.Put(15, 4);
                out.Put(run - 2, 4);
                i += run;
                continue;
            }
        }
        out.Put(length, 4);
        if (length == 15) out.Put(0, 4);
        i++;
    }
    uint16_t codes[kLzBitLengthSymbols];
    CanonicalCodes(plan.bitLengths, kLzBitLengthSymbols, codes);
    for (const LengthSymbol& s : plan.symbols) {
        out.Put(codes[s.symbol], plan.bitLengths[s.symbol]);
        out.Put(s.extra, s.extraBits);
    }
}

}  // namespace

struct LzEncoder::State {
    explicit State(const LzEncoderOptions& o)
        : options(o), params(kLevels[std::clamp(o.level, 1, 5) - 1]), finder(params.hashBits) {
        UpdatePrices();
    }

    LzEncoderOptions options;
    LevelParams params;

    // The bytes the decoder's window will hold (filtered where a filter applies).
    MatchFinder finder;

    // What the decoder will hold: match state, tables, filter definitions.
    uint32_t oldDistances[4] = {};
    uint32_t lastDistance = 0;
    uint32_t lastLength = 0;
    uint8_t lengths[kLzTableLengths] = {};
    bool haveTables = false;
    uint32_t prevLow = 0;
    std::vector<StandardFilter> filterKinds;
    std::vector<uint32_t> filterLengths;
    uint32_t lastFilter = 0;

    std::vector<Token> tokens;
    // EmitChunk's working space, kept to save the allocations.
    std::vector<uint16_t> syms;
    std::vector<uint8_t> slots;
    std::vector<uint32_t> far, farRun;
    std::vector<int8_t> keepLows, newLows;
    std::vector<std::vector<uint8_t>> records;  // flags byte, then the record's bytes
    BitWriter out;
    bool fileStart = true;
    // Estimated bits of a literal under the current tables, for match choices.
    uint32_t literalBits = 8;
    // Bits of each symbol under the current tables (a guess for symbols they leave out), and
    // of a whole coded length with its extra bits, for the costed parse.
    struct Prices {
        uint8_t main[kLzMainSymbols];
        uint8_t dist[kLzDistanceSymbols];
        uint8_t low[kLzLowDistanceSymbols];
        uint16_t repeatLength[kLongestRepeat + 1];
        uint16_t longLength[kLongestCoded + 1];
    } prices;
    struct Candidate {
        uint32_t length, distance;
    };
    std::vector<Candidate> found;
    // One position of the costed parse: the cheapest way found to get there, and the match
    // state the decoder has there on that way.
    struct Node {
        uint32_t cost;
        uint32_t length;  // of the token that ends here
        uint32_t value;
        TokenKind kind;
        uint32_t reps[4];
        uint32_t lastDistance, lastLength;
    };
    std::vector<Node> nodes;
    std::vector<Token> path;

    // The file being fed: its filter and how far it has come.
    FilterPlan plan;
    uint64_t filterStart = 0, filterEnd = 0;
    uint64_t fed = 0;
    uint64_t parsed = 0;           // the window's bytes before this one are parsed
    std::vector<uint8_t> pending;  // the filter block being gathered
    uint32_t pendingFrom = 0;

    // The decoder's state before the current file, for UndoFile.
    struct Saved {
        bool valid = false;
        bool solid = false;
        uint32_t oldDistances[4];
        uint32_t lastDistance, lastLength;
        uint8_t lengths[kLzTableLengths];
        bool haveTables;
        uint32_t prevLow;
        std::vector<StandardFilter> filterKinds;
        std::vector<uint32_t> filterLengths;
        uint32_t lastFilter;
        uint32_t literalBits;
        uint64_t end;
    } saved;

    void Reset();
    void AddPlain(const uint8_t* data, size_t n);
    void ParseAll();
    void FlushFilterBlock();
    Token Best(uint64_t pos, uint32_t limit, int* gain);
    void Parse(uint64_t start, uint64_t end);
    void UpdatePrices();
    uint32_t FindMatches(uint64_t pos, uint32_t limit);
    uint32_t DistancePrice(uint32_t d, uint32_t slot) const {
        uint32_t bits = kLzDistance.bits[slot];
        return prices.dist[slot] +
               (slot > kLzLastPlainDistanceSlot ? bits - 4 + prices.low[(d - 1) & 15] : bits);
    }
    void ParseCosted(uint64_t start, uint64_t end);
    void InsertCovered(uint64_t from, uint64_t to);
    void Take(const Token& token);
    void AddRecord(StandardFilter kind, uint32_t blockLength, uint32_t param0, uint32_t param1);
    void EmitChunk(bool final, bool moreFollow);
};

void LzEncoder::State::Reset() {
    finder.Reset();
    memset(oldDistances, 0, sizeof(oldDistances));
    lastDistance = lastLength = 0;
    memset(lengths, 0, sizeof(lengths));
    haveTables = false;
    prevLow = 0;
    filterKinds.clear();
    filterLengths.clear();
    lastFilter = 0;
    literalBits = 8;
    parsed = finder.End();
    UpdatePrices();
}

// The most worthwhile way to code the bytes at pos, with its estimated saving in bits over
// literals (0 or less: a literal).
Token LzEncoder::State::Best(uint64_t pos, uint32_t limit, int* gain) {
    Token best{TokLiteral, 1, finder.At(pos)};
    int bestGain = 0;
    uint64_t reach = std::min<uint64_t>(finder.Reach(pos), kMaxDistance);
    int lit = static_cast<int>(literalBits);

    const uint8_t* here = finder.Ptr(pos);
    for (uint32_t k = 0; k < 4; k++) {
        uint32_t d = oldDistances[k];
        if (d == 0 || d > reach) continue;
        // Both uses below need two equal bytes (a last length is never below 2).
        if (limit < 2 || here[0] != here[-static_cast<ptrdiff_t>(d)] ||
            here[1] != here[1 - static_cast<ptrdiff_t>(d)])
            continue;
        uint32_t len = finder.MatchLength(pos, d, std::min(limit, kLongestRepeat));
        if (k == 0 && lastLength != 0 && lastDistance == d && len >= lastLength) {
            int g = static_cast<int>(lastLength) * lit - 7;
            if (g > bestGain) {
                bestGain = g;
                best = {TokLast, lastLength, 0};
            }
        }
        if (len < 2) continue;
        int g =
            static_cast<int>(len) * lit -
            (10 + static_cast<int>(k) + kLzLengthBits[kLengthCodes.symbol[len - kLzOldMatchMin]]);
        if (g > bestGain) {
            bestGain = g;
            best = {TokRepeat, len, k};
        }
    }

    uint32_t bestLen = 2;
    auto consider = [&](uint32_t d, uint32_t len) {
        if (len < 3 + Adjustment(d) || len <= bestLen) return;
        uint32_t slot = DistanceSlot(d - 1);
        uint32_t coded = len - Adjustment(d);
        int g = static_cast<int>(len) * lit -
                (14 + kLzDistance.bits[slot] +
                 kLzLengthBits[kLengthCodes.symbol[coded - kLzLongMatchMin]]);
        if (g > bestGain) {
            bestGain = g;
            best = {TokMatch, len, d};
        }
        bestLen = len;
    };
    if (limit >= 4 && pos + 4 <= finder.End()) {
        uint32_t cand = finder.FirstCandidate(pos);
        uint32_t previous = 0;
        int depth = params.depth;
        while (depth-- > 0) {
            uint32_t d = static_cast<uint32_t>(pos) - cand;
            if (d == 0 || d > reach || d <= previous) break;
            previous = d;
            uint32_t cap = std::min(limit, kLongestCoded + Adjustment(d));
            // Only a candidate that beats the best so far is worth measuring.
            if (bestLen < cap && here[bestLen] == here[static_cast<ptrdiff_t>(bestLen) - d]) {
                uint32_t len = finder.MatchLength(pos, d, cap);
                consider(d, len);
                if (bestLen >= params.nice || bestLen >= cap) break;
                // A good match in hand: the rest of the chain gets a quarter of the look.
                if (bestLen >= params.good && depth > params.depth / 4) depth = params.depth / 4;
            }
            cand = finder.NextCandidate(cand);
        }
    }
    if (limit >= 3 && bestLen < 4 && pos + 3 <= finder.End()) {
        uint32_t d = static_cast<uint32_t>(pos) - finder.ThreeByteCandidate(pos);
        if (d != 0 && d < kLzLongerFrom && d <= reach)
            consider(d, finder.MatchLength(pos, d, std::min(limit, kLongestCoded)));
    }

    if (limit >= 2 && bestGain < 2 * lit && pos + 2 <= finder.End()) {
        const uint8_t* p = finder.Ptr(pos);
        uint32_t d = static_cast<uint32_t>(pos) - finder.TwoByteCandidate(pos);
        if (d != 0 && d <= 256 && d <= reach && p[0] == p[-static_cast<ptrdiff_t>(d)] &&
            p[1] == p[1 - static_cast<ptrdiff_t>(d)]) {
            int g = 2 * lit - (9 + kLzShortBits[ShortSlot(d - 1)]);
            if (g > bestGain) {
                bestGain = g;
                best = {TokMatch, 2, d};
            }
        }
    }
    *gain = bestGain;
    return best;
}

void LzEncoder::State::Take(const Token& token) {
    tokens.push_back(token);
    switch (token.kind) {
        case TokMatch:
            oldDistances[3] = oldDistances[2];
            oldDistances[2] = oldDistances[1];
            oldDistances[1] = oldDistances[0];
            oldDistances[0] = token.value;
            lastDistance = token.value;
            lastLength = token.length;
            break;
        case TokRepeat: {
            uint32_t d = oldDistances[token.value];
            for (uint32_t i = token.value; i > 0; i--) oldDistances[i] = oldDistances[i - 1];
            oldDistances[0] = d;
            lastDistance = d;
            lastLength = token.length;
            break;
        }
        default:
            break;
    }
}

// Enters the places a match covers; the fast levels leave out the inside of long matches
// except its last places, whose bytes are what the next data most likely repeats.
void LzEncoder::State::InsertCovered(uint64_t from, uint64_t to) {
    if (to - from > params.insertUpTo) from = to - 3;
    for (uint64_t p = from; p < to; p++) finder.Insert(p);
}

void LzEncoder::State::Parse(uint64_t start, uint64_t end) {
    if (params.costed) {
        ParseCosted(start, end);
        return;
    }
    uint64_t pos = start;
    uint32_t misses = 0;
    bool haveNext = false;
    Token next{};
    int nextGain = 0;
    while (pos < end) {
        uint32_t limit = static_cast<uint32_t>(std::min<uint64_t>(end - pos, 260));
        Token cur;
        int gain;
        if (haveNext) {
            cur = next;
            gain = nextGain;
            haveNext = false;
        } else {
            cur = Best(pos, limit, &gain);
            finder.Insert(pos);
        }
        if (gain <= 0) {
            Take({TokLiteral, 1, finder.At(pos)});
            pos++;
            // Long stretches without a match (packed or random data) are searched ever more
            // sparsely, so they cost little more than copying; every position still enters
            // the chains, and the first match found ends the skipping.
            misses++;
            uint32_t skip = std::min<uint32_t>(misses >> 6, 16);
            for (; skip > 0 && pos < end; skip--) {
                finder.Insert(pos);
                Take({TokLiteral, 1, finder.At(pos)});
                pos++;
            }
            if (tokens.size() >= kChunkTokens) EmitChunk(false, false);
            continue;
        }
        misses = 0;
        if (cur.length < params.lazyBelow && pos + 1 < end) {
            uint32_t nextLimit = static_cast<uint32_t>(std::min<uint64_t>(end - pos - 1, 260));
            next = Best(pos + 1, nextLimit, &nextGain);
            finder.Insert(pos + 1);
            if (nextGain > gain + static_cast<int>(literalBits)) {
                Take({TokLiteral, 1, finder.At(pos)});
                pos++;
                haveNext = true;
                continue;
            }
            // pos + 1 is already in the chains.
            Take(cur);
            InsertCovered(pos + 2, pos + cur.length);
            pos += cur.length;
            if (tokens.size() >= kChunkTokens) EmitChunk(false, false);
            continue;
        }
        Take(cur);
        InsertCovered(pos + 1, pos + cur.length);
        pos += cur.length;
        if (tokens.size() >= kChunkTokens) EmitChunk(false, false);
    }
}

void LzEncoder::State::UpdatePrices() {
    const uint8_t* mainLen = lengths;
    const uint8_t* distLen = lengths + kLzMainSymbols;
    const uint8_t* lowLen = distLen + kLzDistanceSymbols;
    const uint8_t* repLen = lowLen + kLzLowDistanceSymbols;
    bool any = false;
    for (uint32_t i = 0; i < kLzTableLengths; i++) any |= lengths[i] != 0;
    // Without tables yet: literals of 8 bits and matches about as dear as the lazy parse
    // reckons them. A symbol the tables leave out costs about what its first use would add.
    for (uint32_t i = 0; i < kLzMainSymbols; i++) {
        uint8_t guess = i < 256 ? 8 : i == kLzRepeatLast ? 6 : i < kLzLongMatch ? 7 : 8;
        prices.main[i] = any ? (mainLen[i] ? mainLen[i] : 13) : guess;
    }
    for (uint32_t i = 0; i < kLzDistanceSymbols; i++)
        prices.dist[i] = any ? (distLen[i] ? distLen[i] : 9) : 6;
    for (uint32_t i = 0; i < kLzLowDistanceSymbols; i++)
        prices.low[i] = any ? (lowLen[i] ? lowLen[i] : 7) : 4;
    uint8_t repPrice[kLzRepeatLengthSymbols];
    for (uint32_t i = 0; i < kLzRepeatLengthSymbols; i++)
        repPrice[i] = any ? (repLen[i] ? repLen[i] : 8) : 4;
    for (uint32_t len = kLzOldMatchMin; len <= kLongestRepeat; len++) {
        uint32_t r = kLengthCodes.symbol[len - kLzOldMatchMin];
        prices.repeatLength[len] = static_cast<uint16_t>(repPrice[r] + kLzLengthBits[r]);
    }
    for (uint32_t len = kLzLongMatchMin; len <= kLongestCoded; len++) {
        uint32_t k = kLengthCodes.symbol[len - kLzLongMatchMin];
        prices.longLength[len] =
            static_cast<uint16_t>(prices.main[kLzLongMatch + k] + kLzLengthBits[k]);
    }
}

// The matches at pos, nearest first, each longer than the one before (chain walk as in
// Best); returns the longest length.
uint32_t LzEncoder::State::FindMatches(uint64_t pos, uint32_t limit) {
    found.clear();
    uint64_t reach = std::min<uint64_t>(finder.Reach(pos), kMaxDistance);
    const uint8_t* here = finder.Ptr(pos);
    uint32_t bestLen = 1;
    if (limit >= 2 && pos + 2 <= finder.End()) {
        uint32_t d = static_cast<uint32_t>(pos) - finder.TwoByteCandidate(pos);
        if (d != 0 && d <= 256 && d <= reach && here[0] == here[-static_cast<ptrdiff_t>(d)] &&
            here[1] == here[1 - static_cast<ptrdiff_t>(d)]) {
            bestLen = finder.MatchLength(pos, d, std::min(limit, kLongestCoded));
            found.push_back({bestLen, d});
        }
    }
    if (limit >= 3 && pos + 3 <= finder.End()) {
        uint32_t d = static_cast<uint32_t>(pos) - finder.ThreeByteCandidate(pos);
        if (d != 0 && d < kLzLongerFrom && d <= reach && bestLen < limit &&
            (found.empty() || d > found.back().distance)) {
            uint32_t len = finder.MatchLength(pos, d, std::min(limit, kLongestCoded));
            if (len >= 3 && len > bestLen) {
                bestLen = len;
                found.push_back({len, d});
            }
        }
    }
    if (limit >= 4 && pos + 4 <= finder.End() && bestLen < params.nice) {
        uint32_t cand = finder.FirstCandidate(pos);
        uint32_t previous = 0;
        int depth = params.depth;
        while (depth-- > 0) {
            uint32_t d = static_cast<uint32_t>(pos) - cand;
            if (d == 0 || d > reach || d <= previous) break;
            previous = d;
            uint32_t cap = std::min(limit, kLongestCoded + Adjustment(d));
            if (bestLen >= cap) break;
            if (here[bestLen] == here[static_cast<ptrdiff_t>(bestLen) - d]) {
                uint32_t len = finder.MatchLength(pos, d, cap);
                if (len > bestLen && len >= 3 + Adjustment(d)) {
                    bestLen = len;
                    // A nearer candidate of the same or more length makes this one useless;
                    // the list stays ordered by distance whatever the heads gave.
                    while (!found.empty() && found.back().distance > d) found.pop_back();
                    found.push_back({len, d});
                    if (bestLen >= params.nice) break;
                    if (bestLen >= params.good && depth > params.depth / 4)
                        depth = params.depth / 4;
                }
            }
            cand = finder.NextCandidate(cand);
        }
    }
    return found.empty() ? 0 : bestLen;
}

// The cheapest sequence of tokens, in bits under the current tables, over stretches of
// positions: each position is reached by a literal, a repeat of one of the four distances
// the decoder holds on the way there, or a match, at every length the match allows.
void LzEncoder::State::ParseCosted(uint64_t start, uint64_t end) {
    constexpr uint32_t kSpan = 2048;
    constexpr uint32_t kUnreached = UINT32_MAX;
    nodes.resize(kSpan + kLongestCoded + 4);
    uint64_t pos = start;
    uint32_t misses = 0;
    while (pos < end) {
        uint32_t span = static_cast<uint32_t>(std::min<uint64_t>(kSpan, end - pos));
        Node& first = nodes[0];
        first.cost = 0;
        first.length = 0;
        memcpy(first.reps, oldDistances, sizeof(first.reps));
        first.lastDistance = lastDistance;
        first.lastLength = lastLength;
        uint32_t reached = 0;
        auto reach = [&](uint32_t j) {
            while (reached < j) nodes[++reached].cost = kUnreached;
        };
        auto offer = [&](uint32_t j, uint32_t cost, TokenKind kind, uint32_t length,
                         uint32_t value) {
            reach(j);
            Node& n = nodes[j];
            if (cost < n.cost) {
                n.cost = cost;
                n.kind = kind;
                n.length = length;
                n.value = value;
            }
        };
        uint32_t stop = span;  // the path is taken back from here
        Token tail{TokLiteral, 0, 0};
        uint32_t skip = 0;
        for (uint32_t i = 0; i < span; i++) {
            Node& n = nodes[i];
            if (i > 0) {
                // The decoder's match state at i on the cheapest way there.
                const Node& from = nodes[i - n.length];
                memcpy(n.reps, from.reps, sizeof(n.reps));
                n.lastDistance = from.lastDistance;
                n.lastLength = from.lastLength;
                if (n.kind == TokMatch) {
                    memmove(n.reps + 1, n.reps, 3 * sizeof(uint32_t));
                    n.reps[0] = n.value;
                    n.lastDistance = n.value;
                    n.lastLength = n.length;
                } else if (n.kind == TokRepeat) {
                    uint32_t d = n.reps[n.value];
                    for (uint32_t k = n.value; k > 0; k--) n.reps[k] = n.reps[k - 1];
                    n.reps[0] = d;
                    n.lastDistance = d;
                    n.lastLength = n.length;
                }
            }
            uint64_t p = pos + i;
            uint32_t limit = static_cast<uint32_t>(std::min<uint64_t>(end - p, 260));
            uint32_t base = n.cost;
            offer(i + 1, base + prices.main[finder.At(p)], TokLiteral, 1, finder.At(p));
            if (skip > 0) {
                // Long stretches without a match (packed or random data) are searched ever
                // more sparsely, as in the lazy parse.
                skip--;
                finder.Insert(p);
                continue;
            }
            uint32_t longest = FindMatches(p, limit);
            finder.Insert(p);

            uint64_t reachBack = std::min<uint64_t>(finder.Reach(p), kMaxDistance);
            const uint8_t* here = finder.Ptr(p);
            uint32_t repLen[4] = {};
            uint32_t bestRep = 0, bestRepLen = 0;
            for (uint32_t k = 0; k < 4; k++) {
                uint32_t d = n.reps[k];
                if (d == 0 || d > reachBack || limit < 2 ||
                    here[0] != here[-static_cast<ptrdiff_t>(d)] ||
                    here[1] != here[1 - static_cast<ptrdiff_t>(d)])
                    continue;
                repLen[k] = finder.MatchLength(p, d, limit);
                if (repLen[k] > bestRepLen) {
                    bestRepLen = repLen[k];
                    bestRep = k;
                }
            }
            if (longest == 0 && bestRepLen == 0) {
                misses++;
                skip = std::min<uint32_t>(misses >> 6, 16);
                continue;
            }
            misses = 0;
            // A long match is taken as it is: the way to it, then the match.
            if (std::max(longest, std::min(bestRepLen, kLongestRepeat)) >= params.nice) {
                if (std::min(bestRepLen, kLongestRepeat) >= longest) {
                    tail = {TokRepeat, std::min(bestRepLen, kLongestRepeat), bestRep};
                } else {
                    tail = {TokMatch, longest, found.back().distance};
                }
                stop = i;
                break;
            }
            if (n.lastLength != 0 && n.lastDistance == n.reps[0] && repLen[0] >= n.lastLength)
                offer(i + n.lastLength, base + prices.main[kLzRepeatLast], TokLast, n.lastLength,
                      0);
            for (uint32_t k = 0; k < 4; k++) {
                uint32_t len = std::min(repLen[k], kLongestRepeat);
                if (len < 2) continue;
                uint32_t symbol = base + prices.main[kLzOldDistance + k];
                for (uint32_t l = 2; l <= len; l++)
                    offer(i + l, symbol + prices.repeatLength[l], TokRepeat, l, k);
            }
            uint32_t covered = 1;
            for (const Candidate& c : found) {
                uint32_t d = c.distance;
                uint32_t adjust = Adjustment(d);
                if (covered < 2 && d <= 256) {
                    uint32_t k = ShortSlot(d - 1);
                    offer(i + 2, base + prices.main[kLzShortMatch + k] + kLzShortBits[k], TokMatch,
                          2, d);
                }
                uint32_t from = std::max(covered + 1, 3 + adjust);
                if (from <= c.length) {
                    uint32_t cost = base + DistancePrice(d, DistanceSlot(d - 1));
                    for (uint32_t l = from; l <= c.length; l++)
                        offer(i + l, cost + prices.longLength[l - adjust], TokMatch, l, d);
                }
                covered = std::max(covered, c.length);
            }
        }
        // Back from the end along the cheapest way.
        path.clear();
        for (uint32_t j = stop; j > 0; j -= nodes[j].length) {
            const Node& n = nodes[j];
            path.push_back({n.kind, n.length, n.value});
        }
        for (size_t k = path.size(); k-- > 0;) Take(path[k]);
        pos += stop;
        if (tail.length > 0) {
            Take(tail);
            InsertCovered(pos + 1, pos + tail.length);
            pos += tail.length;
        }
        if (tokens.size() >= kChunkTokens) EmitChunk(false, false);
    }
}

void LzEncoder::State::AddRecord(StandardFilter kind, uint32_t blockLength, uint32_t param0,
                                 uint32_t param1) {
    uint32_t n = static_cast<uint32_t>(std::find(filterKinds.begin(), filterKinds.end(), kind) -
                                       filterKinds.begin());
    bool isNew = n == filterKinds.size();
    BitWriter body;
    uint32_t flags = 0;
    if (n != lastFilter) {
        flags |= kFilterNumberFollows;
        PutNumber(body, n + 1);
    }
    PutNumber(body, 0);  // the block starts where the record stands
    if (isNew || filterLengths[n] != blockLength) {
        flags |= kFilterLengthFollows;
        PutNumber(body, blockLength);
    }
    uint32_t values[kVmInitRegisters] = {};
    uint32_t mask = FilterRecordRegisters(kind, blockLength, param0, param1, values);
    if (mask != 0) {
        flags |= kFilterRegistersFollow;
        body.Put(mask, kVmInitRegisters);
        for (int i = 0; i < kVmInitRegisters; i++) {
            if (mask & (1u << i)) PutNumber(body, values[i]);
        }
    }
    if (isNew) {
        std::vector<uint8_t> code = StandardFilterCode(kind);
        PutNumber(body, static_cast<uint32_t>(code.size()));
        for (uint8_t b : code) body.Put(b, 8);
        filterKinds.push_back(kind);
        filterLengths.push_back(0);
    }
    filterLengths[n] = blockLength;
    lastFilter = n;
    std::vector<uint8_t> record = body.Finish();
    record.insert(record.begin(), static_cast<uint8_t>(flags));
    records.push_back(std::move(record));
    tokens.push_back({TokFilter, 0, static_cast<uint32_t>(records.size() - 1)});
}

void LzEncoder::State::EmitChunk(bool final, bool moreFollow) {
    // Each token's main symbol, and a long match's distance slot, worked out once; the
    // low-distance symbols depend on whether a new block header (which restarts them) comes
    // first, so both plans are made over the matches that code low bits (`far`).
    size_t n = tokens.size();
    syms.resize(n);
    slots.resize(n);
    far.clear();
    for (size_t i = 0; i < n; i++) {
        const Token& t = tokens[i];
        switch (t.kind) {
            case TokLiteral:
                syms[i] = static_cast<uint16_t>(t.value);
                break;
            case TokFilter:
                syms[i] = kLzFilterRecord;
                break;
            case TokLast:
                syms[i] = kLzRepeatLast;
                break;
            case TokRepeat:
                syms[i] = static_cast<uint16_t>(kLzOldDistance + t.value);
                break;
            case TokMatch:
                if (t.length == 2) {
                    syms[i] = static_cast<uint16_t>(kLzShortMatch + ShortSlot(t.value - 1));
                } else {
                    syms[i] = static_cast<uint16_t>(
                        kLzLongMatch +
                        kLengthCodes.symbol[t.length - Adjustment(t.value) - kLzLongMatchMin]);
                    slots[i] = static_cast<uint8_t>(DistanceSlot(t.value - 1));
                    if (slots[i] > kLzLastPlainDistanceSlot)
                        far.push_back(static_cast<uint32_t>(i));
                }
                break;
        }
    }
    // Low-distance symbol per far match (-1: none), 16 where the next 15 repeat the value.
    farRun.assign(far.size() + 1, 0);
    for (size_t j = far.size(); j-- > 0;) {
        uint32_t low = (tokens[far[j]].value - 1) & 15;
        bool same = j + 1 < far.size() && ((tokens[far[j + 1]].value - 1) & 15) == low;
        farRun[j] = same ? farRun[j + 1] + 1 : 1;
    }
    auto planLows = [&](uint32_t startLow, std::vector<int8_t>& lows) {
        lows.resize(far.size());
        uint32_t prev = startLow, repeat = 0;
        for (size_t j = 0; j < far.size(); j++) {
            uint32_t low = (tokens[far[j]].value - 1) & 15;
            if (repeat > 0) {
                repeat--;
                lows[j] = -1;
            } else if (low == prev && farRun[j] >= kLzLowDistanceRepeatCount + 1) {
                lows[j] = kLzLowDistanceRepeat;
                repeat = kLzLowDistanceRepeatCount;
            } else {
                lows[j] = static_cast<int8_t>(low);
                prev = low;
            }
        }
        return prev;
    };
    struct Stats {
        uint32_t freq[kLzTableLengths];
        uint64_t extraBits;
    };
    // Everything but the low-distance symbols is the same under both plans.
    Stats common;
    memset(&common, 0, sizeof(common));
    {
        uint32_t* mainFreq = common.freq;
        uint32_t* distFreq = common.freq + kLzMainSymbols;
        uint32_t* repFreq = distFreq + kLzDistanceSymbols + kLzLowDistanceSymbols;
        mainFreq[kLzEndOfBlock]++;
        for (size_t i = 0; i < n; i++) {
            const Token& t = tokens[i];
            uint32_t sym = syms[i];
            mainFreq[sym]++;
            if (t.kind == TokLiteral) continue;
            if (t.kind == TokRepeat) {
                uint32_t r = kLengthCodes.symbol[t.length - kLzOldMatchMin];
                repFreq[r]++;
                common.extraBits += kLzLengthBits[r];
            } else if (t.kind == TokMatch) {
                if (t.length == 2) {
                    common.extraBits += kLzShortBits[sym - kLzShortMatch];
                } else {
                    common.extraBits += kLzLengthBits[sym - kLzLongMatch];
                    uint32_t slot = slots[i];
                    distFreq[slot]++;
                    uint32_t bits = kLzDistance.bits[slot];
                    common.extraBits += slot > kLzLastPlainDistanceSlot ? bits - 4 : bits;
                }
            } else if (t.kind == TokFilter) {
                common.extraBits += 8 * (records[t.value].size() + 2);
            }
        }
    }
    auto gather = [&](Stats& s, const std::vector<int8_t>& lows) {
        s = common;
        uint32_t* lowFreq = s.freq + kLzMainSymbols + kLzDistanceSymbols;
        for (int8_t low : lows) {
            if (low >= 0) lowFreq[low]++;
        }
    };
    auto payloadBits = [](const Stats& s, const uint8_t* lengths) -> uint64_t {
        uint64_t bits = s.extraBits;
        for (uint32_t i = 0; i < kLzTableLengths; i++) {
            if (s.freq[i] == 0) continue;
            if (lengths[i] == 0) return UINT64_MAX;
            bits += static_cast<uint64_t>(s.freq[i]) * lengths[i];
        }
        return bits;
    };

    uint32_t keepLow = prevLow;
    Stats keepStats;
    uint64_t keepBits = UINT64_MAX;
    if (haveTables) {
        keepLow = planLows(prevLow, keepLows);
        gather(keepStats, keepLows);
        keepBits = payloadBits(keepStats, lengths);
    }
    uint32_t newLow = planLows(0, newLows);
    Stats newStats;
    gather(newStats, newLows);
    uint8_t newLengths[kLzTableLengths];
    uint32_t offset = 0;
    for (uint32_t count :
         {kLzMainSymbols, kLzDistanceSymbols, kLzLowDistanceSymbols, kLzRepeatLengthSymbols}) {
        BuildCodeLengths(newStats.freq + offset, static_cast<int>(count), kMaxCodeBits,
                         newLengths + offset);
        offset += count;
    }
    HeaderPlan header = PlanHeader(newLengths, lengths);
    uint64_t newBits = payloadBits(newStats, newLengths) + header.bits + 8;
    if (haveTables) newBits += lengths[kLzEndOfBlock] + 1;

    uint16_t codes[kLzTableLengths];
    const std::vector<int8_t>* lows = &newLows;
    if (keepBits <= newBits) {
        lows = &keepLows;
        prevLow = keepLow;
    } else {
        if (haveTables) {
            // End of block with new tables following in this file.
            CanonicalCodes(lengths, kLzMainSymbols, codes);
            out.Put(codes[kLzEndOfBlock], lengths[kLzEndOfBlock]);
            out.Put(1, 1);
        }
        WriteHeader(out, header);
        memcpy(lengths, newLengths, sizeof(lengths));
        haveTables = true;
        prevLow = newLow;
    }
    fileStart = false;

    uint64_t literalTotal = 0, literalCount = 0;
    for (uint32_t i = 0; i < 256; i++) {
        literalTotal += static_cast<uint64_t>(newStats.freq[i]) * (lengths[i] ? lengths[i] : 12);
        literalCount += newStats.freq[i];
    }
    if (literalCount > 256)
        literalBits = static_cast<uint32_t>((literalTotal + literalCount / 2) / literalCount);
    if (literalBits < 3) literalBits = 3;
    UpdatePrices();

    offset = 0;
    for (uint32_t count :
         {kLzMainSymbols, kLzDistanceSymbols, kLzLowDistanceSymbols, kLzRepeatLengthSymbols}) {
        CanonicalCodes(lengths + offset, static_cast<int>(count), codes + offset);
        offset += count;
    }
    const uint8_t* mainLen = lengths;
    const uint8_t* distLen = lengths + kLzMainSymbols;
    const uint8_t* lowLen = distLen + kLzDistanceSymbols;
    const uint8_t* repLen = lowLen + kLzLowDistanceSymbols;
    const uint16_t* mainCode = codes;
    const uint16_t* distCode = codes + kLzMainSymbols;
    const uint16_t* lowCode = distCode + kLzDistanceSymbols;
    const uint16_t* repCode = lowCode + kLzLowDistanceSymbols;

    size_t farIndex = 0;
    for (size_t i = 0; i < n; i++) {
        const Token& t = tokens[i];
        uint32_t sym = syms[i];
        out.Put(mainCode[sym], mainLen[sym]);
        if (t.kind == TokLiteral) continue;
        if (t.kind == TokRepeat) {
            uint32_t r = kLengthCodes.symbol[t.length - kLzOldMatchMin];
            out.Put(repCode[r], repLen[r]);
            out.Put(t.length - kLzOldMatchMin - kLzLengthBase[r], kLzLengthBits[r]);
        } else if (t.kind == TokMatch && t.length == 2) {
            uint32_t k = sym - kLzShortMatch;
            out.Put(t.value - 1 - kLzShortBase[k], kLzShortBits[k]);
        } else if (t.kind == TokMatch) {
            uint32_t k = sym - kLzLongMatch;
            out.Put(t.length - Adjustment(t.value) - kLzLongMatchMin - kLzLengthBase[k],
                    kLzLengthBits[k]);
            uint32_t v = t.value - 1;
            uint32_t slot = slots[i];
            out.Put(distCode[slot], distLen[slot]);
            uint32_t bits = kLzDistance.bits[slot];
            uint32_t extra = v - kLzDistance.base[slot];
            if (slot <= kLzLastPlainDistanceSlot) {
                out.Put(extra, bits);
            } else {
                out.Put(extra >> 4, bits - 4);
                int low = (*lows)[farIndex++];
                if (low >= 0) out.Put(lowCode[low], lowLen[low]);
            }
        } else if (t.kind == TokFilter) {
            const std::vector<uint8_t>& record = records[t.value];
            uint32_t length = static_cast<uint32_t>(record.size() - 1);
            uint32_t form = FilterLengthForm(length);
            out.Put(record[0] | form, 8);
            if (form == kFilterLengthInByte)
                out.Put(length - kFilterLengthByteBase, 8);
            else if (form == kFilterLengthInWord)
                out.Put(length, 16);
            for (uint32_t j = 1; j <= length; j++) out.Put(record[j], 8);
        }
    }
    tokens.clear();
    records.clear();

    if (final) {
        out.Put(mainCode[kLzEndOfBlock], mainLen[kLzEndOfBlock]);
        out.Put(0, 1);
        out.Put(moreFollow ? 0 : 1, 1);
    }
}

LzEncoder::LzEncoder(const LzEncoderOptions& options) : state_(new State(options)) {}

LzEncoder::~LzEncoder() = default;

// Bytes go into the window as they come but are parsed in whole pieces from where parsing
// stands, so that the output does not depend on the sizes the caller feeds.
void LzEncoder::State::AddPlain(const uint8_t* data, size_t n) {
    finder.Append(data, n);
    while (finder.End() - parsed >= kPieceSize) {
        Parse(parsed, parsed + kPieceSize);
        parsed += kPieceSize;
    }
}

void LzEncoder::State::ParseAll() {
    if (finder.End() > parsed) Parse(parsed, finder.End());
    parsed = finder.End();
}

void LzEncoder::State::FlushFilterBlock() {
    uint32_t n = static_cast<uint32_t>(pending.size());
    if (n == 0) return;
    std::vector<uint8_t> coded = EncodeBlock(plan, pending.data(), n, pendingFrom);
    // A filter block is a piece of its own: its record stands where it starts.
    ParseAll();
    if (coded.size() == n) {
        AddRecord(plan.kind, n, plan.param0, plan.param1);
        AddPlain(coded.data(), n);
    } else {
        AddPlain(pending.data(), n);
    }
    ParseAll();
    pending.clear();
}

void LzEncoder::BeginFile(bool solid, const char* name, const uint8_t* head, size_t headSize,
                          uint64_t fileSize) {
    State& s = *state_;
    // What the decoder holds before the file, for UndoFile.
    State::Saved& u = s.saved;
    u.valid = true;
    u.solid = solid;
    memcpy(u.oldDistances, s.oldDistances, sizeof(u.oldDistances));
    u.lastDistance = s.lastDistance;
    u.lastLength = s.lastLength;
    memcpy(u.lengths, s.lengths, sizeof(u.lengths));
    u.haveTables = s.haveTables;
    u.prevLow = s.prevLow;
    u.filterKinds = s.filterKinds;
    u.filterLengths = s.filterLengths;
    u.lastFilter = s.lastFilter;
    u.literalBits = s.literalBits;
    u.end = s.finder.End();

    if (!solid) s.Reset();
    s.out = BitWriter();
    s.fileStart = true;
    // A file without kept tables starts with a block header.
    if (!solid) s.haveTables = false;

    s.plan = FilterPlan();
    if (s.options.filters && headSize > 0) s.plan = ChooseFilter(head, headSize, name);
    if (s.plan.kind == StandardNone) {
        s.filterStart = s.filterEnd = fileSize;
    } else {
        s.filterStart = s.plan.start;
        s.filterEnd = s.plan.start + s.plan.length;
        // A stretch reaching the end of what was looked at goes on to the end of the file.
        if (s.filterEnd >= headSize) s.filterEnd = fileSize;
        s.filterEnd = std::min(s.filterEnd, fileSize);
        s.filterStart = std::min(s.filterStart, s.filterEnd);
    }
    s.fed = 0;
    s.pending.clear();
}

void LzEncoder::Feed(const uint8_t* data, size_t n) {
    State& s = *state_;
    while (n > 0) {
        size_t take;
        if (s.fed < s.filterStart) {
            take = static_cast<size_t>(std::min<uint64_t>(n, s.filterStart - s.fed));
            s.AddPlain(data, take);
        } else if (s.fed < s.filterEnd) {
            uint32_t maxBlock = MaxFilterBlock(s.plan.kind);
            if (s.pending.empty()) s.pendingFrom = static_cast<uint32_t>(s.fed);
            uint64_t blockStart = s.fed - s.pending.size();
            uint64_t blockEnd = std::min<uint64_t>(blockStart + maxBlock, s.filterEnd);
            take = static_cast<size_t>(std::min<uint64_t>(n, blockEnd - s.fed));
            s.pending.insert(s.pending.end(), data, data + take);
            if (s.fed + take == blockEnd) s.FlushFilterBlock();
        } else {
            take = n;
            s.AddPlain(data, take);
        }
        s.fed += take;
        data += take;
        n -= take;
    }
}

void LzEncoder::TakeOutput(std::vector<uint8_t>& into) {
    state_->out.TakeBytes(into);
}

void LzEncoder::EndFile(bool moreFollow, std::vector<uint8_t>& into) {
    State& s = *state_;
    // A file that ended early leaves its last block short.
    s.FlushFilterBlock();
    s.ParseAll();
    s.EmitChunk(true, moreFollow);
    s.haveTables = moreFollow;
    std::vector<uint8_t> rest = s.out.Finish();
    into.insert(into.end(), rest.begin(), rest.end());
    s.out = BitWriter();
}

bool LzEncoder::UndoFile() {
    State& s = *state_;
    State::Saved& u = s.saved;
    if (!u.valid) return false;
    u.valid = false;
    s.tokens.clear();
    s.records.clear();
    s.out = BitWriter();
    s.pending.clear();
    memcpy(s.oldDistances, u.oldDistances, sizeof(u.oldDistances));
    s.lastDistance = u.lastDistance;
    s.lastLength = u.lastLength;
    memcpy(s.lengths, u.lengths, sizeof(u.lengths));
    s.haveTables = u.haveTables;
    s.prevLow = u.prevLow;
    s.filterKinds = std::move(u.filterKinds);
    s.filterLengths = std::move(u.filterLengths);
    s.lastFilter = u.lastFilter;
    s.literalBits = u.literalBits;
    s.UpdatePrices();
    // A file that started a stream of its own took nothing before it along: the stream
    // before it cannot go on either way, and the next file starts afresh.
    if (!u.solid) {
        s.Reset();
        return false;
    }
    if (!s.finder.Truncate(u.end)) {
        s.Reset();
        return false;
    }
    s.parsed = u.end;
    return true;
}

std::vector<uint8_t> LzEncoder::EncodeFile(const uint8_t* data, size_t size, bool solid,
                                           bool moreFollow, const char* name) {
    std::vector<uint8_t> out;
    BeginFile(solid, name, data, std::min(size, kFilterLook), size);
    Feed(data, size);
    EndFile(moreFollow, out);
    return out;
}
