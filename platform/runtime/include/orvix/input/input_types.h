// The console's controller records, as the title reads them in guest memory (big-endian), with
// the gamepad's button bits and the input calls' result codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace orvix::input {

// Button bits of X_INPUT_GAMEPAD::buttons.
enum GamepadButton : uint16_t {
  kButtonDpadUp = 0x0001,
  kButtonDpadDown = 0x0002,
  kButtonDpadLeft = 0x0004,
  kButtonDpadRight = 0x0008,
  kButtonStart = 0x0010,
  kButtonBack = 0x0020,
  kButtonLeftThumb = 0x0040,
  kButtonRightThumb = 0x0080,
  kButtonLeftShoulder = 0x0100,
  kButtonRightShoulder = 0x0200,
  kButtonGuide = 0x0400,
  kButtonA = 0x1000,
  kButtonB = 0x2000,
  kButtonX = 0x4000,
  kButtonY = 0x8000,
};

// Results of the input calls.
inline constexpr uint32_t kResultSuccess = 0;
inline constexpr uint32_t kResultDeviceNotConnected = 0x48F;
inline constexpr uint32_t kResultEmpty = 0x10D2;  // no keystroke queued

// The users (players) a console has.
inline constexpr uint32_t kUserCount = 4;

struct X_INPUT_GAMEPAD {
  be<uint16_t> buttons;
  uint8_t left_trigger;
  uint8_t right_trigger;
  be<int16_t> thumb_lx;
  be<int16_t> thumb_ly;
  be<int16_t> thumb_rx;
  be<int16_t> thumb_ry;
};
static_assert(sizeof(X_INPUT_GAMEPAD) == 12);
static_assert(offsetof(X_INPUT_GAMEPAD, left_trigger) == 2);
static_assert(offsetof(X_INPUT_GAMEPAD, thumb_lx) == 4);
static_assert(offsetof(X_INPUT_GAMEPAD, thumb_ry) == 10);

struct X_INPUT_STATE {
  be<uint32_t> packet_number;
  X_INPUT_GAMEPAD gamepad;
};
static_assert(sizeof(X_INPUT_STATE) == 16);
static_assert(offsetof(X_INPUT_STATE, gamepad) == 4);

struct X_INPUT_VIBRATION {
  be<uint16_t> left_motor_speed;
  be<uint16_t> right_motor_speed;
};
static_assert(sizeof(X_INPUT_VIBRATION) == 4);

struct X_INPUT_CAPABILITIES {
  uint8_t type;
  uint8_t sub_type;
  be<uint16_t> flags;
  X_INPUT_GAMEPAD gamepad;
  X_INPUT_VIBRATION vibration;
};
static_assert(sizeof(X_INPUT_CAPABILITIES) == 20);
static_assert(offsetof(X_INPUT_CAPABILITIES, flags) == 2);
static_assert(offsetof(X_INPUT_CAPABILITIES, gamepad) == 4);
static_assert(offsetof(X_INPUT_CAPABILITIES, vibration) == 16);

// Capability type and sub-type of a gamepad.
inline constexpr uint8_t kDeviceTypeGamepad = 1;
inline constexpr uint8_t kDeviceSubTypeGamepad = 1;

struct X_INPUT_KEYSTROKE {
  be<uint16_t> virtual_key;
  be<uint16_t> unicode;
  be<uint16_t> flags;
  uint8_t user_index;
  uint8_t hid_code;
};
static_assert(sizeof(X_INPUT_KEYSTROKE) == 8);
static_assert(offsetof(X_INPUT_KEYSTROKE, user_index) == 6);

}  // namespace orvix::input
