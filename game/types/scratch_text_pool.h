// The scratch text pool of the describe methods: one pool of 0x20000-byte text buffers, created
// when a description starts, handed out one buffer at a time and given back in bulk by writing
// back the in-use count that a caller read before it took buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::types {

inline constexpr uint32_t kScratchTextSize = 0x20000;
inline constexpr uint32_t kScratchPoolGrowth = 5;

struct ScratchTextPool {
  orvix::be<uint32_t> buffers;  // u32 buffer addresses, capacity entries, in the game heap
  orvix::be<uint32_t> used;
  orvix::be<uint32_t> capacity;
};
static_assert(offsetof(ScratchTextPool, used) == 4);
static_assert(offsetof(ScratchTextPool, capacity) == 8);
static_assert(sizeof(ScratchTextPool) == 12);

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_scratch_text_pool_pointer;  // ScratchTextPoolPointer

// Creates the pool with five buffers and stores it in the pool pointer, freeing (logged) a pool
// still left there. False (logged) when the heap cannot supply it: then no pool is left behind,
// the pointer is 0 and the description fails.
bool ScratchTextPoolCreate();
// The next buffer of the pool; never 0. When the pool cannot grow it keeps its array and
// capacity, marks the description failed and hands out the spare buffer kept for that case.
uint32_t ScratchBufferNext(uint32_t pool);
// Frees every buffer, the array and the record, and clears the pool pointer. Logged and skipped
// without a pool.
void ScratchTextPoolDestroy();
// True when a buffer request since ScratchTextPoolCreate could not be met by the pool.
bool ScratchTextPoolFailed();

// Keeps the pool's in-use count for a scope and writes it back at the end, reading the pool
// pointer again, so that every scratch text taken inside the scope returns to the pool.
class ScratchScope {
 public:
  ScratchScope();
  ~ScratchScope();
  ScratchScope(const ScratchScope&) = delete;
  ScratchScope& operator=(const ScratchScope&) = delete;

  // False (logged) when there is no pool: the caller then does nothing.
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  uint32_t used_ = 0;
};

}  // namespace tarn::types
