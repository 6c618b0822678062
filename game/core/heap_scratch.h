// A zeroed game-heap block for the length of one step, given back when the step ends.
#pragma once

#include <cstdint>

#include "game/core/heap.h"

namespace tarn::core {

class HeapScratch {
 public:
  explicit HeapScratch(uint32_t size) : address_(NewLockedZeroed(size)) {}
  ~HeapScratch() {
    if (address_ != 0) HeapFreeLocked(address_);
  }
  HeapScratch(const HeapScratch&) = delete;
  HeapScratch& operator=(const HeapScratch&) = delete;
  uint32_t address() const { return address_; }
  explicit operator bool() const { return address_ != 0; }

 private:
  uint32_t address_;
};

}  // namespace tarn::core
