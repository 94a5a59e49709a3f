// A crafted packed stream that keeps the filter machine busy: one program that counts down
// (two steps a round, ending just inside the 25 million steps of one run when asked to),
// defined by the first record and reused by further records of a single byte each. All of
// them wait on the same block, so that the runs form one chain over it. The program leaves
// the block as it is: decoded in full, the output is the block.
#pragma once

#include <cstdint>
#include <vector>

#include "bit_writer.h"
#include "lz_stream_writer.h"
#include "vm_assembler.h"

struct RunawayFilter {
    std::vector<uint8_t> packed;
    std::vector<uint8_t> output;
};

// The steps of one run: the start, two a round, and the end (the code's padding reads as one
// more command, then the return).
constexpr uint64_t RunawaySteps(uint32_t rounds) {
    return 2 * uint64_t{rounds} + 3;
}
// Rounds of the countdown whose run ends just inside one run's step budget.
constexpr uint32_t kRoundsJustInsideTheStepBudget = kVmStepBudget / 2 - 1000;

// `records` records in all, the block of `blockLength` bytes. Long blocks are decoded from a
// few literals and long matches.
inline RunawayFilter RunawayFilterStream(uint32_t records, uint32_t rounds, uint32_t blockLength) {
    VmAssembler as;
    VmAssembler::Label loop = as.NewLabel();
    as.Op(VmMov, VmAssembler::R(0), VmAssembler::Imm(rounds));
    as.Bind(loop);
    as.Op(VmDec, VmAssembler::R(0));
    as.Jump(VmJnz, loop);
    std::vector<uint8_t> code = as.Code();

    StreamWriter w;
    w.StandardHeader();
    BitWriter define;
    PutNumber(define, 0);  // the block starts here
    PutNumber(define, blockLength);
    PutNumber(define, static_cast<uint32_t>(code.size()));
    for (uint8_t b : code) define.Put(b, 8);
    w.Record(kFilterLengthFollows, define.Finish());
    // The last definition again, the block here, its remembered length.
    BitWriter reuse;
    PutNumber(reuse, 0);
    std::vector<uint8_t> again = reuse.Finish();
    for (uint32_t i = 1; i < records; i++) w.Record(0, again);

    RunawayFilter r;
    const char text[] = "runaway!";
    for (uint32_t i = 0; i < blockLength && i < 8; i++) {
        w.Literal(static_cast<uint8_t>(text[i]));
        r.output.push_back(static_cast<uint8_t>(text[i]));
    }
    while (r.output.size() < blockLength) {
        uint32_t n = blockLength - static_cast<uint32_t>(r.output.size());
        if (n > 258) n = 258;
        if (n < 3) {
            uint8_t b = r.output[r.output.size() - 8];
            w.Literal(b);
            r.output.push_back(b);
            continue;
        }
        w.LongMatch(n, 8);
        for (uint32_t i = 0; i < n; i++) {
            uint8_t b = r.output[r.output.size() - 8];
            r.output.push_back(b);
        }
    }
    w.EndOfFile(false);
    r.packed = w.Finish();
    return r;
}

// A crafted stream that floods the filter queue: a program with `staticBytes` bytes of
// static data, then `records` runs of it, each a record of one byte, all on a block that
// never completes (longer than what follows). Decoded in full the output is "head", the
// bytes before the block; nothing ever runs.
inline RunawayFilter QueueFloodStream(uint32_t records, uint32_t staticBytes) {
    VmAssembler as;
    as.SetStaticData(std::vector<uint8_t>(staticBytes, 0x5A));
    as.Op(VmNop);
    std::vector<uint8_t> code = as.Code();

    StreamWriter w;
    w.StandardHeader();
    w.Literals("head");
    BitWriter define;
    PutNumber(define, 0);
    PutNumber(define, 0x300000);
    PutNumber(define, static_cast<uint32_t>(code.size()));
    for (uint8_t b : code) define.Put(b, 8);
    w.Record(kFilterLengthFollows, define.Finish());
    BitWriter reuse;
    PutNumber(reuse, 0);
    std::vector<uint8_t> again = reuse.Finish();
    for (uint32_t i = 1; i < records; i++) w.Record(0, again);
    w.Literals("block");
    w.EndOfFile(false);
    return RunawayFilter{w.Finish(), {'h', 'e', 'a', 'd'}};
}
