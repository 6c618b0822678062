/*
 * Packs a float vector into one vertex word, scaling and truncating each component to a 10-bit
 * field.
 */
#include "game/render/marks/mark_vertex.h"

#include "game/core/shape_manager.h"
#include "game/math/float_util.h"

namespace tarn::render {
namespace {

inline constexpr uint32_t kFieldMask = 0x3FF;
inline constexpr uint32_t kFieldBits = 10;

// The mask keeps the low bits of the two's complement value: −1 becomes −511, stored as 0x201.
uint32_t PackComponent(float c) { return uint32_t(math::TruncateToInt32Saturated(double(c * kMarkPackScale))) & kFieldMask; }

}  // namespace

uint32_t MarkPackVector(math::Vec3f v, uint32_t previous) {
  return (previous & core::kPackedVectorKeptBits) | PackComponent(v.z) << (2 * kFieldBits) |
         PackComponent(v.y) << kFieldBits | PackComponent(v.x);
}

}  // namespace tarn::render
