// The interface's frame: its transform, its render states saved around the draw, the screen
// shake, the base then top draw layer, the overlay, and the batches flushed.
#pragma once

#include <array>
#include <cstdint>

namespace tarn::ui {

// Saved before the draw, in this order; restored in kInterfaceRestoreOrder.
inline constexpr std::array<uint32_t, 10> kInterfaceSavedStates = {56, 40, 48, 44, 96, 108, 80, 212, 340, 344};
inline constexpr std::array<uint32_t, 10> kInterfaceRestoreOrder = {56, 40, 48, 96, 108, 44, 80, 212, 340, 344};
// Set to 1 for the interface's draw and back to 0 after it.
inline constexpr uint32_t kInterfaceDrawState = 328;

// Draws the element owner's interface; nothing without a device record, its device or the owner.
void InterfaceFrameDraw();

}  // namespace tarn::ui
