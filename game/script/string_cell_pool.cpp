/*
 * Allocates script strings as runs of cells and keeps track of who owns them. A run is described
 * by bits alone: alloc_bits marks its cells as taken and cont_bits marks the cells after its
 * first, so StringRunStart and StringRunEnd can recover its bounds from an address. The owner word
 * of the first cell names the variable that holds the run, and 0 there makes it a temporary.
 * Claiming, freeing and changing owners must keep bits, owner words and the variable's own word in
 * step, since lookups check them against each other.
 */
#include "game/script/string_cell_pool.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_vm.h"
#include "orvix/console/memory_routines.h"

namespace tarn::script {

bridge::PlacedGuestGlobal<orvix::guest_ptr<StringCellPool>> g_string_cell_pool{"script.string_cell_pool"};

namespace {

constexpr uint32_t kCellsOffset = offsetof(StringCellPool, cells);

StringCellPool& Pool(uint32_t pool) { return core::GuestRef<StringCellPool>(pool); }

bool ValidCell(int32_t index) { return index >= 0 && index < kStringCellCount; }

void MarkDeferred(StringCellPool& p, int32_t first, int32_t end) {
  p.deferred_pending = 1;
  for (int32_t i = first; i < end; ++i) BitSet(p.deferred_bits, i);
}

}  // namespace

// The sum is done in 64 bits and then clamped. For n = 2147483647 and unit 2 it is 4294967296,
// which becomes INT32_MAX instead of wrapping to 0; a negative length such as -5 gives 0.
int32_t StringRequestBytes(int64_t n, uint32_t unit) {
  return int32_t(std::clamp<int64_t>((n + 1) * unit, 0, INT32_MAX));
}

// Cell 3 lies at pool + 132 + 96. The index is not checked.
uint32_t StringCellAddress(uint32_t pool, int32_t index) {
  return pool + kCellsOffset + uint32_t(index) * kStringCellSize;
}

int32_t StringRunStart(uint32_t pool, uint32_t address) {
  const uint32_t cells = pool + kCellsOffset;
  // Tested before the subtraction, which would wrap for an address below the cells. Pool 0 also
  // ends here, so callers may pass a null pool.
  if (pool == 0 || address < cells) return -1;
  const uint32_t offset = address - cells;
  if (offset >= uint32_t(kStringCellCount) * kStringCellSize || offset % kStringCellSize != 0) return -1;
  // Only the first cell of a run in use: a cell inside a run, or a free one, is no string of the
  // pool's.
  const int32_t index = int32_t(offset / kStringCellSize);
  const StringCellPool& p = Pool(pool);
  if (!BitTest(p.runs.alloc_bits, index) || BitTest(p.runs.cont_bits, index)) return -1;
  return index;
}

// A run of three cells at 4 has continuation bits on 5 and 6, so the end is 7. A neighbouring run
// stops the walk because its first cell has no such bit.
int32_t StringRunEnd(uint32_t pool, int32_t index) {
  const StringCellPool& p = Pool(pool);
  int32_t end = index + 1;
  while (end < kStringCellCount && BitTest(p.runs.cont_bits, end)) ++end;
  return end;
}

uint32_t StringCellPoolCreate() {
  const uint32_t pool = core::NewLocked(sizeof(StringCellPool));
  if (pool == 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "StringCellPoolCreate: no {} bytes for the string cell pool", sizeof(StringCellPool));
    return 0;
  }
  StringCellPoolClear(pool);
  return pool;
}

void StringCellPoolClear(uint32_t pool) {
  StringCellPool& p = Pool(pool);
  p.runs.cursor = 0;
  std::fill(std::begin(p.runs.alloc_bits), std::end(p.runs.alloc_bits), 0u);
  std::fill(std::begin(p.runs.cont_bits), std::end(p.runs.cont_bits), 0u);
  std::fill(std::begin(p.deferred_bits), std::end(p.deferred_bits), 0u);
  std::fill(std::begin(p.owner), std::end(p.owner), 0u);
  p.deferred_pending = 0;
}

// A request of 40 bytes takes two cells. Only the first cell's owner word is written; the others
// are 0 already, as StringRunFree and StringCellPoolClear leave them.
int32_t StringCellsClaim(uint32_t pool, uint32_t owner_ref, int32_t byte_count, uint8_t deferred) {
  const int32_t count = StringCellsFor(byte_count);
  const int32_t first = BitmapRunClaim(pool + uint32_t(offsetof(StringCellPool, runs)), count);
  if (first < 0) return -1;
  StringCellPool& p = Pool(pool);
  if (owner_ref != 0) core::GuestRef<orvix::be<uint32_t>>(owner_ref) = StringCellAddress(pool, first);
  p.owner[first] = owner_ref;
  if (deferred != 0) MarkDeferred(p, first, first + count);
  return first;
}

void StringRunFree(uint32_t pool, int32_t index) {
  if (!ValidCell(index)) return;
  StringCellPool& p = Pool(pool);
  // Found before any bit is cleared, because the continuation bits are what mark the end.
  const int32_t end = StringRunEnd(pool, index);
  for (int32_t i = index; i < end; ++i) {
    BitClear(p.runs.alloc_bits, i);
    BitClear(p.runs.cont_bits, i);
  }
  // Moves the cursor back to the hole so that later claims can find it: with the cursor at 20,
  // freeing a run at 8 sets it to 8.
  if (index < p.runs.cursor) p.runs.cursor = index;
  for (int32_t i = index; i < end; ++i) {
    p.owner[i] = 0;
    BitClear(p.deferred_bits, i);
  }
}

void HandleSlotIndex(uint32_t pool, uint32_t address) {
  const int32_t index = StringRunStart(pool, address);
  if (index < 0 || Pool(pool).owner[index] != 0) return;
  StringRunFree(pool, index);
}

// Both directions must agree: the variable holds the run's address and the pool names that
// variable as owner. A second variable with a copy of the address gets -1.
int32_t StringRunIndex(uint32_t pool, uint32_t ref) {
  const int32_t index = StringRunStart(pool, core::GuestRef<orvix::be<uint32_t>>(ref));
  if (index < 0 || Pool(pool).owner[index] != ref) return -1;
  return index;
}

void StringRunSetOwner(uint32_t pool, uint32_t ref, int32_t index, uint8_t deferred) {
  if (!ValidCell(index)) return;
  StringCellPool& p = Pool(pool);
  const int32_t end = StringRunEnd(pool, index);
  core::GuestRef<orvix::be<uint32_t>>(ref) = StringCellAddress(pool, index);
  p.owner[index] = ref;
  // Keeps the rule that only a run's first cell has an owner word.
  for (int32_t i = index + 1; i < end; ++i) p.owner[i] = 0;
  if (deferred != 0) MarkDeferred(p, index, end);
}

// Shrinking a run of four cells to 40 bytes needs two, so the last two are freed and the address
// stays. The deferred argument counts only when a new run is claimed.
int32_t StringRunResize(uint32_t pool, uint32_t ref, int32_t index, int32_t byte_count, uint8_t deferred) {
  if (!ValidCell(index)) return -1;
  const int32_t need = StringCellsFor(byte_count);
  const int32_t have = StringRunEnd(pool, index) - index;
  if (need < have) {
    // A request of no bytes keeps the first cell: a run is never empty.
    StringRunFree(pool, index + std::max(need, 1));
    return index;
  }
  if (need == have) return index;
  // Freed first so that the new claim can use these cells too, together with free neighbours.
  StringRunFree(pool, index);
  return StringCellsClaim(pool, ref, byte_count, deferred);
}

// The run is looked up through new_ref, as the variable has already moved; the owner word changes
// only if it still names old_ref.
void StringRunMoveOwner(uint32_t pool, uint32_t old_ref, uint32_t new_ref) {
  const int32_t index = StringRunStart(pool, core::GuestRef<orvix::be<uint32_t>>(new_ref));
  if (index >= 0 && Pool(pool).owner[index] == old_ref) Pool(pool).owner[index] = new_ref;
}

void StringCellPoolMark(uint32_t pool) {
  if (pool < kScriptReferenceMin || !core::GcVisitObject(pool)) return;
  // Owner words point at variables, which can lie inside a larger block, hence the interior flag.
  for (orvix::be<uint32_t>& owner : Pool(pool).owner) core::GcRelocateField(owner, /*interior=*/1);
}

// With the terminator, 31 characters fill one cell and 32 need two.
uint32_t StringTempAlloc(int32_t n) {
  const uint32_t pool = *g_string_cell_pool;
  if (pool == 0) return 0;
  const int32_t index = StringCellsClaim(pool, 0, StringRequestBytes(n, kNarrowCharBytes), 0);
  return index < 0 ? 0 : StringCellAddress(pool, index);
}

uint32_t StringTempAllocWide(int32_t n) {
  const uint32_t pool = *g_string_cell_pool;
  if (pool == 0) return 0;
  const int32_t index = StringCellsClaim(pool, 0, StringRequestBytes(n, kWideCharBytes), 0);
  return index < 0 ? 0 : StringCellAddress(pool, index);
}

// A null global pool is harmless: StringRunStart gives -1 before the pool is read.
void StringTempRelease(uint32_t address) {
  const uint32_t pool = *g_string_cell_pool;
  const int32_t index = StringRunStart(pool, address);
  if (index >= 0 && Pool(pool).owner[index] == 0) StringRunFree(pool, index);
}

}  // namespace tarn::script
