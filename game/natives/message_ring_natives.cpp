/*
 * Each native checks that its record of words can be read or written, then turns it into a 1 or 0
 * for the script. The ring scan pairs the pending events with the running component set, and the
 * two absence natives share one helper, differing only in which word holds the id. The countdown
 * alone writes back to its record.
 */
#include "game/natives/message_ring_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/guest_range.h"
#include "game/objects/game_object.h"
#include "game/script/event_queue.h"
#include "game/script/script_vm.h"
#include "game/script/state_layers.h"

namespace tarn::natives {

using core::GuestRef;
using orvix::be;

namespace {

uint32_t Word(uint32_t record, uint32_t i) { return GuestRef<be<uint32_t>>(record + 4 * i); }

uint32_t RunningComponentSet() {
  const uint32_t vm = *script::kGameSingleton;
  return vm != 0 ? uint32_t(GuestRef<script::ScriptVm>(vm).self_set) : 0;
}

uint32_t IdAbsent(uint32_t object, uint32_t id) {
  if (object != 0 && !GuestReadable(object, sizeof(objects::GameObject))) return 1;
  // Only the id's low 16 bits take part, so 0x10005 looks up 5. An object of 0 skips the
  // readability test above and goes to the lookup as it is.
  return script::StateLayerFind(object, uint16_t(id)) > 2 ? 1 : 0;
}

}  // namespace

uint32_t NativeHasQueuedMessageInRange(uint32_t, uint32_t record) {
  const uint32_t queue = *script::g_event_queue;
  const uint32_t set = RunningComponentSet();
  if (queue == 0 || set == 0 || !GuestReadable(record, 8)) return 0;
  const int16_t lo = int16_t(Word(record, 0)), hi = int16_t(Word(record, 1));
  const script::EventQueue& q = GuestRef<script::EventQueue>(queue);
  const uint32_t tail = q.write_index & script::kEventRingMask;
  uint32_t i = q.read_index & script::kEventRingMask;
  // Equal indices mean nothing is pending; the step count bounds the walk whatever the indices
  // hold.
  for (uint32_t steps = 0; i != tail && steps < script::kEventRingSize; ++steps, i = (i + 1) & script::kEventRingMask) {
    const script::EventRecord& e = q.events[i];
    if (e.event_id == script::kEventRemoved || e.target != set) continue;
    const int16_t id = int16_t(uint16_t(e.event_id));
    if (lo <= id && id <= hi) return 1;
  }
  return 0;
}
TARN_GUEST_FUNCTION(NativeHasQueuedMessageInRange);

uint32_t NativeIdAbsent(uint32_t, uint32_t record) {
  if (!GuestReadable(record, 8)) return 0;
  return IdAbsent(Word(record, 0), Word(record, 1));
}
TARN_GUEST_FUNCTION(NativeIdAbsent);

uint32_t NativeIdAbsentB(uint32_t, uint32_t record) {
  if (!GuestReadable(record, 12)) return 0;
  return IdAbsent(Word(record, 0), Word(record, 2));
}
TARN_GUEST_FUNCTION(NativeIdAbsentB);

uint32_t NativeCountDown(uint32_t, uint32_t record) {
  if (!GuestWritable(record, 4)) return 0;
  be<uint32_t>& counter = GuestRef<be<uint32_t>>(record);
  const uint32_t v = counter;
  counter = v - 1;
  // The answer uses the value before the decrement: a counter of 1 becomes 0 and answers 0, and
  // the next call answers 1 and leaves 0xFFFFFFFF.
  return v == 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeCountDown);

}  // namespace tarn::natives
