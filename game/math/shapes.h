// The shape records of the geometry routines: boxes, spheres, capsules, segments and the oriented
// box of the physics shapes, all big-endian floats in guest memory.
#pragma once

#include <cstddef>

#include "game/math/types.h"

namespace tarn::math {

// Axis-aligned box. Usable when min ≤ max on every axis and every coordinate is finite; the empty
// box (AabbSetEmpty) has min above max.
struct Aabb {
  Vec3 min;
  Vec3 max;
};
static_assert(sizeof(Aabb) == 24);
static_assert(offsetof(Aabb, max) == 12);

struct Sphere {
  Vec3 centre;
  orvix::be<float> radius;
};
static_assert(sizeof(Sphere) == 16);
static_assert(offsetof(Sphere, radius) == 12);

// A segment with a radius.
struct Capsule {
  Vec3 p0;
  Vec3 p1;
  orvix::be<float> radius;
};
static_assert(sizeof(Capsule) == 28);
static_assert(offsetof(Capsule, p1) == 12 && offsetof(Capsule, radius) == 24);

struct Segment {
  Vec3 p0;
  Vec3 p1;
};
static_assert(sizeof(Segment) == 24);
static_assert(offsetof(Segment, p1) == 12);

// The oriented-box shape of the physics interface: half extents along the placement's axis rows
// (rows 0 to 2), centred on its row 3. Not the core services' OrientedBox, which keeps full edge
// lengths after its matrix.
struct OrientedBoxShape {
  orvix::be<float> ex, ey, ez;
  Matrix44 placement;
};
static_assert(sizeof(OrientedBoxShape) == 76);
static_assert(offsetof(OrientedBoxShape, ez) == 8 && offsetof(OrientedBoxShape, placement) == 12);

}  // namespace tarn::math
