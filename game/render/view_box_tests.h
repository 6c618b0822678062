// Box classification against the six planes of a ViewFrustum.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::render {

// Results of the box tests.
inline constexpr uint32_t kBoxOutside = 0;
inline constexpr uint32_t kBoxInside = 1;
inline constexpr uint32_t kBoxCrossing = 2;

// Cull flags of a tested record (RenderObject::map_flags).
struct BoxCullFlags {
  static constexpr uint16_t kInsidePlaneBits = 0x003F;  // bit k: wholly inside plane k
  static constexpr uint16_t kKeptBits = 0x1FC0;         // bits 6-8 and 12 survive; 9-11 rewritten
  static constexpr uint16_t kPlaneIndexClear = 0xF1FF;
  static constexpr uint16_t kPlaneIndexShift = 9;
  static constexpr uint16_t kNoPlane = 6;
  static constexpr uint16_t kCulled = 0x2000;
};

// Classifies the box (min, max; fourth components ignored) against frustum's planes.
uint32_t ViewVectorKernel(uint32_t frustum, math::Vec4f box_min, math::Vec4f box_max);
// Classifies the box that record (a RenderObject) points to and leaves the per-plane results, the
// culling plane and, on a cull, the cull distance in the record.
uint32_t ViewVectorKernelB(uint32_t frustum, uint32_t record);

}  // namespace tarn::render
