// A log line that a fault can repeat every frame: the first occurrence is written, later ones are
// only counted, and the line is written again with its count at the 10th, 100th, 1,000th ...
// occurrence, so that a fault that lasts leaves a handful of lines and its count, not a line a frame.
#pragma once

#include <atomic>
#include <cstdint>

namespace tarn::core {

class RepeatedLine {
 public:
  // The number of this occurrence (1 for the first) when the line is to be written now, else 0.
  uint64_t Note() {
    const uint64_t n = seen_.fetch_add(1, std::memory_order_relaxed) + 1;
    uint64_t mark = 1;
    while (mark < n && mark <= UINT64_MAX / 10) mark *= 10;
    return mark == n ? n : 0;
  }
  uint64_t seen() const { return seen_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> seen_{0};
};

}  // namespace tarn::core
