// Element colours as four float channels: the bytes of the packed word from the lowest up, each
// scaled to the drawing's channel range.
#pragma once

#include <cstdint>

namespace tarn::ui {

inline constexpr float kElementColourByteScale = 1.0f / 255.0f;

// Four floats at out: bytes 0, 1, 2 and 3 of colour, each times the scale.
void ElementColorToFloat4(uint32_t out, uint32_t colour);

}  // namespace tarn::ui
