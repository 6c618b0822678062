// The interface is driven by key codes: controller button edges become key-down and key-up
// deliveries through the owner's key table, and a tilted stick repeated arrow-key clicks.
#pragma once

#include <cstdint>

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

}  // namespace tarn::ui
