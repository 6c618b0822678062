// The piling-up count of a new mark: how many older marks of its class on the same owner lie in
// nearly the same plane within its radius.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::render {

inline constexpr float kMarkCoplanarCos = 0.9f;     // tangents closer than this count as one plane
inline constexpr float kMarkOverlapFadeStep = 0.15f;  // each similar mark takes this off the new one's alpha
inline constexpr uint32_t kMarkOverlapLimit = 5;    // more similar marks than this drop the new one

struct MarkOverlap {
  static constexpr uint32_t kNone = 0;
  static constexpr uint32_t kFaded = 1;
  static constexpr uint32_t kDropped = 2;
};

// Walks the owner's chain from the node's successor: every node of the node's class whose first
// quad's vertex-0 tangent has a dot product above kMarkCoplanarCos with n and whose centre (half
// of vertex 0 plus vertex 2) lies closer than h to centre counts. More than kMarkOverlapLimit:
// *fade = 0, kDropped. Otherwise kNone with *fade = 1 when none counted, else kFaded with
// *fade = 1 − count × kMarkOverlapFadeStep. The walk stays inside the pools and ends after as many
// nodes as the pool holds.
uint32_t MarkCountOverlaps(uint32_t manager, int32_t node, math::Vec3f centre, math::Vec3f n, float* fade, float h);

}  // namespace tarn::render
