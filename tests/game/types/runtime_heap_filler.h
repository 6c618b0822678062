// Fills the console runtime library's heap (behind GuestMalloc and the GPU resource records) so
// that its allocations fail until Release. The caller keeps the address space reserved meanwhile, so that
// the heap cannot grow.
#pragma once

#include <cstdint>
#include <vector>

#include "orvix/console/graphics.h"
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

// Takes every page of the graphics library's physical memory but one.
class PhysicalMemoryFiller {
 public:
  ~PhysicalMemoryFiller() { Release(); }
  void FillLeavingOnePage() {
    uint32_t last_size = 0;
    for (uint32_t size = 256u << 20; size >= kPage; size /= 2) {
      while (const uint32_t block = orvix::console::GuestPhysicalAlloc(size, 0xFFFFFFFF, 0, 0)) {
        blocks_.push_back(block);
        last_size = size;
      }
    }
    if (blocks_.empty()) return;
    // The last block back, and taken again less one page.
    orvix::console::GuestPhysicalFree(blocks_.back());
    blocks_.pop_back();
    if (last_size > kPage) blocks_.push_back(orvix::console::GuestPhysicalAlloc(last_size - kPage, 0xFFFFFFFF, 0, 0));
  }
  void Release() {
    for (uint32_t block : blocks_) orvix::console::GuestPhysicalFree(block);
    blocks_.clear();
  }

 private:
  static constexpr uint32_t kPage = 0x1000;
  std::vector<uint32_t> blocks_;
};

}  // namespace tarn::test
