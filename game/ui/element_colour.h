// Element colours as four float channels (the bytes of the packed word from the lowest up, each
// scaled to the drawing's channel range) and back, and the eased blend of two packed colours.
#pragma once

#include <cstdint>

namespace tarn::ui {

inline constexpr float kElementColourByteScale = 1.0f / 255.0f;
// Packing: a component at or above full intensity is 255, at or below the zero bound 0, else
// component x scale + bias (rounding to the nearest byte).
inline constexpr float kElementColourZeroBound = 0.0f;
inline constexpr float kElementColourChannelScale = 255.0f;
inline constexpr float kElementColourChannelBias = 0.5f;

// Four floats at out: bytes 0, 1, 2 and 3 of colour, each times the scale.
void ElementColorToFloat4(uint32_t out, uint32_t colour);
// The word at out: float k of the four at in as byte k, channels 3 to 0 in turn; a NaN gives 0.
// Returns out.
uint32_t ElementColorFromFloat4(uint32_t out, uint32_t in);
// The word at out: each channel of from and to (lowest first) eased with ElementEaseValue at the
// progress (a tween record) and truncated; the low 8 bits are stored, so an overshooting curve
// wraps rather than clamps. Returns out.
uint32_t ElementColorBlendEased(uint32_t out, uint32_t from, uint32_t to, uint32_t progress);

}  // namespace tarn::ui
