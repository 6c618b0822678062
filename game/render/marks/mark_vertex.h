// The packing of the mark vertices' tangent and bitangent and the drawn alpha of their colour.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::render {

// A unit component packs to this many steps (UnpackPackedNormal's scale is its inverse).
inline constexpr float kMarkPackScale = 511.0f;

// v packed into three signed 10-bit fields (x bits 0-9, y 10-19, z 20-29), each the saturating
// truncation of component × kMarkPackScale; bits 30-31 are kept from previous.
uint32_t MarkPackVector(math::Vec3f v, uint32_t previous);

// The colour word with its drawn alpha (bits 24-31) recomputed from its base alpha (bits 16-23)
// and the fade value f: the low 8 bits of (base × f) / 256.
constexpr uint32_t MarkColourFaded(uint32_t colour, uint32_t f) {
  return (((colour & 0x00FF0000u) * f) & 0xFF000000u) | (colour & 0x00FFFFFFu);
}

}  // namespace tarn::render
