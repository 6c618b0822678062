/*
 * Sets up the scheduler's callback table, budget and slot table, and provides two insertions for
 * its doubly linked lists. Binding checks the callbacks, stores them and then hands over to the
 * slot setup, which copies the capacities into a block on the sound heap. Slots can be replaced
 * only while no request is queued. The list functions take guest addresses and keep head, tail,
 * links and count in step.
 */
#include "game/sound/output/sound_out_scheduler.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRecordOrNull;
using core::GuestRef;

constexpr uint32_t kRequiredOps = kSoundOutOpSlotChoice;  // entries below it must be set

SoundOutScheduler& Scheduler(uint32_t scheduler) { return GuestRef<SoundOutScheduler>(scheduler); }

uint32_t SlotsWord(uint32_t scheduler) { return scheduler + uint32_t(offsetof(SoundOutScheduler, slots)); }

// The request code calls these entries without testing them for 0, so a gap is refused here; the
// slot choice is tested where it is used.
bool OpsComplete(uint32_t ops) {
  const SoundOutVoiceOps* table = GuestRecordOrNull<SoundOutVoiceOps>(ops);
  if (table == nullptr) return false;
  for (uint32_t i = 0; i < kRequiredOps; ++i) {
    if ((*table)[i] == 0) return false;
  }
  return true;
}

// The capacities come from the manager's own tables, but are read only where they lie whole.
bool CapacitiesReadable(uint32_t capacities, uint32_t count) {
  if (count == 0) return true;
  // The caller has already limited count to 64, so this offset is at most 252 and cannot overflow.
  const uint32_t last = (count - 1) * 4;
  return capacities != 0 && capacities <= UINT32_MAX - last &&
         GuestRecordOrNull<be<int32_t>>(capacities) != nullptr &&
         GuestRecordOrNull<be<int32_t>>(capacities + last) != nullptr;
}

}  // namespace

uint32_t SoundOutSchedulerInit(uint32_t scheduler, uint32_t ops, int32_t budget) {
  bridge::GuestStackFrame frame;
  // The capacity is read through a guest address, hence the guest stack. Its value is copied into
  // the slot table, so the frame may end on return.
  auto capacity = frame.Local<be<int32_t>>();
  *capacity = budget;
  return SoundOutSchedulerBindOps(scheduler, ops, budget, capacity.address(), 1);
}

uint32_t SoundOutSchedulerBindOps(uint32_t scheduler, uint32_t ops, int32_t budget, uint32_t capacities,
                                  uint32_t count) {
  if (!OpsComplete(ops)) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound scheduler: the callback table at {:08X} lacks a required entry", ops);
    return 0;
  }
  SoundOutScheduler& s = Scheduler(scheduler);
  // Stored before the slots are set, so the callbacks and the initialised flag remain even when
  // the slot setup then answers 0.
  s.ops = ops;
  s.initialised = 1;
  return SoundOutSchedulerSetSlots(scheduler, budget, capacities, count);
}

uint32_t SoundOutSchedulerSetSlots(uint32_t scheduler, int32_t budget, uint32_t capacities, uint32_t count) {
  SoundOutScheduler& s = Scheduler(scheduler);
  // Queued requests carry slot indices checked against the present table, and a shorter one could
  // leave them out of range.
  if (s.requests.count != 0) return 0;
  if (count > kSoundOutSlotLimit || !CapacitiesReadable(capacities, count)) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound scheduler: a slot table of {} words at {:08X} is refused", count,
                    capacities);
    return 0;
  }
  // The old table goes before the new one is allocated, and the count drops to 0 with it, so a
  // failed allocation leaves no slot index valid.
  SoundHeapFreeAndClear(SlotsWord(scheduler));
  s.slot_count = 0;
  const uint32_t slots = SoundHeapAlloc(count * uint32_t(sizeof(SoundOutSlotEntry)));
  if (slots == 0) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    GuestRef<SoundOutSlotEntry>(slots + i * uint32_t(sizeof(SoundOutSlotEntry))).capacity =
        int32_t(GuestRef<be<int32_t>>(capacities + i * 4));
  }
  // Published only once the capacities are filled in; the budget changes only on this path.
  s.slots = slots;
  s.slot_count = count;
  s.budget = budget;
  return 1;
}

void SoundOutSchedulerShutdown(uint32_t scheduler) {
  SoundOutScheduler& s = Scheduler(scheduler);
  // A second shutdown does nothing.
  if (s.initialised == 0) return;
  SoundHeapFreeAndClear(SlotsWord(scheduler));
  s.initialised = 0;
}

uint32_t SoundOutListPushFront(uint32_t list, uint32_t payload_address) {
  const uint32_t node = SoundListNodeNew(GuestRef<be<uint32_t>>(payload_address));
  if (node == 0) return 0;
  SoundList& l = GuestRef<SoundList>(list);
  const uint32_t first = l.head;
  GuestRef<SoundListNode>(node).next = first;
  if (first != 0) {
    GuestRef<SoundListNode>(first).prev = node;
  } else {
    // In an empty list the new node is the tail as well as the head.
    l.tail = node;
  }
  l.head = node;
  l.count = l.count + 1;
  return node;
}

uint32_t SoundOutListInsertBefore(uint32_t list, uint32_t node, uint32_t payload_address) {
  if (node == 0) return SoundOutListPushFront(list, payload_address);
  const uint32_t fresh = SoundListNodeNew(GuestRef<be<uint32_t>>(payload_address));
  if (fresh == 0) return 0;
  SoundList& l = GuestRef<SoundList>(list);
  SoundListNode& at = GuestRef<SoundListNode>(node);
  // Read before at.prev is overwritten below, or the link to the earlier node would be lost.
  const uint32_t before = at.prev;
  GuestRef<SoundListNode>(fresh).next = node;
  GuestRef<SoundListNode>(fresh).prev = before;
  // The tail needs no change, since the new node always has one after it: putting B before C in A,
  // C gives A, B, C.
  l.count = l.count + 1;
  if (before != 0) {
    GuestRef<SoundListNode>(before).next = fresh;
  } else {
    l.head = fresh;
  }
  at.prev = fresh;
  return fresh;
}

}  // namespace tarn::sound
