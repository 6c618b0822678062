// The console-controller layer of the input framework: GamepadInputManager (the InputManager whose
// update polls the four controller ports), GamepadDevice (one per connected controller, twenty
// controls in a fixed order) and GamepadFeedback, the device's VibrationMixer, whose output sends
// the two motor levels to the controller.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/input/input_records.h"
#include "game/input/vibration_mixer.h"

namespace tarn::input {

// Device events of the manager's update: (code << 16 | slot << 8).
inline constexpr uint16_t kDeviceEventConnected = 0xC001;
inline constexpr uint16_t kDeviceEventDisconnected = 0xC002;

inline constexpr uint32_t kGamepadPortCount = 4;
inline constexpr uint8_t kGamepadControlCount = 20;
inline constexpr uint8_t kGamepadLeftTrigger = 12;
inline constexpr uint8_t kGamepadRightTrigger = 13;
inline constexpr uint8_t kGamepadFirstAxis = 16;

// The controls' rest value (also each axis's first inner dead zone), the axes' first outer bound,
// and the scale from a signed 16-bit stick value to the axis range.
inline constexpr float kControlRestValue = 0.0f;
inline constexpr float kAxisOuterBound = 1.0f;
inline constexpr float kStickScale = 1.0f / 32768.0f;
inline constexpr uint16_t kMotorMaximum = 0xFFFF;

extern bridge::PlacedGuestGlobal<ClassTable<kManagerSlotCount>> g_gamepad_manager_table;
extern bridge::PlacedGuestGlobal<ClassTable<kDeviceSlotCount>> g_gamepad_device_table;
extern bridge::PlacedGuestGlobal<ClassTable<kMixerSlotCount>> g_gamepad_feedback_table;

// Static initialiser of the three class tables: runs before the game's main.
void GamepadClassTablesStaticInit();

void GamepadManagerUpdate(uint32_t manager, float frame_time);
uint32_t GamepadManagerDestroy(uint32_t manager, uint32_t flags);
void GamepadManagerMark(uint32_t manager);

uint32_t GamepadDeviceCreate(uint32_t device);
uint32_t GamepadDeviceDestroy(uint32_t device, uint32_t flags);
void GamepadDeviceMark(uint32_t device);
// Applies one controller state record (orvix::input::X_INPUT_GAMEPAD as the port's state holds it).
void GamepadDeviceReadState(uint32_t device, uint32_t state);
uint32_t GamepadDeviceGetControl(uint32_t device, uint8_t index);

// The vibration mixer's constructor, in 320 bytes that the caller allocated.
uint32_t GamepadFeedbackInit(uint32_t record);
// The mixer's output: levels 0 to 1 scaled by the motor maxima, to the record's controller.
void GamepadFeedbackSetVibration(uint32_t record, float left, float right);
void GamepadFeedbackMark(uint32_t record);
// Ends the effects (releasing their resources), then deletes the record as the empty base does.
uint32_t GamepadFeedbackDestroy(uint32_t record, uint32_t flags);

}  // namespace tarn::input
