/*
 * Lends out large text buffers from a pool that works like a stack. Creation clears the failed
 * flag and publishes the pool; ScratchBufferNext then hands out the entry at the in-use count and
 * raises the count, growing the array when every entry is out. Buffers are not returned singly: a
 * ScratchScope saves the count and writes it back, which makes the later entries available again
 * while their memory stays with the pool.
 */
#include "game/types/scratch_text_pool.h"

#include <array>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_allocator.h"
#include "game/types/append_formatted.h"
#include "game/types/definition_object.h"

namespace tarn::types {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_scratch_text_pool_pointer{"types.scratch_text_pool_pointer"};

namespace {

using orvix::be;

// Handed out when the pool cannot grow, so that no taker ever writes through address 0.
bridge::PlacedGuestGlobal<std::array<char, kScratchTextSize>> g_scratch_spare{"types.scratch_spare"};
bridge::PlacedGuestGlobal<uint8_t> g_scratch_failed{"types.scratch_failed"};

// Capacity limit: the array's byte size must stay far inside 32 bits.
constexpr uint32_t kMaxScratchBuffers = 0x10000;

ScratchTextPool& Pool(uint32_t pool) { return core::GuestRef<ScratchTextPool>(pool); }
be<uint32_t>& Entry(uint32_t array, uint32_t i) { return core::GuestRef<be<uint32_t>>(array + 4 * i); }

uint32_t NewBlock(uint32_t size) {
  core::HeapLockScope lock;
  return core::HeapNew(size);
}

void FreeBlock(uint32_t block) {
  core::HeapLockScope lock;
  core::HeapFree(block);
}

// Allocates the buffers of entries from..to-1; false when the heap runs out (the entries
// allocated so far stay, the rest hold 0).
bool FillEntries(uint32_t array, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i < to; ++i) {
    const uint32_t buffer = NewBlock(kScratchTextSize);
    Entry(array, i) = buffer;
    if (buffer == 0) {
      // Zeroing the remaining entries lets the caller's cleanup tell allocated buffers from slots
      // never filled.
      for (uint32_t rest = i + 1; rest < to; ++rest) Entry(array, rest) = 0;
      return false;
    }
  }
  return true;
}

void FreePool(uint32_t pool) {
  // Copes with a half-built pool: no array means nothing to walk, and entries holding 0 are
  // skipped.
  const uint32_t array = Pool(pool).buffers;
  if (array != 0) {
    for (uint32_t i = 0; i < Pool(pool).capacity; ++i) {
      const uint32_t buffer = Entry(array, i);
      if (buffer != 0) FreeBlock(buffer);
      Entry(array, i) = 0;
    }
    FreeBlock(array);
  }
  Pool(pool).buffers = 0;
  FreeBlock(pool);
}

// Every refused request gets this same buffer and the in-use count does not move, so the failed
// flag is what tells that the text cannot be relied on.
uint32_t Spare(const char* why, uint32_t pool) {
  ORVIX_LOG_ERROR(TypesLog(), "Types: scratch text pool {:#010x}: {}; the description fails", pool, why);
  *g_scratch_failed = 1;
  return g_scratch_spare.address();
}

}  // namespace

bool ScratchTextPoolCreate() {
  *g_scratch_failed = 0;
  AppendOverflowLogReset();
  // A pool that an earlier description left behind would be lost with its buffers.
  if (const uint32_t left = *g_scratch_text_pool_pointer; left != 0) {
    ORVIX_LOG_WARN(TypesLog(), "Types: scratch text pool {:#010x} was left behind; it is freed", left);
    FreePool(left);
  }
  *g_scratch_text_pool_pointer = 0;
  const uint32_t pool = NewBlock(sizeof(ScratchTextPool));
  if (pool == 0) {
    ORVIX_LOG_ERROR(TypesLog(), "Types: no memory for the scratch text pool");
    *g_scratch_failed = 1;
    return false;
  }
  Pool(pool) = {0, 0, 0};
  const uint32_t array = NewBlock(4 * kScratchPoolGrowth);
  if (array != 0) {
    // Array and capacity are recorded before the buffers are made, so that FreePool finds the ones
    // already allocated if filling stops early.
    Pool(pool).buffers = array;
    Pool(pool).capacity = kScratchPoolGrowth;
  }
  if (array == 0 || !FillEntries(array, 0, kScratchPoolGrowth)) {
    ORVIX_LOG_ERROR(TypesLog(), "Types: no memory for the scratch text pool's buffers");
    FreePool(pool);
    *g_scratch_failed = 1;
    return false;
  }
  *g_scratch_text_pool_pointer = pool;
  return true;
}

uint32_t ScratchBufferNext(uint32_t pool) {
  if (pool == 0) return Spare("no pool", pool);
  ScratchTextPool& p = Pool(pool);
  const uint32_t used = p.used;
  const uint32_t capacity = p.capacity;
  if (used > capacity) return Spare("in-use count past the capacity", pool);
  if (used == capacity) {
    // Capacity grows in fives from 5, so the last growth allowed is from 65530 to 65535.
    if (capacity > kMaxScratchBuffers - kScratchPoolGrowth) return Spare("too many buffers", pool);
    const uint32_t grown = capacity + kScratchPoolGrowth;
    uint32_t array = 0;
    {
      // Both calls are the locked forms, so the lock is taken here; it is released before
      // FillEntries, which takes it again for each buffer.
      core::HeapLockScope lock;
      array = p.buffers != 0 ? core::HeapReallocLocked(p.buffers, 4 * grown) : core::NewLocked(4 * grown);
    }
    if (array == 0) return Spare("no memory to grow the array", pool);
    // Stored before the fill can fail, because the reallocation may have moved the array and the
    // old address must not be used again.
    Pool(pool).buffers = array;
    // Entries that get no buffer hold 0 and make the pool keep its old capacity.
    if (!FillEntries(array, used, grown)) {
      for (uint32_t i = used; i < grown; ++i) {
        if (Entry(array, i) != 0) FreeBlock(Entry(array, i));
        Entry(array, i) = 0;
      }
      return Spare("no memory for new buffers", pool);
    }
    Pool(pool).capacity = grown;
  }
  const uint32_t buffer = Entry(Pool(pool).buffers, used);
  if (buffer == 0) return Spare("an entry without a buffer", pool);
  // The count moves only after a buffer was found, so a refused request uses up no entry.
  Pool(pool).used = used + 1;
  return buffer;
}

void ScratchTextPoolDestroy() {
  const uint32_t pool = *g_scratch_text_pool_pointer;
  if (pool == 0) {
    ORVIX_LOG_WARN(TypesLog(), "Types: no scratch text pool to destroy");
    return;
  }
  FreePool(pool);
  *g_scratch_text_pool_pointer = 0;
}

// The flag is also set when creation fails, and it outlives the pool: only the next
// ScratchTextPoolCreate clears it.
bool ScratchTextPoolFailed() { return *g_scratch_failed != 0; }

ScratchScope::ScratchScope() {
  const uint32_t pool = *g_scratch_text_pool_pointer;
  if (pool == 0) {
    ORVIX_LOG_ERROR(TypesLog(), "Types: describe called without a scratch text pool; nothing is written");
    return;
  }
  ok_ = true;
  // If 3 buffers are out here and the scope takes 2 more, the destructor sets the count from 5
  // back to 3, and entries 3 and 4 are handed out again.
  used_ = Pool(pool).used;
}

ScratchScope::~ScratchScope() {
  if (!ok_) return;
  // The pool may have been destroyed inside the scope; the pointer is then 0 and there is no count
  // to restore.
  const uint32_t pool = *g_scratch_text_pool_pointer;
  if (pool != 0) Pool(pool).used = used_;
}

}  // namespace tarn::types
