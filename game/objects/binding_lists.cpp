/*
 * Sets up the lock for binding entries at start-up and, separately, updates a binding list
 * record's pointers during collection without taking that lock.
 */
#include "game/objects/binding_lists.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/static_locks.h"

namespace tarn::objects {

bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_binding_entry_lock{"objects.binding_entry_lock"};

void BindingEntryLockStaticInit() {
  orvix::console::RtlInitializeCriticalSection(g_binding_entry_lock.address());
  core::RegisterLockExitRoutine();
}
TARN_GUEST_FUNCTION(BindingEntryLockStaticInit);

void BindingEntryRelease(uint32_t) {}

void BindingListRecordGcMark(uint32_t record) {
  // The limit test comes first, so a plain number is never visited as an object.
  if (record < core::kGcPlainNumberLimit || !core::GcVisitObject(record)) return;
  BindingListRecord& r = core::GuestRef<BindingListRecord>(record);
  // Relocation only: what these pointers name is not marked here, and the words inside entries
  // stay untouched.
  for (orvix::be<uint32_t>& pointer : r.entry_pointers) core::GcRelocateField(pointer);
  core::GcVisitRecordBlock(core::GcRelocateField(r.list.data));
}

}  // namespace tarn::objects
