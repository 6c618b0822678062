/*
 * Keeps parameter entries in a packed pair array that is searched linearly by handle, and drives
 * their step once per frame. An add builds the entry first and then lists it under the lock with
 * the next counter value. Lookups and removals go through the same index search, and a removal
 * fills the gap with the last pair, so a pair's index can change while its handle does not. The
 * frame pass copies each entry's address under the lock, steps it with the lock released, and then
 * sweeps out finished entries in one locked pass. The collector's mark walks the same pairs and
 * the definition list.
 */
#include "game/physics/entry_handle_table.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "game/app/static_globals.h"
#include "game/app/world_record.h"
#include "game/app/world_services.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/collector_routines.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "game/objects/object_extension.h"
#include "game/objects/object_services.h"
#include "game/objects/param_def.h"
#include "game/objects/param_entry.h"

namespace tarn::physics {

using core::GuestRef;

bridge::PlacedGuestGlobal<be<uint32_t>> g_entry_handle_table{"characters.entry_handle_table"};

namespace {

// Holds the lookup-table lock for a scope, so early returns release it too. Scopes nest on one
// thread, as when a removal calls the search, because a critical section may be re-entered by its
// owner.
class LookupLockScope {
 public:
  LookupLockScope() { orvix::console::RtlEnterCriticalSection(EntryHandleTableLock()); }
  ~LookupLockScope() { orvix::console::RtlLeaveCriticalSection(EntryHandleTableLock()); }
  LookupLockScope(const LookupLockScope&) = delete;
  LookupLockScope& operator=(const LookupLockScope&) = delete;
};

// The world list whose objects carry the contact part the frame pass takes down when idle.
constexpr uint8_t kContactObjectList = 4;

EntryHandleTable& Table(uint32_t table) { return GuestRef<EntryHandleTable>(table); }

EntryHandlePair& PairAt(uint32_t table, uint32_t i) {
  return GuestRef<EntryHandlePair>(Table(table).pairs.data + uint32_t(sizeof(EntryHandlePair)) * i);
}

// Releases the entry at index and moves the last pair into its place; the caller holds the lock.
void RemovePair(uint32_t table, uint16_t index) {
  core::PairVector16& pairs = Table(table).pairs;
  // The entry is destroyed before its pair is overwritten, since the pair holds the address used
  // here.
  if (const uint32_t entry = PairAt(table, index).entry; entry != 0) objects::ParamEntryDestroy(entry);
  const uint16_t last = uint16_t(pairs.count - 1);
  // With four pairs and index 1, pair 3 is copied to place 1 and the count becomes 3. When index
  // is the last place, the pair is copied onto itself and only the count changes.
  PairAt(table, index) = PairAt(table, last);
  pairs.count = last;
}

}  // namespace

uint32_t EntryHandleTableLock() {
  return app::StartupLock(offsetof(app::StartupLocks, lookup));
}


uint32_t EntryHandleTableAdd(uint32_t table, uint32_t object, uint32_t def) {
  if (object == 0 || def == 0 || table == 0) return kNoEntryHandle;
  // The definition's reference is taken before the entry exists. If the allocation fails it must
  // be given back by hand; from the init call on, destroying the entry gives it back.
  objects::RefCounted16AddRefLocked(def);
  const uint32_t entry = core::NewLockedZeroed(sizeof(objects::ParamEntry));
  if (entry == 0) {
    objects::RefCounted16ReleaseC(def);
    return kNoEntryHandle;
  }
  if (!objects::ParamEntryInit(entry, object, def)) {
    objects::ParamEntryDestroy(entry);  // drops the reference too
    return kNoEntryHandle;
  }
  // Allocation and init run before the lock is taken, so it covers just the push and the counter.
  // Both belong in one scope, or two adds could read the same handle.
  LookupLockScope lock;
  const uint32_t handle = Table(table).next_handle;
  if (!core::PairVectorPushWords(table + uint32_t(offsetof(EntryHandleTable, pairs)), entry, handle)) {
    objects::ParamEntryDestroy(entry);
    return kNoEntryHandle;
  }
  // The counter never gives out the value that means none.
  const uint32_t next = handle + 1;
  // After handle 0xFFFFFFFE the sum is 0xFFFFFFFF, so the counter goes to 0 instead. A failed push
  // returns earlier and leaves the handle for the next add.
  Table(table).next_handle = next == kNoEntryHandle ? 0 : next;
  return handle;
}

uint16_t EntryHandleTableFind(uint32_t table, uint32_t handle) {
  if (table == 0 || handle == kNoEntryHandle) return kNoEntryIndex;
  LookupLockScope lock;
  // The count has 16 bits, so the highest index is 65534 and a found index never equals
  // kNoEntryIndex.
  const uint16_t count = Table(table).pairs.count;
  for (uint16_t i = 0; i < count; ++i) {
    if (PairAt(table, i).handle == handle) return i;
  }
  return kNoEntryIndex;
}

uint32_t LookupTableEntryLocked(uint32_t table, uint32_t handle) {
  if (table == 0 || handle == kNoEntryHandle) return 0;
  // Held across both the search and the read: a removal in between could put another pair at the
  // index.
  LookupLockScope lock;
  const uint16_t index = EntryHandleTableFind(table, handle);
  return index == kNoEntryIndex ? 0 : uint32_t(PairAt(table, index).entry);
}

void EntryHandleTableRemove(uint32_t table, uint32_t handle) {
  if (table == 0) return;
  LookupLockScope lock;
  const uint16_t index = EntryHandleTableFind(table, handle);
  if (index != kNoEntryIndex) RemovePair(table, index);
}

void EntryHandleTableClear(uint32_t table) {
  if (table == 0) return;
  LookupLockScope lock;
  core::PairVector16& pairs = Table(table).pairs;
  const uint16_t count = pairs.count;
  for (uint16_t i = 0; i < count; ++i) {
    if (const uint32_t entry = PairAt(table, i).entry; entry != 0) objects::ParamEntryDestroy(entry);
  }
  if (pairs.data != 0) core::HeapFreeLocked(pairs.data);
  pairs.data = 0;
  pairs.count = 0;
  pairs.capacity = 0;
  // Handles start over at 0, so one kept from before the clear can match a new entry.
  Table(table).next_handle = 0;
}

void EntryHandleTableReset() { EntryHandleTableClear(*g_entry_handle_table); }

void EntryHandleTableRelease() {
  const uint32_t table = *g_entry_handle_table;
  if (table == 0) return;
  EntryHandleTableClear(table);
  // The clear leaves the definition list alone, so its storage is freed here, before the block
  // that holds its address.
  core::HeapFreeLocked(Table(table).definitions.data);
  core::HeapFreeLocked(table);
  *g_entry_handle_table = 0;
}

float EntryFrameStepAccepted(float frame_step) {
  // A step of 0.5 passes unchanged, while 1.5 gives 1/30. The NaN test is needed because every
  // ordered comparison with NaN is false.
  return std::isnan(frame_step) || frame_step > kFrameStepUnit ? kFrameStepReplacement : frame_step;
}

void EntryHandleTableFrameStep(uint32_t table, float frame_step) {
  if (table == 0) return;
  const float step = EntryFrameStepAccepted(frame_step);
  uint16_t count = 0;
  {
    LookupLockScope lock;
    count = Table(table).pairs.count;
  }
  // Entries step without the lock; one removed meanwhile leaves the pairs shorter.
  for (uint16_t i = 0; i < count; ++i) {
    uint32_t entry = 0;
    {
      LookupLockScope lock;
      // The count is read again for each entry because the lock was open during the previous step.
      // Entries added meanwhile lie past the first count and wait for the next frame.
      if (i >= Table(table).pairs.count) break;
      entry = PairAt(table, i).entry;
    }
    if (entry != 0) objects::ParamEntryStep(entry, step);
  }
  LookupLockScope lock;
  // Runs from the end so that the pair moved into a gap has been checked already. With A, B, C, D
  // and B and D done, D goes first, C stays, then B goes and C takes place 1.
  for (uint32_t i = Table(table).pairs.count; i-- > 0;) {
    const uint32_t entry = PairAt(table, i).entry;
    if (entry == 0) continue;
    const objects::ParamEntry& e = GuestRef<objects::ParamEntry>(entry);
    if (e.handed_off != 0 && e.finished != 0) RemovePair(table, uint16_t(i));
  }
}

void ReleaseIdleObjectPart(uint32_t object, uint32_t) {
  using Bits = objects::ObjectTypeBits;
  const objects::GameObject& o = GuestRef<objects::GameObject>(object);
  if ((o.type & Bits::kContactsEnabled) == 0 || o.ext == 0) return;
  const uint32_t contacts = GuestRef<objects::ObjectExtension>(o.ext).contacts;
  if (contacts == 0) return;
  {
    objects::ObjectLockScope lock;
    GuestRef<objects::LockedVector>(contacts).pending = 0;
  }
  if (objects::LockedVectorIsIdle(contacts) == 1) {
    // The bit is cleared through the type-word routine, not by writing the type field directly.
    objects::GameObjectApplyTypeWord(object, uint32_t(o.type) & ~Bits::kContactsEnabled);
  }
}
TARN_GUEST_FUNCTION(ReleaseIdleObjectPart);

void EntryTableFrameUpdate(uint32_t) {
  const uint32_t world = *app::kCurrentWorld;
  if (world != 0 && GuestRef<app::WorldRecord>(world).step_hold != 0) return;
  app::WorldListForEach(world, kContactObjectList, TARN_GUEST_ADDRESS(ReleaseIdleObjectPart), 0);
  objects::ObjectIdTablePrune();
  const uint32_t clock = uint32_t(*core::g_game_clock);
  // Without a clock the step is 0, yet the pass still runs and sweeps out finished entries.
  const float step = clock != 0 ? core::GameClockFrameDelta(GuestRef<core::GameClock>(clock)) : 0.0f;
  EntryHandleTableFrameStep(*g_entry_handle_table, step);
}
TARN_GUEST_FUNCTION(EntryTableFrameUpdate);

void EntryHandleTableGcMark(uint32_t table) {
  // Goes no further when the visit call returns false for the table block.
  if (table == 0 || !core::GcVisitObject(table)) return;
  EntryHandleTable& t = Table(table);
  // The relocated address is used for the walk below; values under kGcPlainNumberLimit are not
  // followed as addresses.
  const uint32_t pairs = core::GcRelocateField(t.pairs.data);
  if (pairs >= core::kGcPlainNumberLimit) {
    for (uint32_t i = 0; i < t.pairs.count; ++i) {
      auto& entry = GuestRef<EntryHandlePair>(pairs + uint32_t(sizeof(EntryHandlePair)) * i).entry;
      if (core::GcRelocateField(entry) >= core::kGcPlainNumberLimit) objects::GcRelocateParamEntry(entry);
    }
  }
  const uint32_t defs = core::GcRelocateField(t.definitions.data);
  if (defs < core::kGcPlainNumberLimit) return;
  for (uint32_t i = 0; i < t.definitions.count; ++i) {
    auto& def = GuestRef<be<uint32_t>>(defs + 4 * i);
    if (def < core::kGcPlainNumberLimit) continue;
    objects::GcMarkObjectKind19633(core::GcRelocateField(def));
  }
}
TARN_GUEST_FUNCTION(EntryHandleTableGcMark);

}  // namespace tarn::physics
