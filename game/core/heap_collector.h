// The heap compaction collector. Once per world switch GcCollect slides every in-use block of the
// heap's base space down over the free space in front of it, keeping their order, then calls the
// root function held in GcRootCallback, which walks everything the game can reach and rewrites each
// pointer into a moved block through GcRelocatePointer. Nothing is freed.
//
// Locks: GcCollect enters the three GcWorkerLocks (first, second, third), the movie list lock while
// the movie threads run, and then HeapLock, and holds them for its whole run, so that neither the
// worker threads nor any other thread (the movie threads, the video codec's allocations) use the
// heap while blocks move. Lock order of the game therefore: GcWorkerLocks[0] -> [1] -> [2] ->
// movie list lock -> HeapLock. Root and mark routines run inside all of them: they must not take
// any lock that a thread may hold while it waits for HeapLock or for a worker lock (the device
// lock, the object lock, the sound locks), and must not allocate.
//
// Visit rule of every collector routine (routines named GcMark visit, GcRelocate only relocate):
// - a field that may hold a pointer is looked up only when its value is 8192 or more, and its
//   result is stored back only when it is non-zero: GcRelocateField does exactly that;
// - a heap object reached through such a field is visited at its relocated address, once:
//   `if (GcVisitObject(object)) { ...relocate its fields, visit what they reach... }`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/console/critical_section.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {

inline constexpr uint32_t kGcPlainNumberLimit = 8192;  // smaller words are numbers, never pointers
inline constexpr uint32_t kGcGrayStackCapacity = 2000;
inline constexpr uint32_t kGcGranuleShift = 8;          // the move table's buckets cover 256 bytes each
inline constexpr uint32_t kGcWorkerLockCount = 3;

struct GcMovePair {
  orvix::be<uint32_t> old_block;
  orvix::be<uint32_t> new_block;
};
static_assert(sizeof(GcMovePair) == 8);

// The moves of the running collection; all 0 while none runs.
struct GcMoveTable {
  orvix::guest_ptr<GcMovePair> pairs;  // ascending old (and new) addresses
  orvix::be<uint32_t> low;             // old address of the first moved block
  orvix::be<uint32_t> high;            // old end of the last moved block
  orvix::guest_ptr<orvix::be<int32_t>> buckets;  // per granule: the last pair starting before it
  orvix::be<uint32_t> bucket_base;     // the first block of the swept space
  orvix::be<uint32_t> sweep_end;       // where the swept space ends (the top or a fencepost)
};
static_assert(offsetof(GcMoveTable, bucket_base) == 16);
static_assert(sizeof(GcMoveTable) == 24);

// Marked objects whose marks the final sweep does not reach: directly mapped blocks, and blocks
// in space past the swept one (after a gap in the heap's growth).
struct GcGrayStack {
  orvix::guest_ptr<orvix::be<uint32_t>> entries;  // kGcGrayStackCapacity object pointers; 0 outside a collection
  orvix::be<uint32_t> count;
};
static_assert(sizeof(GcGrayStack) == 8);

struct GcWorkerLockSet {
  orvix::console::GuestCriticalSection locks[kGcWorkerLockCount];  // system messages, save data, sound loader
};

extern bridge::PlacedGuestGlobal<GcMoveTable> g_gc_move_table;
extern bridge::PlacedGuestGlobal<GcGrayStack> g_gc_gray_stack;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_gc_root_callback;  // GcRootCallback: a guest routine
extern bridge::PlacedGuestGlobal<GcWorkerLockSet> g_gc_worker_locks;       // GcWorkerLocks

inline uint32_t GcWorkerLock(uint32_t index) {
  return g_gc_worker_locks.address() + index * uint32_t(sizeof(orvix::console::GuestCriticalSection));
}

// Static initialiser of the three GcWorkerLocks: runs before the game's main; registers the lock
// exit routine.
void GcWorkerLocksStaticInit();

void GcCollect();
// Moves the in-use block at old down to the free block at new, which lies right in front of it,
// and slides the free space behind it.
void GcCompactBlocks(uint32_t new_block, uint32_t old_block);
// The relocated value of a pointer into a moved block (its payload start, or with interior != 0
// anywhere inside it), or 0. Valid only while the root function runs.
uint32_t GcRelocatePointer(uint32_t value, uint32_t interior);

// The old addresses of the running collection's moved blocks: GcRelocatePointer gives 0 for every
// value outside (low, high), so a walk over many words reads the span once and looks up only the
// words inside it. Empty outside a collection.
struct GcMovedSpan {
  uint32_t low = 0;
  uint32_t high = 0;
  bool Holds(uint32_t value) const { return value > low && value < high; }
};
GcMovedSpan GcMovedSpanNow();

// Records a marked object whose mark the final sweep does not clear. Never writes past the
// array: what does not fit is kept aside, counted and cleared all the same.
void GcGrayStackPush(uint32_t object);
// The visit step of the rule above: false when object (a heap payload) was visited already;
// else records it when needed, sets its mark and returns true.
bool GcVisitObject(uint32_t object);
// Marks a record's own block, skipping plain numbers: for marks whose contents are not walked.
inline void GcVisitRecordBlock(uint32_t record) {
  if (record >= kGcPlainNumberLimit) GcVisitObject(record);
}

// Relocates a pointer field by the visit rule and returns its (possibly new) value.
template <typename Field>
uint32_t GcRelocateField(Field& field, uint32_t interior = 0) {
  const uint32_t value = field;
  if (value < kGcPlainNumberLimit) return value;
  const uint32_t relocated = GcRelocatePointer(value, interior);
  if (relocated == 0) return value;
  field = relocated;
  return relocated;
}

}  // namespace tarn::core
