/*
 * Turns raw readings into stored control values and change events, and handles the lifetime of
 * devices with their controls and mixer. An update function normalises the reading, stores it and,
 * if the value differs from the previous one, restarts the control's timer and posts an event word
 * to the global manager. That timer is shared state: the manager's press and release queries test
 * it for exactly 0, so they see a change only until InputDeviceStepTimers next adds a nonzero
 * step. Destruction goes through class-table slots, so a derived control or mixer runs its own
 * destructor.
 */
#include "game/input/input_device.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/input/input_log.h"
#include "game/input/input_manager.h"
#include "game/input/input_records.h"
#include "game/input/vibration_mixer.h"
#include "game/math/aabb.h"
#include "game/math/float_util.h"
#include "game/scene/short_array_ensure.h"
#include "orvix/console/memory_routines.h"

namespace tarn::input {

using core::GuestRef;
using orvix::be;

namespace {

constexpr uint32_t kDeleteRecord = 1;  // the deleting destructors' flag: free the record

InputControl& Control(uint32_t control) { return GuestRef<InputControl>(control); }
InputDevice& Device(uint32_t device) { return GuestRef<InputDevice>(device); }

be<uint32_t>& ControlElement(const InputDevice& d, uint32_t i) {
  return GuestRef<be<uint32_t>>(d.controls.data + 4 * i);
}

// The heap lock is held for this one free and released on return, so no class-table call in this
// code runs under it.
void FreeLocked(uint32_t record) {
  core::HeapLockScope lock;
  core::HeapFree(record);
}

// The first slot of the global manager that holds the device, or kNoDeviceSlot.
uint8_t SlotOfDevice(uint32_t manager, uint32_t device) {
  const InputManager& m = GuestRef<InputManager>(manager);
  for (uint8_t s = 0; s < kInputDeviceSlotCount; ++s) {
    if (m.devices[s] == device) return s;
  }
  return kNoDeviceSlot;
}

// A new value of the control: its timer restarts and its change is posted.
void Changed(uint32_t control, uint32_t flags) {
  Control(control).since_change = 0.0f;
  InputControlPost(control, flags);
}

}  // namespace

// Because the owner must be enabled too, clearing the device's flag, as InputDeviceDestroy does
// first, silences its controls at once. The manager finds the control again from slot and id, so
// unless the event is raw, the device has to stand in one of the manager's slots for it to be
// queued.
void InputControlPost(uint32_t control, uint32_t flags) {
  const InputControl& c = Control(control);
  // A control on no device has nobody to report to.
  if (!(c.flags & kInputEnabled) || c.owner == 0) return;
  if (!(Device(c.owner).enabled & kInputEnabled)) return;
  const uint32_t manager = *g_input_manager;
  if (manager == 0) return;
  const uint8_t slot = SlotOfDevice(manager, c.owner);
  InputManagerPostEvent(manager, InputEventWord::Make(uint16_t(flags), slot, c.id).word);
}
TARN_GUEST_FUNCTION(InputControlPost);

// With a dead zone of 0.2 and a full scale of 1.0, an input of -0.6 gives (0.6 - 0.2) / (1.0 -
// 0.2) = 0.5 and is stored as -0.5. Magnitudes inside that dead zone become 0, and those beyond
// the full scale become 1.
void InputAxisUpdate(uint32_t control, float value) {
  InputControl& c = Control(control);
  const float a = std::fabs(value);
  const float dead_zone = c.dead_zone;
  const float full_scale = c.full_scale;
  float m = a > dead_zone ? a : dead_zone;
  m = m < full_scale ? m : full_scale;
  // A full scale equal to the dead zone leaves no span to normalise over: the axis reads 0.
  float n = full_scale == dead_zone ? 0.0f : (m - dead_zone) / (full_scale - dead_zone);
  const bool keeps_sign = !math::MagnitudeBelow(a, kAxisSignTolerance) && value > 0.0f;
  if (!keeps_sign) n = -n;  // a zero input stores −0.0
  const float previous = c.value.axis;
  c.value.axis = n;
  // The value is stored even when it compares equal. As −0.0 equals 0.0, a resting axis whose zero
  // changes sign raises no event.
  if (n == previous) return;
  // The product is negative only for opposite signs: from -0.5 to 0.25 it is -0.125, a crossing,
  // while a move from 0 to 0.25 gives 0 and is posted as a plain change.
  const bool crossed_zero = previous * n < 0.0f;
  Changed(control, crossed_zero ? kInputEventChanged | kInputEventCrossedZero : kInputEventChanged);
}
TARN_GUEST_FUNCTION(InputAxisUpdate);

// The reading is clamped to low and high, then stretched over 0 to 255 with the fraction dropped.
// With low 30 and high 230, a raw 130 gives 100 / 200 * 255 = 127.5, stored as 127, and a raw 10
// gives 0. Different readings can land on the same stored value, and then no event is posted.
void InputByteControlUpdate(uint32_t control, uint8_t raw) {
  InputControl& c = Control(control);
  const uint8_t low = c.value.byte.low;
  const uint8_t high = c.value.byte.high;
  uint8_t v = raw;
  if (v < low) v = low;
  if (v > high) v = high;
  const float quotient = float(int32_t(v) - int32_t(low)) / float(int32_t(high) - int32_t(low));
  const uint8_t n = uint8_t(math::TruncateToInt32Saturated(quotient * kByteControlScale));
  const uint8_t previous = c.value.byte.value;
  c.value.byte.value = n;
  if (n != previous) Changed(control, kInputEventChanged);
}
TARN_GUEST_FUNCTION(InputByteControlUpdate);

// With owner and flags cleared, a later InputControlPost on the record returns at once. The
// control is not taken out of its device's array here. The address is returned even when the
// record has been freed, and must then not be dereferenced.
uint32_t InputControlDelete(uint32_t control, uint32_t flags) {
  InputControl& c = Control(control);
  c.class_table = g_input_control_base_table.address();
  c.flags = 0;
  c.owner = 0;
  if (flags & kDeleteRecord) FreeLocked(control);
  return control;
}
TARN_GUEST_FUNCTION(InputControlDelete);

// The class table goes back to the base first, so slot calls on the half-destroyed device no
// longer reach derived functions.
void InputDeviceDestroy(uint32_t device) {
  InputDevice& d = Device(device);
  d.class_table = g_input_device_base_table.address();
  d.enabled = 0;
  // Each pass deletes the front control and moves the last one into its place: A, B, C are deleted
  // in the order A, C, B. On the final pass the element is copied onto itself.
  while (d.controls.count != 0) {
    if (const uint32_t c = ControlElement(d, 0); c != 0) {
      bridge::GuestInvoke<uint32_t>(ClassSlotTarget(c, kControlSlotDelete), c, kDeleteRecord);
    }
    d.controls.count = uint16_t(d.controls.count - 1);
    ControlElement(d, 0) = ControlElement(d, d.controls.count).get();
  }
  if (d.controls.data != 0) {
    FreeLocked(d.controls.data);
    // An emptied array record gives a second call nothing to free.
    d.controls = {0, 0, 0};
  }
  if (const uint32_t mixer = d.mixer; mixer != 0) {
    bridge::GuestInvoke<uint32_t>(ClassSlotTarget(mixer, kMixerSlotDelete), mixer, kDeleteRecord);
    d.mixer = 0;
  }
}

uint32_t InputDeviceDelete(uint32_t device, uint32_t flags) {
  InputDeviceDestroy(device);
  if (flags & kDeleteRecord) FreeLocked(device);
  return device;
}
TARN_GUEST_FUNCTION(InputDeviceDelete);

// Once added, the control belongs to the device, which deletes it in InputDeviceDestroy.
void InputDeviceAddControl(uint32_t device, uint32_t control) {
  InputDevice& d = Device(device);
  const uint16_t count = d.controls.count;
  // The array's 16-bit count cannot pass 0xFFFF, and a failed growth leaves nowhere to store.
  const uint32_t array = device + offsetof(InputDevice, controls);
  if (count == core::kShortArrayCapacityLimit || !scene::ShortArrayEnsure32(array, uint16_t(count + 1))) {
    ORVIX_LOG_ERROR(InputLog(), "InputDeviceAddControl: device {:#010x} cannot take control {:#010x} ({} controls)",
                    device, control, count);
    return;
  }
  InputControl& c = Control(control);
  // The id is the low byte of the count before the append. Removals do not renumber the others, so
  // id and position can drift apart, and lookups have to compare ids.
  c.id = uint8_t(count);
  d.additions = uint8_t(d.additions + 1);
  c.owner = device;
  c.flags = uint8_t(c.flags | kInputEnabled);
  ControlElement(d, count) = control;
  d.controls.count = uint16_t(count + 1);
}
TARN_GUEST_FUNCTION(InputDeviceAddControl);

// Takes a position, not an id. With 5 controls and index 1, the three elements behind it (12
// bytes) move down one place; the ranges overlap, hence a memmove. The control is not deleted but
// handed to the caller, and 0 means there was no such position.
uint32_t InputDeviceRemoveControl(uint32_t device, uint8_t index) {
  InputDevice& d = Device(device);
  const uint32_t count = d.controls.count;
  if (index >= count) return 0;
  const uint32_t control = ControlElement(d, index);
  const uint32_t at = d.controls.data + 4 * uint32_t(index);
  orvix::console::GuestMemmove(at, at + 4, (count - index - 1) * 4);
  d.controls.count = uint16_t(count - 1);
  return control;
}
TARN_GUEST_FUNCTION(InputDeviceRemoveControl);

uint32_t InputDeviceFindControl(uint32_t device, uint8_t id) {
  const InputDevice& d = Device(device);
  for (uint32_t i = 0; i < d.controls.count && i < d.controls.capacity; ++i) {
    const uint32_t control = ControlElement(d, i);
    if (control != 0 && Control(control).id == id) return control;
  }
  return 0;
}
TARN_GUEST_FUNCTION(InputDeviceFindControl);

void InputDeviceStepTimers(uint32_t device, float dt) {
  const InputDevice& d = Device(device);
  for (uint32_t i = 0; i < d.controls.count; ++i) {
    const uint32_t control = ControlElement(d, i);
    if (control == 0) continue;
    InputControl& c = Control(control);
    const float t = c.since_change;
    // Testing the limit minus dt against t avoids forming a sum beyond the limit. A timer that
    // reaches it stays there until the next change sets it to 0.
    c.since_change = math::kAabbEmptyExtent - dt < t ? math::kAabbEmptyExtent : t + dt;
  }
  if (const uint32_t mixer = d.mixer; mixer != 0) VibrationMixerUpdate(mixer, dt);
}
TARN_GUEST_FUNCTION(InputDeviceStepTimers);

// Links the two records both ways. A mixer attached earlier is replaced without being deleted, so
// detach it first if it still has to be released.
void InputDeviceAttachMixer(uint32_t device, uint32_t mixer) {
  Device(device).mixer = mixer;
  GuestRef<VibrationMixer>(mixer).owner = device;
}
TARN_GUEST_FUNCTION(InputDeviceAttachMixer);

// Ownership passes to the caller: with the field at 0, InputDeviceDestroy no longer deletes the
// mixer and the timer step no longer updates it.
uint32_t InputDeviceDetachMixer(uint32_t device) {
  InputDevice& d = Device(device);
  const uint32_t mixer = d.mixer;
  d.mixer = 0;
  return mixer;
}
TARN_GUEST_FUNCTION(InputDeviceDetachMixer);

// Fills class-table slots that need no work: the base manager's update and the empty base's mark.
void EmptyBaseOperation() {}
TARN_GUEST_FUNCTION(EmptyBaseOperation);

uint32_t EmptyBaseDelete(uint32_t record, uint32_t flags) {
  GuestRef<be<uint32_t>>(record) = g_empty_base_table.address();
  if (flags & kDeleteRecord) FreeLocked(record);
  return record;
}
TARN_GUEST_FUNCTION(EmptyBaseDelete);

}  // namespace tarn::input
