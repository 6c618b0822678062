// Routes guest loads and stores in the device-register window (0x7F000000 to 0x7FFFFFFF) to the
// handlers registered for their ranges (the GPU's registers from 0x7FC80000).
#pragma once

#include <cstdint>
#include <vector>

#include "orvix/thread/read_mostly_lock.h"

namespace orvix::runtime {

using MMIOReadCallback = uint32_t (*)(void* context, uint32_t address);
using MMIOWriteCallback = void (*)(void* context, uint32_t address, uint32_t value);

class MMIOHandler {
 public:
  static constexpr uint32_t kWindowStart = 0x7F000000;
  static constexpr uint32_t kWindowEnd = 0x80000000;

  static MMIOHandler* global_handler();

  // Claims [base, base + size) inside the window; false when it overlaps a claimed range.
  bool RegisterRange(uint32_t base, uint32_t size, void* context, MMIOReadCallback read, MMIOWriteCallback write);
  void UnregisterRange(uint32_t base);

  // Values are in host order. False when no handler claims the address. A range unregistered has
  // no call of its handlers in flight once UnregisterRange returns. Inline: a store of the ring's
  // write pointer follows every draw.
  bool CheckLoad(uint32_t address, uint32_t* value) const {
    return lock_.WhileReading([&] {
      const Range* r = Find(address);
      if (!r || !r->read) return false;
      *value = r->read(r->context, address);
      return true;
    });
  }
  bool CheckStore(uint32_t address, uint32_t value) const {
    return lock_.WhileReading([&] {
      const Range* r = Find(address);
      if (!r || !r->write) return false;
      r->write(r->context, address, value);
      return true;
    });
  }

 private:
  struct Range {
    uint32_t base;
    uint32_t size;
    void* context;
    MMIOReadCallback read;
    MMIOWriteCallback write;
  };
  const Range* Find(uint32_t address) const {
    for (const Range& r : ranges_) {
      if (address - r.base < r.size) return &r;
    }
    return nullptr;
  }

  // Every access reads the ranges: its threads pay no locked instruction for it.
  mutable thread::ReadMostlyLock lock_;
  std::vector<Range> ranges_;
};

}  // namespace orvix::runtime
