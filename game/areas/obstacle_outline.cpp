#include "game/areas/obstacle_outline.h"

#include <algorithm>
#include <cmath>

#include "game/areas/area_constants.h"
#include "game/areas/area_vectors.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"

namespace tarn::areas {

using core::GuestRef;

namespace {

constexpr uint16_t kCorners = 4;

uint32_t Field(uint32_t outline, size_t offset) { return outline + uint32_t(offset); }

// The corners of a box's bottom face, in the footprint's order, and their rays: each corner points
// away from the box, s on its high side of x or y and s times the low-side factor on its low side.
void AddCorners(uint32_t outline, float x0, float y0, float x1, float y1, float z) {
  U16VectorPush(Field(outline, offsetof(AreaOutline, polygon_sizes)), kCorners);
  const math::Vec3 corners[kCorners] = {{x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {x1, y0, z}};
  const float s = std::sqrt(kHalfSquare), lo = s * kLowSideFactor, third = s * kRayThirdComponent;
  const math::Vec3 rays[kCorners] = {{lo, lo, third}, {lo, s, third}, {s, s, third}, {s, lo, third}};
  for (uint32_t i = 0; i < kCorners; ++i) {
    Vec3VectorPush(Field(outline, offsetof(AreaOutline, vertices)), &corners[i]);
    Vec3VectorPush(Field(outline, offsetof(AreaOutline, vertex_rays)), &rays[i]);
    U16VectorPush(Field(outline, offsetof(AreaOutline, ray_edges)), 0);
  }
}

// Places the corners and rays by the pose (rows 0 to 2 the axes, row 3 the translation); the
// highest placed corner raises top.
void PlaceCorners(uint32_t outline, const math::Matrix44& pose, float* top) {
  const auto row = [&](int r, int c) { return float(pose.m[r][c]); };
  const AreaOutline& o = GuestRef<AreaOutline>(outline);
  for (uint32_t i = 0; i < o.vertices.count; ++i) {
    math::Vec3& v = GuestRef<math::Vec3>(o.vertices.data + 12 * i);
    const float x = v.x, y = v.y, z = v.z;
    float out[3];
    for (int c = 0; c < 3; ++c) out[c] = x * row(0, c) + y * row(1, c) + z * row(2, c) + row(3, c);
    v = {out[0], out[1], out[2]};
    *top = std::max(*top, out[2]);
  }
  for (uint32_t i = 0; i < o.vertex_rays.count; ++i) {
    math::Vec3& w = GuestRef<math::Vec3>(o.vertex_rays.data + 12 * i);
    const float x = w.x, y = w.y, z = w.z;
    const float rx = x * row(0, 0) + y * row(1, 0) + z * row(2, 0);
    const float ry = x * row(0, 1) + y * row(1, 1) + z * row(2, 1);
    w = {rx, ry, kRayThirdComponent};
  }
}

}  // namespace

uint32_t OutlineFromShape(uint32_t outline, uint32_t shape) {
  FreeRecordArrays(outline);
  const CollisionShape& s = GuestRef<CollisionShape>(shape);
  float top = kHeightFloor;
  if (s.kind == CollisionShapeKind::kBox) {
    TableRecordInit(outline, kCorners, 1);
    AddCorners(outline, s.low.x, s.low.y, s.high.x, s.high.y, s.low.z);
    top = s.high.z;
  } else if (s.kind == CollisionShapeKind::kOrientedBox) {
    const float a = s.half_extents.x, b = s.half_extents.y, c = s.half_extents.z;
    TableRecordInit(outline, kCorners, 1);
    AddCorners(outline, -a, -b, a, b, -c);
    top = kRayThirdComponent;
    PlaceCorners(outline, s.pose, &top);
  }
  AreaOutline& o = GuestRef<AreaOutline>(outline);
  o.max_height = std::max(kHeightFloor, top);
  o.min_height = kOutlineLowestStart;
  return 1;
}

}  // namespace tarn::areas
