// The controller input system's base records: the one InputManager with its five device slots and
// three event queues, the InputDevice base with its controls and vibration mixer, the InputControl
// base, the 32-bit event word and the base class tables. The concrete manager and devices of the
// core services derive from these and install class tables of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/byte_array.h"
#include "game/core/guest_ref.h"
#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::input {

inline constexpr uint32_t kInputDeviceSlotCount = 5;
inline constexpr uint8_t kNoDeviceSlot = 99;  // the slot of a device that no manager slot holds
inline constexpr uint8_t kInputQueueCapacity = 64;  // queues 2 and 3 hold at most this many events
inline constexpr uint32_t kInputQueueCount = 3;

// Queue numbers as the natives give them.
enum InputQueue : uint8_t {
  kRawQueue = 1,      // raw events, whatever their device or control
  kButtonQueue = 2,   // button and byte-control events
  kAxisQueue = 3,
};

struct InputManager {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> devices[kInputDeviceSlotCount];  // InputDevice addresses, 0 when empty
  core::ByteArray queues[kInputQueueCount];            // of 32-bit event words
  orvix::be<float> last_activity;                      // kInputActivityUnset until first set
  uint8_t idle;                                        // set when the idle limit passed untouched
  uint8_t spare[3];
};
static_assert(offsetof(InputManager, devices) == 4 && offsetof(InputManager, queues) == 24);
static_assert(offsetof(InputManager, last_activity) == 48 && offsetof(InputManager, idle) == 52);
static_assert(sizeof(InputManager) == 56);

struct InputDevice {
  orvix::be<uint32_t> class_table;
  uint8_t spare0;
  uint8_t enabled;    // bit 0: the device reports events
  uint8_t additions;  // counts every InputDeviceAddControl
  uint8_t spare1[5];
  core::ShortArray controls;  // InputControl addresses
  orvix::be<uint32_t> mixer;  // VibrationMixer, 0 when none
};
static_assert(offsetof(InputDevice, enabled) == 5 && offsetof(InputDevice, additions) == 6);
static_assert(offsetof(InputDevice, controls) == 12 && offsetof(InputDevice, mixer) == 20);
static_assert(sizeof(InputDevice) == 24);

enum class InputControlKind : uint8_t { kAxis = 1, kByte = 2, kButton = 3 };

struct ByteControlValue {
  uint8_t value;  // a byte control 0 to 255; a button 1 pressed, 0 released
  uint8_t low;    // a byte control's rescaling range
  uint8_t high;
  uint8_t spare;
};
union ControlValue {
  orvix::be<float> axis;  // −1 to 1
  ByteControlValue byte;
};
static_assert(sizeof(ControlValue) == 4);

struct InputControl {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> owner;         // InputDevice, 0 while the control is on none
  orvix::be<float> since_change;     // 0.0 exactly in the frame of a change
  uint8_t id;                        // its index in the owner's array when it was added
  uint8_t flags;                     // bit 0: the control reports events
  uint8_t kind;                      // InputControlKind
  uint8_t spare;
  ControlValue value;
  orvix::be<float> dead_zone;        // an axis's
  orvix::be<float> full_scale;       // an axis's full-scale magnitude
};
static_assert(offsetof(InputControl, since_change) == 8 && offsetof(InputControl, id) == 12);
static_assert(offsetof(InputControl, flags) == 13 && offsetof(InputControl, kind) == 14);
static_assert(offsetof(InputControl, value) == 16 && offsetof(InputControl, dead_zone) == 20);
static_assert(offsetof(InputControl, full_scale) == 24 && sizeof(InputControl) == 28);

inline constexpr uint8_t kInputEnabled = 0x01;  // InputDevice::enabled and InputControl::flags

// The event word: control id, device slot, the poster's flags, and the raw and urgent bits.
struct InputEventWord {
  static constexpr uint32_t kFlagsShift = 16;
  static constexpr uint32_t kRaw = 1u << 30;     // queue 1, device and control unread
  static constexpr uint32_t kUrgent = 1u << 31;  // inserted at the front

  uint32_t word = 0;

  static constexpr InputEventWord Make(uint16_t flags, uint8_t slot, uint8_t control_id) {
    return {(uint32_t(flags) << kFlagsShift) | (uint32_t(slot) << 8) | control_id};
  }
  constexpr uint8_t control_id() const { return uint8_t(word); }
  constexpr uint8_t slot() const { return uint8_t(word >> 8); }
  constexpr bool raw() const { return (word & kRaw) != 0; }
  constexpr bool urgent() const { return (word & kUrgent) != 0; }
};

// The poster's flags.
inline constexpr uint16_t kInputEventChanged = 4;      // the value changed
inline constexpr uint16_t kInputEventCrossedZero = 8;  // an axis crossed zero (posted with kChanged)

// Class tables. Slot 0 of every table is the deleting destructor (object, flags; bit 0 frees the
// record), slot 1 the collector's mark routine (object).
enum InputManagerSlot : uint32_t {
  kManagerSlotDelete = 0,
  kManagerSlotMark = 1,
  kManagerSlotUpdate = 2,  // (manager): the derived per-frame update that polls and posts
  kManagerSlotCount = 3,
};
enum InputDeviceSlot : uint32_t {
  kDeviceSlotDelete = 0,
  kDeviceSlotMark = 1,
  kDeviceSlotStepTimers = 2,    // (device, dt)
  kDeviceSlotFindControl = 3,   // (device, u8 id) -> InputControl or 0
  kDeviceSlotRemoveControl = 4, // (device, u8 index) -> InputControl or 0
  kDeviceSlotAttachMixer = 5,   // (device, mixer)
  kDeviceSlotDetachMixer = 6,   // (device) -> mixer or 0
  kDeviceSlotCount = 7,
};
enum InputControlSlot : uint32_t { kControlSlotDelete = 0, kControlSlotMark = 1, kControlSlotCount = 2 };
enum EmptyBaseSlot : uint32_t { kEmptyBaseSlotDelete = 0, kEmptyBaseSlotMark = 1, kEmptyBaseSlotCount = 2 };

template <uint32_t kSlots>
struct ClassTable {
  orvix::be<uint32_t> slots[kSlots];
};

// The routine in slot `slot` of the class table of the record at `object`.
inline uint32_t ClassSlotTarget(uint32_t object, uint32_t slot) {
  const uint32_t table = core::GuestRef<orvix::be<uint32_t>>(object);
  return core::GuestRef<orvix::be<uint32_t>>(table + 4 * slot);
}

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_input_manager;  // the one InputManager
extern bridge::PlacedGuestGlobal<ClassTable<kManagerSlotCount>> g_input_manager_base_table;
extern bridge::PlacedGuestGlobal<ClassTable<kDeviceSlotCount>> g_input_device_base_table;
extern bridge::PlacedGuestGlobal<ClassTable<kControlSlotCount>> g_input_control_base_table;
extern bridge::PlacedGuestGlobal<ClassTable<kEmptyBaseSlotCount>> g_empty_base_table;

// Static initialiser of the base class tables: runs before the game's main.
void InputClassTablesStaticInit();

}  // namespace tarn::input
