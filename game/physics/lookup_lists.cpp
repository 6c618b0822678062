/*
 * Guards the lookup lists with the shared startup lock and marks their storage for the collector.
 * The scope class pairs enter and leave, so the lock is released on every way out of a block.
 */
#include "game/physics/lookup_lists.h"

#include "game/app/static_globals.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "orvix/console/critical_section.h"

namespace tarn::physics {

uint32_t LookupLock() { return app::StartupLock(offsetof(app::StartupLocks, lookup)); }

LookupLockScope::LookupLockScope() { orvix::console::RtlEnterCriticalSection(LookupLock()); }
LookupLockScope::~LookupLockScope() { orvix::console::RtlLeaveCriticalSection(LookupLock()); }

void LookupListsFlush(uint32_t) {}

void LookupListsGcMark(uint32_t record) {
  if (record < core::kGcPlainNumberLimit || !core::GcVisitObject(record)) return;
  LookupListsRecord& r = core::GuestRef<LookupListsRecord>(record);
  // Only the storage of the first list is handled; its elements are not walked.
  core::GcVisitRecordBlock(core::GcRelocateField(r.first.data));
  const uint32_t lists = core::GcRelocateField(r.binding_lists.data);
  if (lists < core::kGcPlainNumberLimit) return;
  core::GcVisitObject(lists);
  // The count is guest data: the words walked stay inside the storage's capacity.
  const uint32_t count = r.binding_lists.count < r.binding_lists.capacity ? r.binding_lists.count
                                                                          : r.binding_lists.capacity;
  // Each word is rewritten through the relocated storage address, so with count 5 and capacity 3
  // just words 0 to 2 change.
  for (uint32_t i = 0; i < count; ++i) core::GcRelocateField(core::GuestRef<orvix::be<uint32_t>>(lists + 4 * i));
}

}  // namespace tarn::physics
