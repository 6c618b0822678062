/*
 * Visits the manager and device records for the collector, updating the addresses they hold and
 * passing the mark on to the objects behind them. The manager leads to its devices, and a device
 * to its controls and mixer, through the mark slot of the object's own class table. GcVisitObject
 * gates both routines: when it returns false, the record's fields are left alone.
 */
#include "game/input/input_marks.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/input/input_records.h"
#include "game/input/vibration_mixer.h"

namespace tarn::input {

using core::GuestRef;

namespace {

// Relocates an object field, then marks its object through the object's own class table.
template <typename Field>
void MarkObjectField(Field& field, uint32_t mark_slot) {
  const uint32_t object = core::GcRelocateField(field);
  // An empty slot holds 0 and has no class table to read a mark routine from.
  if (object < core::kGcPlainNumberLimit) return;
  bridge::GuestInvoke(ClassSlotTarget(object, mark_slot), object);
}

}  // namespace

void InputManagerMark(uint32_t manager) {
  if (!core::GcVisitObject(manager)) return;
  InputManager& m = GuestRef<InputManager>(manager);
  for (auto& device : m.devices) MarkObjectField(device, kDeviceSlotMark);
  for (core::ByteArray& queue : m.queues) core::GcRelocateField(queue.data);
}
TARN_GUEST_FUNCTION(InputManagerMark);

void InputDeviceMark(uint32_t device) {
  if (!core::GcVisitObject(device)) return;
  InputDevice& d = GuestRef<InputDevice>(device);
  // The storage address must be current before the loop reads control addresses through it.
  core::GcRelocateField(d.controls.data);
  for (uint32_t i = 0; i < d.controls.count && i < d.controls.capacity; ++i) {
    const uint32_t data = d.controls.data;
    if (data < core::kGcPlainNumberLimit) break;  // no storage
    MarkObjectField(GuestRef<orvix::be<uint32_t>>(data + 4 * i), kControlSlotMark);
  }
  MarkObjectField(d.mixer, kMixerSlotMark);
}
TARN_GUEST_FUNCTION(InputDeviceMark);

}  // namespace tarn::input
