// The outline of an obstacle: the planar footprint of one collision shape of its object, a single
// four-vertex polygon in the object's frame with a ray per corner, over a height range.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

// CollisionShape::kind.
struct CollisionShapeKind {
  static constexpr uint8_t kBox = 3;          // axis-aligned: corners low and high
  static constexpr uint8_t kOrientedBox = 4;  // half extents placed by pose
};

// The part of a collision-shape description that the footprint reads.
struct CollisionShape {
  uint8_t bytes0[4];
  uint8_t kind;  // CollisionShapeKind
  uint8_t bytes5[27];
  math::Vec3 half_extents;  // kOrientedBox
  math::Matrix44 pose;      // kOrientedBox: rows 0 to 2 the axes, row 3 the translation
  math::Vec3 low;           // kBox
  math::Vec3 high;          // kBox
};
static_assert(offsetof(CollisionShape, kind) == 4 && offsetof(CollisionShape, half_extents) == 32 &&
              offsetof(CollisionShape, pose) == 44 && offsetof(CollisionShape, low) == 108 &&
              offsetof(CollisionShape, high) == 120);

// Rebuilds outline from the shape: boxes give their bottom face's four corners, every other kind
// an empty outline. The result is 1 for every kind.
uint32_t OutlineFromShape(uint32_t outline, uint32_t shape);

}  // namespace tarn::areas
