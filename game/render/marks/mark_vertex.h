// The packing of the mark vertices' tangent and bitangent and the drawn alpha of their colour.
#pragma once

#include <cstdint>

#include "game/core/shape_manager.h"
#include "game/math/float_util.h"
#include "game/math/types.h"

namespace tarn::render {

// A unit component packs to this many steps (UnpackPackedNormal's scale is its inverse).
inline constexpr float kMarkPackScale = 511.0f;

// v packed into three signed 10-bit fields (x bits 0-9, y 10-19, z 20-29), each the saturating
// truncation of component × kMarkPackScale; bits 30-31 are kept from previous.
// Inline: the marks' update packs two vectors a carried mark.
inline uint32_t MarkPackComponent(float c) {
  return uint32_t(math::TruncateToInt32Saturated(double(c * kMarkPackScale))) & 0x3FF;
}
inline uint32_t MarkPackVector(const math::Vec3f& v, uint32_t previous) {
  return (previous & core::kPackedVectorKeptBits) | MarkPackComponent(v.z) << (2 * core::kPackedFieldBits) |
         MarkPackComponent(v.y) << core::kPackedFieldBits | MarkPackComponent(v.x);
}

// The colour word with its drawn alpha (bits 24-31) recomputed from its base alpha (bits 16-23)
// and the fade value f: the low 8 bits of (base × f) / 256.
constexpr uint32_t MarkColourFaded(uint32_t colour, uint32_t f) {
  using core::MarkColour;
  return (((colour & MarkColour::kBaseAlphaMask) * f) & MarkColour::kDrawnAlphaMask) | (colour & MarkColour::kKeptMask);
}

}  // namespace tarn::render
