// Progress on stderr while large inputs are read: a percentage that updates in place on
// a terminal, a line every tenth elsewhere.
#pragma once

#include <cstdint>

namespace zubmake {

// Inputs smaller than this finish too quickly for progress to be worth showing.
constexpr uint64_t kProgressFrom = 16ull << 20;

class ProgressMeter {
  public:
    ProgressMeter(uint64_t total, bool enabled);
    ~ProgressMeter();
    void Add(uint64_t bytes);
    void Done();

  private:
    uint64_t total_;
    uint64_t done_ = 0;
    bool enabled_;
    bool terminal_;
    int shown_ = -1;
};

}  // namespace zubmake
