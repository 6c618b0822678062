// The script natives on values the renderer reads while it draws: a view's shading value, the map
// colour slots, the display gamma, the grid pass's parameters and the device's colour range.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

// The parameters of the grid render pass.
struct GridPassParams {
  math::Vec3 vector;
  uint8_t padding12[4];
  orvix::be<float> scalar_a;
  orvix::be<float> pair[2];
  uint8_t padding28[8];
  orvix::be<float> scalar_b;
};
static_assert(offsetof(GridPassParams, scalar_a) == 16 && offsetof(GridPassParams, pair) == 20);
static_assert(offsetof(GridPassParams, scalar_b) == 36 && sizeof(GridPassParams) == 40);
inline constexpr bridge::GuestGlobal<GridPassParams> kGridPassParams{0x8264998C};
// The shading value the scene pass takes for a view of the full screen width.
inline constexpr bridge::GuestGlobal<orvix::be<float>> kFullWidthShading{0x826498FC};
inline constexpr uint16_t kFullShadingWidth = 1280;

// For a view of member slot view (none past the count or in a free slot).
void NativeSetViewShadingValue(uint32_t view, float value);
void NativeSetColourSlot(uint32_t slot, uint32_t colour);
void NativeSetGamma(float gamma);
// A null vector or pair is skipped.
void NativeSetGridParams(uint32_t vector, float a, uint32_t pair, float b);
void NativeSetColourRange(uint32_t colour, uint32_t enable, float near_value, float far_value);
// Lowers the two levels of the range: a value of 0 stores 0 as the level, any other value below
// the level its rate; a value not below the level (or NaN) changes nothing of its pair.
void NativeLowerColourRange(float first, float second);

}  // namespace tarn::natives
