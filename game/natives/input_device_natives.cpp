/*
 * Turns a script's device index and control id into guest records, then reads or changes fields
 * there or passes an effect request to the device's mixer. InputDeviceForNative picks the slot,
 * DeviceInSlot checks and fetches the device, and ControlForNative or MixerForNative goes on from
 * it. A lookup gives 0 when an address fails its range test, and the native turns that 0 into its
 * own failure value before it touches a record. No address found is kept between calls, so a
 * changed slot is seen at the next call.
 */
#include "game/natives/input_device_natives.h"

#include "bridge/guest_invoke.h"
#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/input/input_records.h"
#include "game/input/vibration_mixer.h"
#include "game/math/curves/curve_resource.h"
#include "game/math/float_util.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"

namespace tarn::natives {

// Holds the low byte of the index as the script gave it, before the override, and is written even
// when the lookup then finds no device.
bridge::PlacedGuestGlobal<uint8_t> g_last_requested_device{"natives.last_requested_device"};
// Read as a signed byte: 0 to 127 replace the script's slot, while 0x80 to 0xFF (0xFF is -1) leave
// it alone. Only read here.
bridge::PlacedGuestGlobal<uint8_t> g_player_index_override{"natives.player_index_override"};
bridge::PlacedGuestGlobal<uint8_t> g_player_override_active{"natives.player_override_active"};

namespace {

using core::GuestRef;
using input::InputControl;
using input::InputControlKind;
using input::InputDevice;

// The same bit serves both a control's flags byte and a device's enabled byte.
constexpr uint8_t kFlagBit = 0x01;

// Neither accessor tests its address, so pass only a non-zero result of the lookups below.
InputDevice& Device(uint32_t device) { return GuestRef<InputDevice>(device); }
InputControl& Control(uint32_t control) { return GuestRef<InputControl>(control); }

uint32_t DeviceInSlot(uint8_t slot) {
  const uint32_t manager = *input::g_input_manager;
  // The slot test bounds the array index and the manager test must precede the read of its
  // devices.
  if (slot >= input::kInputDeviceSlotCount || !GuestReadable(manager, sizeof(input::InputManager))) return 0;
  const uint32_t device = GuestRef<input::InputManager>(manager).devices[slot];
  // Writable and not merely readable, because the setters store through the address returned here.
  return GuestWritable(device, sizeof(InputDevice)) ? device : 0;
}

// The control of id control that the device's class finds, or 0.
uint32_t ControlForNative(uint32_t index, uint32_t control) {
  // Going through InputDeviceForNative means that the control natives also record the index and
  // obey the override.
  const uint32_t device = InputDeviceForNative(index);
  if (device == 0) return 0;
  const uint32_t table = Device(device).class_table;
  // The whole class table, at four bytes an entry, must be readable before a method address is
  // taken from it.
  if (!GuestReadable(table, 4 * input::kDeviceSlotCount)) return 0;
  const uint32_t lookup = input::ClassSlotTarget(device, input::kDeviceSlotFindControl);
  if (lookup == 0) return 0;
  // Runs the guest's own lookup method. Only the low byte of the id is passed, so 0x102 asks for
  // control 2.
  const uint32_t found = bridge::GuestInvoke<uint32_t>(lookup, device, uint32_t(uint8_t(control)));
  return GuestWritable(found, sizeof(InputControl)) ? found : 0;
}

// The vibration mixer of the device that the index names, or 0.
uint32_t MixerForNative(uint32_t index) {
  const uint32_t device = InputDeviceForNative(index);
  if (device == 0) return 0;
  const uint32_t mixer = Device(device).mixer;
  return GuestWritable(mixer, sizeof(input::VibrationMixer)) ? mixer : 0;
}

// Goes through a 64-bit integer because a direct cast of a float outside 0 to 255 is undefined.
// The low 8 bits are then kept without clamping: 300.0 gives 44.
uint8_t LowByte(float v) { return uint8_t(math::TruncateToInt64Saturated(v)); }

}  // namespace

// Records first, then chooses: with index 0, an override of 2 and the active byte set, 0 is
// recorded and slot 2 is looked up.
uint32_t InputDeviceForNative(uint32_t index) {
  *g_last_requested_device = uint8_t(index);
  // Only the low byte names a slot, so 256 means slot 0.
  uint8_t slot = uint8_t(index);
  // Both conditions are needed: a non-negative override has no effect while the active byte is 0.
  if (int8_t(*g_player_index_override) >= 0 && *g_player_override_active != 0) slot = *g_player_index_override;
  return DeviceInSlot(slot);
}

uint32_t NativeInputControlByte(uint32_t device, uint32_t control) {
  const uint32_t c = ControlForNative(device, control);
  if (c == 0) return 0;
  const InputControl& k = Control(c);
  switch (InputControlKind(k.kind)) {
    case InputControlKind::kAxis: {
      // -1 maps to 0, 0 to 127.5 (cut to 127) and 1 to 255. The cap below keeps an axis above 1
      // from wrapping to a small byte.
      float v = (float(k.value.axis) + kOne) * kInputByteScale;
      if (!(v < kZero) && v > kInputByteMax) v = kInputByteMax;
      return LowByte(v);
    }
    case InputControlKind::kByte: return k.value.byte.value;
    // A set button reads 128, about the middle of the byte range, and not 255.
    case InputControlKind::kButton: return k.value.byte.value != 0 ? 128 : 0;
  }
  // Reached when the guest's kind value is none of the three cases.
  return 0;
}
TARN_GUEST_FUNCTION(NativeInputControlByte);

// Reads since_change whatever the control's kind; a result of 0 does not tell a missing control
// from a field that holds 0.
float NativeInputControlRaw(uint32_t device, uint32_t control) {
  const uint32_t c = ControlForNative(device, control);
  return c != 0 ? float(Control(c).since_change) : kZero;
}
TARN_GUEST_FUNCTION(NativeInputControlRaw);

float NativeInputControlFloat(uint32_t device, uint32_t control) {
  const uint32_t c = ControlForNative(device, control);
  if (c == 0) return kZero;
  const InputControl& k = Control(c);
  switch (InputControlKind(k.kind)) {
    // The axis goes out as stored, without a clamp; a byte of 51 becomes 0.2 below.
    case InputControlKind::kAxis: return k.value.axis;
    case InputControlKind::kByte: return float(k.value.byte.value) * kInputByteToFloat;
    case InputControlKind::kButton: return k.value.byte.value != 0 ? kOne : kZero;
  }
  return kZero;
}
TARN_GUEST_FUNCTION(NativeInputControlFloat);

uint32_t NativeInputControlIsFlagged(uint32_t device, uint32_t control) {
  const uint32_t c = ControlForNative(device, control);
  return c != 0 && (Control(c).flags & kFlagBit) != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeInputControlIsFlagged);

void NativeInputControlSetFlag(uint32_t device, uint32_t control, uint32_t on) {
  const uint32_t c = ControlForNative(device, control);
  if (c == 0) return;
  uint8_t& flags = Control(c).flags;
  // Only the low byte of on counts, so 0x100 clears the flag. The other seven bits stay.
  flags = uint8_t(on) != 0 ? uint8_t(flags | kFlagBit) : uint8_t(flags & ~kFlagBit);
}
TARN_GUEST_FUNCTION(NativeInputControlSetFlag);

uint32_t NativeInputControlKind(uint32_t device, uint32_t control) {
  const uint32_t c = ControlForNative(device, control);
  return c != 0 ? Control(c).kind : 0;
}
TARN_GUEST_FUNCTION(NativeInputControlKind);

void NativeInputControlSetThresholds(uint32_t device, uint32_t control, float a, float b) {
  const uint32_t c = ControlForNative(device, control);
  if (c == 0) return;
  InputControl& k = Control(c);
  switch (InputControlKind(k.kind)) {
    case InputControlKind::kAxis:
      // A negative threshold, or a NaN, fails the comparison and leaves the stored one as it was.
      if (a >= kZero) k.dead_zone = a;
      if (b >= kZero) k.full_scale = b;
      break;
    case InputControlKind::kByte:
      // Here both bounds are overwritten, with no value that means keep. 0.5 becomes 127.5 and is
      // stored as 127.
      k.value.byte.low = LowByte(a * kInputByteMax);
      k.value.byte.high = LowByte(b * kInputByteMax);
      break;
    case InputControlKind::kButton: break;
  }
}
TARN_GUEST_FUNCTION(NativeInputControlSetThresholds);

uint32_t NativeInputDeviceByte4(uint32_t device) {
  const uint32_t d = InputDeviceForNative(device);
  return d != 0 ? Device(d).spare0 : 0;
}
TARN_GUEST_FUNCTION(NativeInputDeviceByte4);

uint32_t NativeInputDeviceByte6(uint32_t device) {
  const uint32_t d = InputDeviceForNative(device);
  return d != 0 ? Device(d).additions : 0;
}
TARN_GUEST_FUNCTION(NativeInputDeviceByte6);

uint32_t NativeInputDeviceIsFlagged(uint32_t device) {
  const uint32_t d = InputDeviceForNative(device);
  return d != 0 && (Device(d).enabled & kFlagBit) != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeInputDeviceIsFlagged);

// The slot lookup does not test this flag, so a device whose flag was cleared can still be found
// and set again.
void NativeInputDeviceSetFlag(uint32_t device, uint32_t on) {
  const uint32_t d = InputDeviceForNative(device);
  if (d == 0) return;
  uint8_t& flags = Device(d).enabled;
  flags = uint8_t(on) != 0 ? uint8_t(flags | kFlagBit) : uint8_t(flags & ~kFlagBit);
}
TARN_GUEST_FUNCTION(NativeInputDeviceSetFlag);

uint32_t NativeInputFirstDevice() {
  for (uint8_t slot = 0; slot < input::kInputDeviceSlotCount; ++slot) {
    if (DeviceInSlot(slot) != 0) return slot;
  }
  // This value lies past the last slot, so handing it back to another native finds no device
  // unless the override applies.
  return kNoInputDevice;
}
TARN_GUEST_FUNCTION(NativeInputFirstDevice);

// The unnamed fourth argument is unused but must stay, since it keeps loop and duration in the
// places where the script passes them.
int32_t NativeDeviceChannelStart(uint32_t device, uint32_t motor, uint32_t resource, uint32_t, uint32_t loop,
                                 float duration) {
  const uint32_t mixer = MixerForNative(device);
  // A missing mixer and an unusable resource give the same result, and the mixer is not called.
  if (mixer == 0 || !GuestWritable(resource, sizeof(math::CurveResource))) return kNoChannel;
  return input::VibrationMixerPlay(mixer, uint8_t(motor), resource, uint8_t(loop), duration);
}
TARN_GUEST_FUNCTION(NativeDeviceChannelStart);

void NativeDeviceChannelPause(uint32_t device, uint32_t id) {
  // The id is narrowed to a signed byte, here and in the natives below: 255 reaches the mixer as
  // -1, and the failure value -2 stays -2.
  if (const uint32_t mixer = MixerForNative(device); mixer != 0) input::VibrationMixerPause(mixer, int8_t(id));
}
TARN_GUEST_FUNCTION(NativeDeviceChannelPause);

void NativeDeviceChannelResume(uint32_t device, uint32_t id) {
  if (const uint32_t mixer = MixerForNative(device); mixer != 0) input::VibrationMixerResume(mixer, int8_t(id));
}
TARN_GUEST_FUNCTION(NativeDeviceChannelResume);

void NativeDeviceChannelStep(uint32_t device, uint32_t id, float step) {
  if (const uint32_t mixer = MixerForNative(device); mixer != 0) input::VibrationMixerStop(mixer, int8_t(id), step);
}
TARN_GUEST_FUNCTION(NativeDeviceChannelStep);

void NativeDeviceChannelSetScale(uint32_t device, uint32_t id, float scale) {
  if (const uint32_t mixer = MixerForNative(device); mixer != 0) input::VibrationMixerSetGain(mixer, int8_t(id), scale);
}
TARN_GUEST_FUNCTION(NativeDeviceChannelSetScale);

uint32_t NativeDeviceChannelQuery(uint32_t device, uint32_t id, uint32_t motor) {
  const uint32_t mixer = MixerForNative(device);
  return mixer != 0 ? input::VibrationMixerIsActive(mixer, int8_t(id), uint8_t(motor)) : 0;
}
TARN_GUEST_FUNCTION(NativeDeviceChannelQuery);

}  // namespace tarn::natives
