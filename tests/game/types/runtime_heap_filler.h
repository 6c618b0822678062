// Fills the console runtime library's heap (behind GuestMalloc and the GPU resources) so that its
// allocations fail until Release. The caller keeps the address space reserved meanwhile, so that
// the heap cannot grow.
#pragma once

#include <cstdint>
#include <vector>

#include "orvix/console/heaps.h"

namespace tarn::test {

class RuntimeHeapFiller {
 public:
  ~RuntimeHeapFiller() { Release(); }
  void Fill() {
    for (uint32_t size = 16u << 20; size >= 16; size /= 2) {
      for (;;) {
        const uint32_t block = orvix::console::GuestMalloc(size);
        if (block == 0) break;
        blocks_.push_back(block);
      }
    }
  }
  void Release() {
    for (uint32_t block : blocks_) orvix::console::GuestFree(block);
    blocks_.clear();
  }

 private:
  std::vector<uint32_t> blocks_;
};

}  // namespace tarn::test
