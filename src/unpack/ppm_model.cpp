/*
 * Builds, grows and thins the tree of symbol contexts that the coder's predictions come from.
 * StartModel sets the order and RestartModel lays down a root holding all 256 byte values. When a
 * coded symbol has no ready longest-order context to go to, UpdateModel turns text positions into
 * contexts through CreateSuccessors and adds the symbol to the contexts that lacked it; Rescale
 * halves a context's frequencies once one grows too large. Records refer to each other by heap
 * position, and 0 stands for none or for failure, which UpdateModel answers by starting the tree
 * over.
 */
#include "unpack/ppm_model.h"

namespace {

constexpr uint16_t kInitialBinaryEscape[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                              0x64A1, 0x5ABC, 0x6632, 0x6051};
// Bytes of one state.
constexpr uint32_t kState = 6;
// States gathered at most when building successors: one per order.
constexpr int kMaxSuccessorChain = kPpmMaxOrder;

}  // namespace

PpmModel::PpmModel() {
    memset(charMask, 0, sizeof(charMask));
    memset(binSumm, 0, sizeof(binSumm));
    memset(see, 0, sizeof(see));
    dummySee = SeeContext{0, 0, 0};
}

void PpmModel::StartModel(int order) {
    escCount = 1;
    // Must be set before RestartModel, which derives the run length and orderFall from it.
    maxOrder = order;
    restarts = 0;
    RestartModel();
    // A shift of 7 keeps MaskedHit from adapting this entry.
    dummySee.shift = 7;
}

void PpmModel::RestartModel() {
    memset(charMask, 0, sizeof(charMask));
    alloc.Start();
    // The order counts up to 12, so order 5 gives -6 and order 16 gives -13. While the run length
    // is negative, its top bit selects the upper 32 columns in BinarySummary.
    initRunLength = -(maxOrder < 12 ? maxOrder : 12) - 1;

    uint32_t root = alloc.AllocContext();
    minContext = maxContext = root;
    Set32(root + 8, 0);
    orderFall = maxOrder;
    Set16(root, 256);
    // Each of the 256 states has frequency 1, which leaves 1 of the 257 for the escape.
    SetTotal(root, 257);
    uint32_t stats = alloc.AllocUnits(128);
    Set32(root + 4, stats);
    foundState = stats;
    for (uint32_t i = 0; i < 256; i++) {
        uint8_t* s = Heap(stats + kState * i);
        s[0] = static_cast<uint8_t>(i);
        s[1] = 1;
        memset(s + 2, 0, 4);
    }
    runLength = initRunLength;
    prevSuccess = 0;

    for (int i = 0; i < 128; i++) {
        for (int k = 0; k < 8; k++) {
            // Row i serves states of frequency i + 1, so the start value nears the full scale as
            // the frequency grows: for k = 0, row 0 gets 16384 - 15581 / 2 = 8594 and row 126 gets
            // 16384 - 121 = 16263.
            uint16_t value =
                static_cast<uint16_t>(kPpmBinaryScale - kInitialBinaryEscape[k] / (i + 2));
            for (int m = 0; m < 64; m += 8) binSumm[i][k + m] = value;
        }
    }
    for (int i = 0; i < 25; i++) {
        for (int k = 0; k < 16; k++)
            see[i][k] = SeeContext{static_cast<uint16_t>((5 * i + 10) << 3), 3, 4};
    }
}

// Returns 0 when the symbol is absent, and also for a count above 256, which no intact context
// has.
uint32_t PpmModel::FindState(uint32_t ctx, uint32_t symbol) const {
    uint32_t n = Count(ctx), p = Stats(ctx);
    if (n > 256) return 0;
    for (uint32_t i = 0; i < n; i++, p += kState) {
        if (Sym(p) == symbol) return p;
    }
    return 0;
}

void PpmModel::Rescale() {
    uint32_t ctx = minContext, stats = Stats(ctx);
    uint32_t oldCount = Count(ctx);
    // The found state goes first, the ones before it one place down.
    for (uint32_t p = foundState; p != stats; p -= kState) SwapStates(p, p - kState);
    SetFreq(stats, Freq(stats) + 4);
    SetTotal(ctx, Total(ctx) + 4);

    int esc = static_cast<int>(Total(ctx)) - static_cast<int>(Freq(stats));
    // Below the longest order the halving rounds up, so a frequency of 1 stays 1; with orderFall 0
    // it becomes 0 and the state is dropped further down.
    uint32_t adder = orderFall != 0;
    uint32_t total = (Freq(stats) + adder) >> 1;
    SetFreq(stats, total);
    for (uint32_t i = 1; i < oldCount; i++) {
        uint32_t p = stats + kState * i;
        esc -= static_cast<int>(Freq(p));
        uint32_t f = (Freq(p) + adder) >> 1;
        SetFreq(p, f);
        total += f;
        // Insertion keeps the list in falling order of frequency, so that states halved to 0
        // gather at its end.
        if (f > Freq(p - kState)) {
            uint8_t moving[6];
            memcpy(moving, Heap(p), kState);
            uint32_t q = p;
            do {
                memcpy(Heap(q), Heap(q - kState), kState);
                q -= kState;
            } while (q != stats && f > Freq(q - kState));
            memcpy(Heap(q), moving, kState);
        }
    }

    uint32_t last = stats + kState * (oldCount - 1);
    if (Freq(last) == 0) {
        uint32_t zeros = 0;
        do {
            zeros++;
            last -= kState;
        } while (Freq(last) == 0);
        esc += static_cast<int>(zeros);
        uint32_t count = oldCount - zeros;
        Set16(ctx, count);
        if (count == 1) {
            // The last state moves into the context record, over its total and list fields. Its
            // frequency is halved, rounding up, at least once and until the escape share is down
            // to 1: 60 with an esc of 5 goes to 30, then to 15.
            uint8_t only[6];
            memcpy(only, Heap(stats), kState);
            do {
                only[1] = static_cast<uint8_t>(only[1] - (only[1] >> 1));
                esc >>= 1;
            } while (esc > 1);
            alloc.FreeUnits(stats, static_cast<int>((oldCount + 1) >> 1));
            memcpy(Heap(ctx + 2), only, kState);
            foundState = ctx + 2;
            return;
        }
    }
    // Half the escape share, rounded up, goes into the new total: an esc of 5 adds 3.
    total += static_cast<uint32_t>(esc - (esc >> 1));
    SetTotal(ctx, total);
    uint32_t oldUnits = (oldCount + 1) >> 1, newUnits = (Count(ctx) + 1) >> 1;
    if (oldUnits != newUnits) {
        Set32(ctx + 4,
              alloc.ShrinkUnits(stats, static_cast<int>(oldUnits), static_cast<int>(newUnits)));
    }
    foundState = Stats(ctx);
}

// Returns the context for the text position the found state leads to, or 0 on failure. It walks
// down the suffixes gathering states that still lead to that position, then gives each a new
// one-state context. With skip the found state is left out, as the caller links it itself; p1 is
// the symbol's state in the first suffix if already known, else 0.
uint32_t PpmModel::CreateSuccessors(bool skip, uint32_t p1) {
    uint32_t pc = minContext;
    uint32_t upBranch = Succ(foundState);
    uint32_t symbol = Sym(foundState);
    uint32_t chain[kMaxSuccessorChain];
    int n = 0;
    if (!skip) {
        chain[n++] = foundState;
    }
    if (skip || Suffix(pc) != 0) {
        bool firstStep = true;
        do {
            pc = Suffix(pc);
            if (!IsUnitRef(pc)) return 0;
            uint32_t p;
            if (firstStep && p1 != 0) {
                p = p1;
            } else if (Count(pc) != 1) {
                p = FindState(pc, symbol);
                if (p == 0) return 0;
            } else {
                p = pc + 2;
            }
            firstStep = false;
            // A state leading elsewhere already has its context: the walk ends, and that context
            // becomes the suffix of the new ones.
            if (Succ(p) != upBranch) {
                pc = Succ(p);
                break;
            }
            if (n == kMaxSuccessorChain) return 0;
            chain[n++] = p;
        } while (Suffix(pc) != 0);
    }
    if (n == 0) return pc;

    // Every context built here gets the same state: the symbol that followed in the text.
    uint8_t up[6];
    up[0] = *Heap(upBranch);
    uint32_t upSuccessor = upBranch + 1;
    memcpy(up + 2, &upSuccessor, 4);
    // Only a context may be the suffix of new contexts; anything else means a damaged model.
    if (!IsUnitRef(pc)) return 0;
    if (Count(pc) != 1) {
        uint32_t q = FindState(pc, up[0]);
        if (q == 0) return 0;
        // cf is the symbol's frequency less one, s0 the rest of the total less one per state.
        // Their ratio sets the inherited frequency: cf 5 with s0 20 gives 2, cf 15 with s0 10
        // gives 1 + 59 / 20 = 3.
        uint32_t cf = Freq(q) - 1;
        uint32_t s0 = Total(pc) - Count(pc) - cf;
        uint32_t f;
        if (2 * cf <= s0) {
            f = 1 + (5 * cf > s0);
        } else {
            if (s0 == 0) return 0;
            f = 1 + (2 * cf + 3 * s0 - 1) / (2 * s0);
        }
        up[1] = static_cast<uint8_t>(f);
    } else {
        up[1] = static_cast<uint8_t>(Freq(pc + 2));
    }
    // Runs from the shortest gathered context to the longest, since each new context needs the one
    // before it as its suffix.
    do {
        uint32_t ctx = alloc.AllocContext();
        if (ctx == 0) return 0;
        Set16(ctx, 1);
        memcpy(Heap(ctx + 2), up, kState);
        Set32(ctx + 8, pc);
        Set32(chain[--n] + 2, ctx);
        pc = ctx;
    } while (n != 0);
    return pc;
}

void PpmModel::UpdateModel() {
    uint32_t fsSymbol = Sym(foundState), fsFreq = Freq(foundState), fsSuccessor = Succ(foundState);
    uint32_t p = 0, pc = 0;
    uint32_t successor, ns, s0;
    int steps;

    // p ends as the symbol's state in the suffix context, followed through the swap, and spares
    // CreateSuccessors a search; it stays 0 when this step is passed over.
    if (fsFreq < kPpmMaxFrequency / 4 && (pc = Suffix(minContext)) != 0) {
        if (Count(pc) != 1) {
            p = Stats(pc);
            if (Sym(p) != fsSymbol) {
                p = FindState(pc, fsSymbol);
                if (p != 0 && Freq(p) >= Freq(p - kState)) {
                    SwapStates(p, p - kState);
                    p -= kState;
                }
            }
            if (p != 0 && Freq(p) < kPpmMaxFrequency - 9) {
                SetFreq(p, Freq(p) + 2);
                SetTotal(pc, Total(pc) + 2);
            }
        } else {
            p = pc + 2;
            if (Freq(p) < 32) SetFreq(p, Freq(p) + 1);
        }
    }

    if (orderFall == 0) {
        uint32_t built = CreateSuccessors(true, p);
        Set32(foundState + 2, built);
        minContext = maxContext = built;
        if (built == 0) goto restart;
        return;
    }

    *Heap(alloc.text++) = static_cast<uint8_t>(fsSymbol);
    successor = alloc.text;
    if (alloc.text >= alloc.fakeUnitsStart) goto restart;

    if (fsSuccessor != 0) {
        if (fsSuccessor <= alloc.text) {
            fsSuccessor = CreateSuccessors(false, p);
            if (fsSuccessor == 0) goto restart;
        }
        // At full order again, the states added below can lead straight to the context, so the
        // text byte just written is taken back if there are such states.
        if (--orderFall == 0) {
            successor = fsSuccessor;
            if (maxContext != minContext) alloc.text--;
        }
    } else {
        Set32(foundState + 2, successor);
        fsSuccessor = minContext;
    }

    // The next byte starts in fsSuccessor: ask for it while the states are added.
    Prefetch(fsSuccessor);
    ns = Count(minContext);
    s0 = Total(minContext) - ns - (fsFreq - 1);
    // The chain from the longest context down to the current one; a broken chain means a
    // damaged model, which the restart repairs.
    steps = 0;
    for (pc = maxContext; pc != minContext; pc = Suffix(pc)) {
        if (!IsUnitRef(pc) || ++steps > kPpmMaxOrder + 1) goto restart;
        uint32_t k = Count(pc);
        if (k != 1) {
            // A unit of 12 bytes holds two states, so the list is full exactly when the count is
            // even.
            if ((k & 1) == 0) {
                uint32_t grown = alloc.GrowUnits(Stats(pc), static_cast<int>(k >> 1));
                if (grown == 0) goto restart;
                Set32(pc + 4, grown);
            }
            uint32_t total = Total(pc);
            // A context much smaller than the current one gets more escape share: with k 2, ns 10
            // and total 12 it rises by 1 + 2 to 15.
            SetTotal(pc, total + (2 * k < ns) + 2 * ((4 * k <= ns) & (total <= 8 * k)));
        } else {
            uint32_t list = alloc.AllocUnits(1);
            if (list == 0) goto restart;
            // The state must be copied out before the list position and total are written, because
            // they overlay it.
            memcpy(Heap(list), Heap(pc + 2), kState);
            Set32(pc + 4, list);
            uint32_t f = Freq(list);
            f = f < kPpmMaxFrequency / 4 - 1 ? 2 * f : kPpmMaxFrequency - 4;
            SetFreq(list, f);
            SetTotal(pc, f + initEsc + (ns > 3));
        }
        uint32_t total = Total(pc);
        // The new state's frequency follows the symbol's weight in the current context. With total
        // 14 and s0 6, fsFreq 1 gives cf 40 against sf 20, so frequency 2 and total 17; fsFreq 3
        // gives cf 120, so frequency 4 and total 18.
        uint32_t cf = 2 * fsFreq * (total + 6), sf = s0 + total;
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            SetTotal(pc, total + 3);
        } else {
            cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
            SetTotal(pc, total + cf);
        }
        uint32_t added = Stats(pc) + kState * k;
        uint8_t* s = Heap(added);
        s[0] = static_cast<uint8_t>(fsSymbol);
        s[1] = static_cast<uint8_t>(cf);
        Set32(added + 2, successor);
        Set16(pc, k + 1);
    }
    maxContext = minContext = fsSuccessor;
    return;

restart:
    RestartModel();
    restarts++;
    // Zero tells UpdateAfterSymbol to set escCount back to 1 and clear charMask.
    escCount = 0;
}
