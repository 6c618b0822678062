/*
 * Polls the controller ports, turns what changed into input events and drives the motors.
 * GamepadManagerUpdate is the way in: it creates or deletes a port's device as controllers come
 * and go, then passes the raw state to GamepadDeviceReadState, which spreads it over the device's
 * controls. A control is known by its index in the device's list, and the same index selects its
 * row in kControls, so the order of creation must match the table. GamepadClassTablesStaticInit
 * has to run first, because devices are called through the class tables it fills.
 */
#include "game/input/gamepad_devices.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/input/input_device.h"
#include "game/input/input_log.h"
#include "game/input/input_manager.h"
#include "game/input/input_marks.h"
#include "game/math/float_util.h"
#include "orvix/console/controllers.h"
#include "orvix/console/memory_routines.h"
#include "orvix/input/input_types.h"

namespace tarn::input {

using core::GuestRef;
using orvix::be;
using orvix::input::X_INPUT_CAPABILITIES;
using orvix::input::X_INPUT_GAMEPAD;
using orvix::input::X_INPUT_STATE;
using orvix::input::X_INPUT_VIBRATION;

// These tables hold guest addresses, one per slot, and an object's class_table field points at one
// of them.
bridge::PlacedGuestGlobal<ClassTable<kManagerSlotCount>> g_gamepad_manager_table{"input.gamepad_manager_table"};
bridge::PlacedGuestGlobal<ClassTable<kDeviceSlotCount>> g_gamepad_device_table{"input.gamepad_device_table"};
bridge::PlacedGuestGlobal<ClassTable<kMixerSlotCount>> g_gamepad_feedback_table{"input.gamepad_feedback_table"};

namespace {

constexpr uint32_t kDeleteRecord = 1;
constexpr uint32_t kButtonControlSize = 20;
constexpr uint32_t kAxisControlSize = 28;
constexpr uint8_t kLastHeapNewControl = 13;  // controls 0 to 13 by HeapNew, 14 to 19 by NewLocked
constexpr uint8_t kByteControlHigh = 0xFF;

struct ControlSource {
  InputControlKind kind;
  uint16_t button;  // the button word's bit, for a button
};

// The row number is the control index, so moving a row changes which control an index means. The
// shoulders stand after the triggers, at 14 and 15, which is why the buttons are not one unbroken
// run.
constexpr ControlSource kControls[kGamepadControlCount] = {
    {InputControlKind::kButton, orvix::input::kButtonDpadUp},
    {InputControlKind::kButton, orvix::input::kButtonDpadDown},
    {InputControlKind::kButton, orvix::input::kButtonDpadLeft},
    {InputControlKind::kButton, orvix::input::kButtonDpadRight},
    {InputControlKind::kButton, orvix::input::kButtonStart},
    {InputControlKind::kButton, orvix::input::kButtonBack},
    {InputControlKind::kButton, orvix::input::kButtonLeftThumb},
    {InputControlKind::kButton, orvix::input::kButtonRightThumb},
    {InputControlKind::kButton, orvix::input::kButtonA},
    {InputControlKind::kButton, orvix::input::kButtonB},
    {InputControlKind::kButton, orvix::input::kButtonX},
    {InputControlKind::kButton, orvix::input::kButtonY},
    {InputControlKind::kByte, 0},  // left trigger
    {InputControlKind::kByte, 0},  // right trigger
    {InputControlKind::kButton, orvix::input::kButtonLeftShoulder},
    {InputControlKind::kButton, orvix::input::kButtonRightShoulder},
    {InputControlKind::kAxis, 0},
    {InputControlKind::kAxis, 0},
    {InputControlKind::kAxis, 0},
    {InputControlKind::kAxis, 0},
};

// Button controls in the order the state is applied: 0 to 11, then the shoulders.
constexpr uint8_t kFirstButtons = 12;
// Reading order matters because ReadButton posts an event at each change: when several buttons
// change in one poll, their events follow this order.
constexpr uint8_t kShoulderButtons[] = {14, 15};

InputManager& Manager(uint32_t manager) { return GuestRef<InputManager>(manager); }
InputDevice& Device(uint32_t device) { return GuestRef<InputDevice>(device); }
InputControl& Control(uint32_t control) { return GuestRef<InputControl>(control); }
VibrationMixer& Feedback(uint32_t record) { return GuestRef<VibrationMixer>(record); }

uint32_t HeapNewLocked(uint32_t size) {
  core::HeapLockScope lock;
  return core::HeapNew(size);
}

void FreeLocked(uint32_t record) {
  core::HeapLockScope lock;
  core::HeapFree(record);
}

// The first of the manager's five slots that holds the device, or kNoDeviceSlot.
uint8_t SlotOf(const InputManager& m, uint32_t device) {
  // Expects a device that is already stored in a slot; 0 would match the first empty slot.
  for (uint8_t s = 0; s < kInputDeviceSlotCount; ++s) {
    if (m.devices[s] == device) return s;
  }
  return kNoDeviceSlot;
}

uint32_t DeviceEvent(uint16_t code, uint8_t slot) { return InputEventWord::Make(code, slot, 0).word; }

// A new control of its kind at rest, on no device; 0 when the heap has no room.
uint32_t NewControl(uint8_t index) {
  const ControlSource& source = kControls[index];
  // Buttons and triggers share the 20-byte size; an axis takes 28. That is why dead_zone and
  // full_scale are written in the axis case alone.
  const uint32_t size = source.kind == InputControlKind::kAxis ? kAxisControlSize : kButtonControlSize;
  const uint32_t control = index <= kLastHeapNewControl ? HeapNewLocked(size) : core::NewLocked(size);
  if (control == 0) return 0;
  InputControl& c = Control(control);
  c.class_table = g_input_control_base_table.address();
  c.owner = 0;
  c.since_change = kControlRestValue;
  c.flags = 0;
  c.kind = uint8_t(source.kind);
  switch (source.kind) {
    case InputControlKind::kButton: c.value.byte = {0, 0, 0, 0}; break;
    case InputControlKind::kByte: c.value.byte = {0, 0, kByteControlHigh, 0}; break;
    case InputControlKind::kAxis:
      c.value.axis = kControlRestValue;
      c.dead_zone = kControlRestValue;
      c.full_scale = kAxisOuterBound;
      break;
  }
  return control;
}

// Stores the new level and posts an event only when it differs from the last one. A button held
// over three polls therefore gives one event when it goes down and one when it comes up.
void ReadButton(uint32_t device, uint8_t index, uint16_t buttons) {
  const uint32_t control = GamepadDeviceGetControl(device, index);
  // A device whose creation ran out of room has no control at the higher indices.
  if (control == 0) return;
  InputControl& c = Control(control);
  const uint8_t pressed = (buttons & kControls[index].button) != 0 ? 1 : 0;
  const uint8_t previous = c.value.byte.value;
  c.value.byte.value = pressed;
  if (pressed == previous) return;
  // The time since the last change restarts before the event is posted.
  c.since_change = kControlRestValue;
  InputControlPost(control, kInputEventChanged);
}

// A motor level scaled by its maximum, by the console's saturating conversion, kept in the
// motor's 16-bit range.
uint16_t MotorSpeed(float level, uint16_t maximum) {
  const int32_t speed = math::TruncateToInt32Saturated(double(level * float(maximum)));
  // With a maximum of 65535, level 0.5 gives 32767 and level 1.5 is held at 65535. Without the
  // clamp, 1.5 would come out as 98302 and wrap to 32766, and a negative level would turn into a
  // high speed.
  return uint16_t(std::clamp<int32_t>(speed, 0, 0xFFFF));
}

}  // namespace

void GamepadClassTablesStaticInit() {
  auto& manager = g_gamepad_manager_table->slots;
  manager[kManagerSlotDelete] = TARN_GUEST_ADDRESS(GamepadManagerDestroy);
  manager[kManagerSlotMark] = TARN_GUEST_ADDRESS(GamepadManagerMark);
  manager[kManagerSlotUpdate] = TARN_GUEST_ADDRESS(GamepadManagerUpdate);
  auto& device = g_gamepad_device_table->slots;
  // Copies the base table first, so slots not replaced below keep the base behaviour. The base
  // table must already be filled when this runs, since its entries are taken by value.
  for (uint32_t s = 0; s < kDeviceSlotCount; ++s) device[s] = g_input_device_base_table->slots[s].get();
  device[kDeviceSlotDelete] = TARN_GUEST_ADDRESS(GamepadDeviceDestroy);
  device[kDeviceSlotMark] = TARN_GUEST_ADDRESS(GamepadDeviceMark);
  device[kDeviceSlotFindControl] = TARN_GUEST_ADDRESS(GamepadDeviceGetControl);
  auto& feedback = g_gamepad_feedback_table->slots;
  feedback[kMixerSlotDelete] = TARN_GUEST_ADDRESS(GamepadFeedbackDestroy);
  feedback[kMixerSlotMark] = TARN_GUEST_ADDRESS(GamepadFeedbackMark);
  feedback[kMixerSlotOutput] = TARN_GUEST_ADDRESS(GamepadFeedbackSetVibration);
}
TARN_GUEST_FUNCTION(GamepadClassTablesStaticInit);

// Handles each port on its own: a new connection creates a device and is polled in the same pass,
// a lost one deletes the device, and a port that stays empty costs only the capabilities query.
void GamepadManagerUpdate(uint32_t manager, float frame_time) {
  bridge::GuestStackFrame frame;
  auto capabilities = frame.Local<X_INPUT_CAPABILITIES>();
  auto state = frame.Local<X_INPUT_STATE>();
  for (uint32_t port = 0; port < kGamepadPortCount; ++port) {
    // The query returns 0 when a controller answers; the capabilities themselves are not used.
    const bool connected = orvix::console::GuestInputGetCapabilities(port, 0, capabilities.address()) == 0;
    uint32_t device = Manager(manager).devices[port];
    if (connected && device == 0) {
      device = HeapNewLocked(sizeof(InputDevice));
      if (device == 0) {
        ORVIX_LOG_WARN(InputLog(), "GamepadManagerUpdate: no room for the device of port {}", port);
        // The slot stays 0, so the next update tries again while the controller is connected.
        continue;
      }
      GamepadDeviceCreate(device);
      // The device must be in its slot before the event is built, because SlotOf searches the
      // slots and would otherwise return kNoDeviceSlot.
      Manager(manager).devices[port] = device;
      InputManagerPostEvent(manager, DeviceEvent(kDeviceEventConnected, SlotOf(Manager(manager), device)));
    }
    if (connected) {
      // The mixer is 0 when its record found no room at creation; such a device still delivers
      // input. GamepadFeedbackInit leaves the right maximum and the port at 0, so both get their
      // working values here.
      if (const uint32_t feedback = Device(device).mixer; feedback != 0) {
        VibrationMixer& f = Feedback(feedback);
        f.left_motor_max = kMotorMaximum;
        f.right_motor_max = kMotorMaximum;
        f.controller_index = port;
      }
      orvix::console::GuestInputGetState(port, state.address());
      // The timers step before the state is read, so a since_change reset by a fresh change is not
      // advanced in the same pass. The call goes through the device's class table.
      bridge::GuestInvoke(ClassSlotTarget(device, kDeviceSlotStepTimers), device, frame_time);
      // Passes only the gamepad part, without the packet number that precedes it in the state.
      GamepadDeviceReadState(device, state.address() + offsetof(X_INPUT_STATE, gamepad));
    } else if (device != 0) {
      // The order matters: the event needs the device still in its slot, and the slot is cleared
      // before the delete so that it never holds a freed address.
      InputManagerPostEvent(manager, DeviceEvent(kDeviceEventDisconnected, SlotOf(Manager(manager), device)));
      Manager(manager).devices[port] = 0;
      bridge::GuestInvoke<uint32_t>(ClassSlotTarget(device, kDeviceSlotDelete), device, kDeleteRecord);
    }
  }
}
TARN_GUEST_FUNCTION(GamepadManagerUpdate);

// Bit 0 of flags also frees the record itself; without it the caller keeps the memory. The
// returned address must not be used as a manager once the record is freed.
uint32_t GamepadManagerDestroy(uint32_t manager, uint32_t flags) {
  Manager(manager).class_table = g_gamepad_manager_table.address();
  InputManagerDestroy(manager);
  if (flags & kDeleteRecord) FreeLocked(manager);
  return manager;
}
TARN_GUEST_FUNCTION(GamepadManagerDestroy);

void GamepadManagerMark(uint32_t manager) { InputManagerMark(manager); }
TARN_GUEST_FUNCTION(GamepadManagerMark);

// Sets up a raw 'InputDevice' block that the caller has allocated. It returns the device even when
// controls or the feedback record found no room, so users must test for missing ones.
uint32_t GamepadDeviceCreate(uint32_t device) {
  InputDevice& d = Device(device);
  d.enabled = 0;
  d.additions = 0;
  // The list must be empty before the first control is added, since the loop below compares its
  // count with the index.
  d.controls = {0, 0, 0};
  d.mixer = 0;
  d.class_table = g_gamepad_device_table.address();
  for (uint8_t i = 0; i < kGamepadControlCount; ++i) {
    const uint32_t control = NewControl(i);
    if (control == 0) {
      // The control indices must hold: a device that misses one has no controls past it.
      ORVIX_LOG_ERROR(InputLog(), "GamepadDeviceCreate: no room for control {} of device {:#010x}", i, device);
      break;
    }
    InputDeviceAddControl(device, control);
    // Tells whether the add succeeded: after control 3 the count must be 4. If it is not, the
    // device does not hold the control, so it is freed here, and the loop stops to keep later
    // controls from taking the wrong index.
    if (Device(device).controls.count != i + 1) {
      FreeLocked(control);
      break;
    }
  }
  const uint32_t feedback = HeapNewLocked(sizeof(VibrationMixer));
  if (feedback != 0) {
    GamepadFeedbackInit(feedback);
    Device(device).mixer = feedback;
    // Set after GamepadFeedbackInit, which clears the owner.
    Feedback(feedback).owner = device;
  }
  return device;
}
TARN_GUEST_FUNCTION(GamepadDeviceCreate);

// Tears down through InputDeviceDestroy and then, when bit 0 of flags is set, frees the device
// block under the heap lock.
uint32_t GamepadDeviceDestroy(uint32_t device, uint32_t flags) {
  Device(device).class_table = g_gamepad_device_table.address();
  InputDeviceDestroy(device);
  if (flags & kDeleteRecord) FreeLocked(device);
  return device;
}
TARN_GUEST_FUNCTION(GamepadDeviceDestroy);

void GamepadDeviceMark(uint32_t device) { InputDeviceMark(device); }
TARN_GUEST_FUNCTION(GamepadDeviceMark);

// Expects the guest address of an X_INPUT_GAMEPAD, not of the whole state. Buttons come first,
// then triggers, shoulders and sticks, and controls that do not exist are skipped.
void GamepadDeviceReadState(uint32_t device, uint32_t state) {
  const X_INPUT_GAMEPAD& s = GuestRef<X_INPUT_GAMEPAD>(state);
  const uint16_t buttons = s.buttons;
  for (uint8_t i = 0; i < kFirstButtons; ++i) ReadButton(device, i, buttons);
  if (const uint32_t c = GamepadDeviceGetControl(device, kGamepadLeftTrigger); c != 0) {
    InputByteControlUpdate(c, s.left_trigger);
  }
  if (const uint32_t c = GamepadDeviceGetControl(device, kGamepadRightTrigger); c != 0) {
    InputByteControlUpdate(c, s.right_trigger);
  }
  for (const uint8_t i : kShoulderButtons) ReadButton(device, i, buttons);
  // The order is left X, left Y, right X, right Y, matching the four axis controls that follow one
  // another from kGamepadFirstAxis. The raw values are signed and are scaled before the update.
  const int16_t sticks[] = {s.thumb_lx, s.thumb_ly, s.thumb_rx, s.thumb_ry};
  for (uint8_t k = 0; k < 4; ++k) {
    const uint32_t c = GamepadDeviceGetControl(device, uint8_t(kGamepadFirstAxis + k));
    if (c != 0) InputAxisUpdate(c, float(sticks[k]) * kStickScale);
  }
}
TARN_GUEST_FUNCTION(GamepadDeviceReadState);

uint32_t GamepadDeviceGetControl(uint32_t device, uint8_t index) {
  const InputDevice& d = Device(device);
  // An index must be below both the count and the capacity, so an empty list gives 0 without its
  // data being read.
  if (index >= d.controls.count || index >= d.controls.capacity) return 0;
  // Entries are 4-byte guest addresses: index 5 is read at data + 20.
  return GuestRef<be<uint32_t>>(d.controls.data + 4 * uint32_t(index));
}
TARN_GUEST_FUNCTION(GamepadDeviceGetControl);

uint32_t GamepadFeedbackInit(uint32_t record) {
  VibrationMixer& f = Feedback(record);
  f.count = 0;
  f.owner = 0;
  // Every effect id starts out free: entry i holds id i, and free_top is the index of the last
  // entry, not the number of ids.
  for (uint8_t i = 0; i < kVibrationEffectLimit; ++i) f.free_ids[i] = i;
  f.free_top = kVibrationEffectLimit - 1;
  orvix::console::GuestMemset(record + offsetof(VibrationMixer, effects), 0, sizeof(f.effects));
  f.right_motor_max = 0;
  f.controller_index = 0;
  f.class_table = g_gamepad_feedback_table.address();
  return record;
}
TARN_GUEST_FUNCTION(GamepadFeedbackInit);

uint32_t GamepadFeedbackDestroy(uint32_t record, uint32_t flags) {
  // Its effects hold references to their curve resources.
  VibrationMixerStop(record, kAllEffects, 0.0f);
  return EmptyBaseDelete(record, flags);
}
TARN_GUEST_FUNCTION(GamepadFeedbackDestroy);

// Scales both levels by the record's own maxima and sends them to the port in controller_index, so
// GamepadManagerUpdate must have filled these in. A maximum of 0 keeps that motor still.
void GamepadFeedbackSetVibration(uint32_t record, float left, float right) {
  const VibrationMixer& f = Feedback(record);
  bridge::GuestStackFrame frame;
  // The console call takes a guest address, so the speeds are built in a frame local that lasts
  // until the call returns.
  auto vibration = frame.Local<X_INPUT_VIBRATION>();
  vibration->left_motor_speed = MotorSpeed(left, f.left_motor_max);
  vibration->right_motor_speed = MotorSpeed(right, f.right_motor_max);
  orvix::console::GuestInputSetState(f.controller_index, vibration.address());
}
TARN_GUEST_FUNCTION(GamepadFeedbackSetVibration);

void GamepadFeedbackMark(uint32_t record) { VibrationMixerMark(record); }
TARN_GUEST_FUNCTION(GamepadFeedbackMark);

}  // namespace tarn::input
