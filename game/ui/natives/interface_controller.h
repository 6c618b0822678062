// The interface is driven by key codes: controller button edges become key-down and key-up
// deliveries through the owner's key table, and a tilted stick repeated arrow-key clicks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

// Stick inputs of a controller, after its sixteen buttons.
inline constexpr uint8_t kControllerButtonCount = 16;
inline constexpr uint8_t kStickHorizontalInput = 16;
inline constexpr uint8_t kStickVerticalInput = 17;
// A byte control's value as a fraction of its full range.
inline constexpr float kControllerByteScale = 1.0f / 255.0f;

// The input's value as a float: an axis as it stands, a byte scaled to 0..1, a switch 0 or 1;
// 0 for a controller of 5 or more, an absent controller or input.
float ControllerInputValue(uint8_t controller, uint8_t input);

// Controllers the poll reads; the fifth still answers ControllerInputValue.
inline constexpr uint8_t kPolledControllers = 4;
// A stick counts as tilted past this magnitude.
inline constexpr float kStickDeadZone = 0.5f;
// A held stick clicks once per this many polls of present controllers.
inline constexpr int32_t kStickRepeatPolls = 17;
inline constexpr uint32_t kKeyLeft = 37, kKeyUp = 38, kKeyRight = 39, kKeyDown = 40;

// What the input layers receive for a key.
struct InterfaceKeyRecord {
  orvix::be<uint32_t> key;
  orvix::be<uint16_t> second;  // 0 for every key the controllers send
  uint8_t spare[2];
};
static_assert(offsetof(InterfaceKeyRecord, second) == 4 && sizeof(InterfaceKeyRecord) == 8);

inline constexpr uint32_t kInterfaceEventKeyDown = 12;
inline constexpr uint32_t kInterfaceEventKeyUp = 13;
// A delivery is queued as the InterfaceEventRecord {kind, 0, (controller << 16) + key, 0}.
inline constexpr uint32_t kInterfaceEventControllerShift = 16;

// The key record to the owner's base then top input layer, then queued as an event.
void InterfaceKeyDown(uint32_t controller, uint32_t key_record);
void InterfaceKeyUp(uint32_t controller, uint32_t key_record);

// Button edges of controllers 0 to 3 become keys through the owner's key table; a tilted stick
// clicks its arrow key once every kStickRepeatPolls present-controller polls, vertical first.
void InterfaceControllerPoll();
// The repeat counter the stick clicks of all controllers share.
extern bridge::PlacedGuestGlobal<orvix::be<int32_t>> g_interface_stick_repeat;

}  // namespace tarn::ui
