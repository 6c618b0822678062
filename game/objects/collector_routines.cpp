#include "game/objects/collector_routines.h"

#include <algorithm>

#include "game/characters/anim_part_services.h"
#include "game/core/byte_array.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/objects/game_object.h"
#include "game/objects/param_entry.h"
#include "game/script/gc_slot_steps.h"

namespace tarn::objects {

using core::GuestRef;

namespace {

constexpr uint32_t kInterior = 1;
// The third word of the slot step's call form.
constexpr uint32_t kSlotStepWord = 1;

// The references that the record's heap block can hold after its head.
uint32_t RefArrayRoom(uint32_t record) {
  const uint32_t size = core::Block(core::BlockOfPayload(record)).size();
  const uint32_t head = core::kHeapPayloadOffset + uint32_t(sizeof(RefArrayRecord));
  return size > head ? (size - head) / 4 : 0;
}

}  // namespace

void GcMarkParamManager(uint32_t pool) {
  if (!core::GcVisitObject(pool)) return;
  ParamSlotPool& p = GuestRef<ParamSlotPool>(pool);
  for (uint32_t i = 0; i < kParamSlotCount; ++i) {
    ParamSlotRelocate(pool + uint32_t(offsetof(ParamSlotPool, slots)) + uint32_t(sizeof(ParamSlot)) * i);
    // A taken slot's in-use word is the slot's own address, inside the pool: its fields were
    // relocated just now and are not relocated a second time.
    core::GcRelocateField(p.in_use[i], kInterior);
  }
  core::GcRelocateField(p.pointers.data);
}

void GcRelocateParamEntry(uint32_t entry) {
  ParamEntry& e = GuestRef<ParamEntry>(entry);
  core::GcRelocateField(e.def);
  core::GcRelocateField(e.owner);
  const uint32_t groups = core::GcRelocateField(e.groups.data);
  if (groups != 0) {
    const uint32_t n = std::min<uint32_t>(e.groups.count, e.groups.capacity);
    for (uint32_t i = 0; i < n; ++i) core::GcRelocateField(GuestRef<be<uint32_t>>(groups + 4 * i));
  }
  core::GcRelocateField(e.active.bytes);
  core::GcRelocateField(e.block);
}

void GcMarkRefArrayRecord(uint32_t record) {
  if (!core::GcVisitObject(record)) return;
  const uint32_t count = GuestRef<RefArrayRecord>(record).reference_count;
  const uint32_t room = RefArrayRoom(record);
  if (count > room) {
    ORVIX_LOG_ERROR(core::CoreLog(), "GcMarkRefArrayRecord: {:#x} counts {} references, room for {}", record, count,
                    room);
  }
  const uint32_t refs = record + uint32_t(sizeof(RefArrayRecord));
  for (uint32_t i = 0; i < std::min(count, room); ++i) {
    be<uint32_t>& ref = GuestRef<be<uint32_t>>(refs + 4 * i);
    if (ref >= core::kGcPlainNumberLimit) characters::GcMarkAnimRecord(core::GcRelocateField(ref));
  }
}

namespace {

// The slot's target, relocated and stored back; 0 when it is a plain number or was visited already.
uint32_t SlotTargetVisitedNow(uint32_t slot) {
  const uint32_t target = core::GcRelocateField(GuestRef<be<uint32_t>>(slot));
  if (target < core::kGcPlainNumberLimit || !core::GcVisitObject(target)) return 0;
  return target;
}

}  // namespace

void GcMarkPairSlot(uint32_t slot) {
  const uint32_t target = SlotTargetVisitedNow(slot);
  if (target == 0) return;
  script::GcRelocateMarkSlotB(target + uint32_t(offsetof(PairSlotTarget, slot)), 0, kSlotStepWord);
  core::GcRelocateField(GuestRef<PairSlotTarget>(target).second);
}

void GcMarkLinkedSlot(uint32_t slot) {
  const uint32_t target = SlotTargetVisitedNow(slot);
  if (target != 0) core::GcRelocateField(GuestRef<GameObject>(target).physics);
}

void GcMarkRefArray(uint32_t array) {
  core::ByteArray& a = GuestRef<core::ByteArray>(array);
  const uint32_t data = core::GcRelocateField(a.data);
  if (data == 0) return;
  for (uint32_t i = 0; i < std::min(a.count, a.capacity); ++i) SlotTargetVisitedNow(data + 4 * i);
}

}  // namespace tarn::objects
