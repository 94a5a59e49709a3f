/*
 * Turns byte counts into a percentage on stderr, writing only when the displayed figure changes,
 * so Add can be called for small pieces.
 */
#include "progress.h"

#include <cstdio>

#include "host_files.h"

namespace zubmake {

// Progress is for a person watching: a log or a pipe gets none.
ProgressMeter::ProgressMeter(uint64_t total, bool enabled)
    : total_(total),
      enabled_(enabled && total >= kProgressFrom && StderrIsTerminal()),
      terminal_(StderrIsTerminal()) {}

// Ends a line left short of 100%, so later output starts on a fresh one.
ProgressMeter::~ProgressMeter() {
    if (enabled_ && terminal_ && shown_ >= 0 && shown_ < 100) std::fputc('\n', stderr);
}

void ProgressMeter::Add(uint64_t bytes) {
    if (!enabled_) return;
    done_ += bytes;
    // An enabled meter has a total of at least kProgressFrom, so this never divides by zero.
    int percent = static_cast<int>(done_ >= total_ ? 100 : done_ * 100 / total_);
    int step = terminal_ ? percent : percent / 10 * 10;
    if (step == shown_) return;
    shown_ = step;
    if (terminal_)
        std::fprintf(stderr, "\rzubmake: %3d%%%s", step, step == 100 ? "\n" : "");
    else
        std::fprintf(stderr, "zubmake: %d%%\n", step);
    std::fflush(stderr);
}

void ProgressMeter::Done() {
    if (!enabled_ || shown_ == 100) return;
    done_ = total_;
    Add(0);
}

}  // namespace zubmake
