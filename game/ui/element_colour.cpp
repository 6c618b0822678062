/*
 * Converts packed 32-bit colours to four floats and back, and blends two packed colours one byte
 * at a time. Component 0 is the lowest byte in each function, so a packed word survives the trip
 * through floats in the same order. Results are written through guest addresses.
 */
#include "game/ui/element_colour.h"

#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_ease.h"
#include "game/ui/interface_draw_state.h"

namespace tarn::ui {

void ElementColorToFloat4(uint32_t out, uint32_t colour) {
  InterfaceColourVector& c = core::GuestRef<InterfaceColourVector>(out);
  for (uint32_t i = 0; i < 4; ++i) c.v[i] = float((colour >> (8 * i)) & 0xFF) * kElementColourByteScale;
}

uint32_t ElementColorFromFloat4(uint32_t out, uint32_t in) {
  const InterfaceColourVector& c = core::GuestRef<InterfaceColourVector>(in);
  uint32_t packed = 0;
  for (int32_t k = 3; k >= 0; --k) {
    const float v = c.v[k];
    uint32_t channel;
    if (v >= kElementFullIntensity) {
      channel = 0xFF;
    } else if (v <= kElementColourZeroBound) {
      channel = 0;
    } else {
      // 0.5 gives 127.5 + 0.5 = 128, and 0.2 gives 51.5, which truncates to 51.
      const float scaled = v * kElementColourChannelScale + kElementColourChannelBias;
      channel = uint32_t(math::TruncateToInt64Saturated(double(scaled))) & 0xFF;
    }
    packed |= channel << (8 * k);
  }
  // Written only after the four floats are read, so out may overlap in.
  core::GuestRef<be<uint32_t>>(out) = packed;
  return out;
}

uint32_t ElementColorBlendEased(uint32_t out, uint32_t from, uint32_t to, uint32_t progress) {
  uint32_t c = 0;
  for (uint32_t shift = 0; shift < 32; shift += 8) {
    const float eased = ElementEaseValue(*g_element_ease_table, progress, float((from >> shift) & 0xFF),
                                         float((to >> shift) & 0xFF));
    // An eased value of 260 is stored as 260 & 0xFF = 4.
    c |= (uint32_t(math::TruncateToInt64Saturated(double(eased))) & 0xFF) << shift;
  }
  core::GuestRef<be<uint32_t>>(out) = c;
  return out;
}

}  // namespace tarn::ui
