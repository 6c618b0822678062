/*
 * Answers plane questions about an ambient area's outline and keeps the frame that carries points
 * between the world and the area. The nearest-point, circle and ray queries walk the area's
 * segments in guest memory, rank candidates by squared distance and hand back host values. They
 * read both the points and the segments, so the two must describe the same polygon.
 * AmbientEmitterSetOrientation and AmbientAreaSetOrigin write the frame that the to-local
 * conversion and AmbientAreaFrameOf read, so orientation and origin have to be in place before a
 * converted point means anything.
 */
#include "game/sound/ambient/ambient_outline.h"

#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/ambient/ambient_host.h"
#include "game/sound/ambient/fused_twice.h"
#include "game/sound/ambient/planar_vector.h"
#include "game/sound/ambient/sound_vec3.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

using P2 = PlanarPoint;

// Word by word: one wide load of two narrow stores cannot be forwarded.
P2 Point(uint32_t v) { return PlanarLoad(GuestRef<Vec2>(v)); }

// Squared, which ranks distances as the root would and saves taking it.
float Distance2(P2 a, P2 b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// The segments field is a guest address and a segment takes 16 bytes, so segment 3 is read at +48.
PlanarSegment SegmentAt(const AmbientArea& a, int32_t i) {
  return PlanarLoad(GuestRef<Segment2>(a.segments + 16u * uint32_t(i)));
}

}  // namespace

// Takes a guest address with 8 bytes a point, reads each corner from guest memory during the walk,
// and uses the minimum and maximum that tolerate a NaN.
uint32_t AmbientOutlineContains(uint32_t points, uint32_t n, P2 q) {
  return outline_detail::Contains([points](uint32_t i) { return Point(points + 8 * i); }, n, q);
}

P2 AmbientOutlineNearestPoint(uint32_t area, P2 target) {
  const AmbientArea& a = GuestRef<AmbientArea>(area);
  P2 result{kAmbientZero, kAmbientZero};
  float best = 0;
  bool found = false;
  for (int32_t i = 0; i < int32_t(uint32_t(a.point_count)); ++i) {
    const P2 q = Segment2NearestPoint(SegmentAt(a, i), target, 1);
    const float d = Distance2(q, target);
    // The flag admits the first segment whatever its distance; the strict comparison then keeps
    // the earlier of two equals, as at a corner that two segments share.
    if (!found || d < best) {
      result = q;
      best = d;
      found = true;
    }
  }
  return result;
}

uint32_t AmbientOutlineCircleHits(uint32_t area, float radius, P2 centre, P2* out, uint32_t capacity) {
  const AmbientArea& a = GuestRef<AmbientArea>(area);
  P2 pair[2];
  uint32_t count = 0;
  for (int32_t i = 0; i < int32_t(uint32_t(a.point_count)); ++i) {
    const uint32_t k = Segment2CircleIntersect(SegmentAt(a, i), radius, centre, pair);
    for (uint32_t j = 0; j < k; ++j) {
      // Counting goes on once out is full, so the warning gives the true total: with capacity 4
      // and 6 crossings, four are stored, 6 is logged and 4 is returned.
      if (count < capacity) out[count] = pair[j];
      ++count;
    }
  }
  if (count > capacity) {
    ORVIX_LOG_WARN(orvix::log::core(), "ambient area {:08X}: {} circle crossings, {} kept", area, count, capacity);
    return capacity;
  }
  return count;
}

P2 AmbientOutlineNearestCircleHit(uint32_t area, P2 reference, P2 centre) {
  P2 result = reference;
  P2 hits[kAmbientCircleHitCapacity];
  // Crossings cut at the capacity take no part in the choice below.
  const uint32_t k =
      AmbientOutlineCircleHits(area, GuestRef<AmbientArea>(area).radius, centre, hits, kAmbientCircleHitCapacity);
  float best = 0;
  for (uint32_t i = 0; i < k; ++i) {
    const float d = Distance2(hits[i], reference);
    if (i == 0 || d < best) {
      result = hits[i];
      best = d;
    }
  }
  return result;
}

P2 AmbientOutlineNearest(uint32_t area, const PlanarSegment& ray) {
  const AmbientArea& a = GuestRef<AmbientArea>(area);
  const P2 origin = ray.origin;
  P2 out{kAmbientZero, kAmbientZero};
  P2 foot{kAmbientZero, kAmbientZero};
  float best = 0;
  bool found = false;
  for (int32_t i = 0; i < int32_t(uint32_t(a.point_count)); ++i) {
    if (Ray2IntersectLine(SegmentAt(a, i), ray, foot) == 0) continue;
    const float d = Distance2(foot, origin);
    if (!found || d < best) {
      out = foot;
      best = d;
      found = true;
    }
  }
  if (found) return out;
  // The line met no segment, so each corner is measured against its own nearest point on the ray.
  // The corner is returned, not that point; an area without points gives (Z, Z).
  for (uint32_t i = 0; i < a.point_count; ++i) {
    const P2 corner = Point(a.points + 8 * i);
    foot = Segment2NearestPoint(ray, corner, 0);
    const float d = Distance2(foot, corner);
    if (i == 0 || d < best) {
      out = corner;
      best = d;
    }
  }
  return out;
}

uint32_t AmbientEmitterSetOrientation(uint32_t area, uint32_t y_axis, uint32_t x_axis) {
  AmbientArea& a = GuestRef<AmbientArea>(area);
  const uint32_t stored_y = core::GuestFieldAddress<AmbientArea>(area, a.axis_y);
  const uint32_t stored_x = core::GuestFieldAddress<AmbientArea>(area, a.axis_x);
  if (Vec3Equal(x_axis, stored_x) != 0 && Vec3Equal(y_axis, stored_y) != 0) return 0;
  // Both are read before either is stored: a caller may hand in the emitter's own fields.
  const math::Vec3 y = GuestRef<math::Vec3>(y_axis), x = GuestRef<math::Vec3>(x_axis);
  a.axis_x = x;
  a.axis_y = y;
  bridge::GuestStackFrame frame;
  const uint32_t z_at = frame.Allocate(sizeof(math::Vec3));
  // The cross product reads the stored axes, so both must be written first. It works on guest
  // addresses, hence the scratch vector in a guest stack frame.
  Vec3Cross(z_at, stored_x, stored_y);
  const math::Vec3 z = GuestRef<math::Vec3>(z_at);
  const math::Vec3* rows[3] = {&x, &y, &z};
  for (uint32_t r = 0; r < 3; ++r) {
    const float v[3] = {rows[r]->x, rows[r]->y, rows[r]->z};
    // from_plane holds the axes as rows and to_plane is its transpose: y.z (r 1, c 2) lands in
    // from_plane[5] and to_plane[7]. The transpose undoes the rotation only if the given axes are
    // perpendicular and of unit length, which is the caller's part.
    for (uint32_t c = 0; c < 3; ++c) {
      a.from_plane[3 * r + c] = v[c];
      a.to_plane[3 * c + r] = v[c];
    }
  }
  return 1;
}

// Built twice: where the processor has the fused instruction, without the library's call.
namespace {

[[gnu::always_inline]] inline float ToLocalComponent(const AmbientArea& a, float dx, float dy, float dz, uint32_t k) {
  // Column k of to_plane is axis k. This product is rounded by itself and the other two are fused
  // onto it; another order can change the last bits.
  const float t = dy * float(a.to_plane[3 + k]);
  return std::fma(dx, float(a.to_plane[k]), std::fma(dz, float(a.to_plane[6 + k]), t));
}

[[gnu::always_inline]] inline math::Vec3f ToLocal(uint32_t area, const math::Vec3f& p) {
  const AmbientArea& a = GuestRef<AmbientArea>(area);
  // With origin (10, 0, 0), x axis (0, 1, 0) and y axis (-1, 0, 0), the point (12, 0, 0) has
  // offset (2, 0, 0) and becomes (0, -2, 0).
  const float dx = p.x - float(a.origin.x), dy = p.y - float(a.origin.y), dz = p.z - float(a.origin.z);
  return {ToLocalComponent(a, dx, dy, dz, 0), ToLocalComponent(a, dx, dy, dz, 1), ToLocalComponent(a, dx, dy, dz, 2)};
}

}  // namespace

TARN_AMBIENT_BUILT_TWICE(math::Vec3f, AmbientEmitterToLocal, ToLocal, (uint32_t area, const math::Vec3f& p),
                         (area, p))

void AmbientEmitterListenerLocal(uint32_t area, uint32_t listener) {
  AmbientArea& a = GuestRef<AmbientArea>(area);
  math::Store(a.listener, AmbientEmitterToLocal(area, math::Load(GuestRef<math::Vec3>(listener))));
  const math::Vec3f second = math::Load(GuestRef<math::Vec3>(listener + uint32_t(sizeof(math::Vec3))));
  const math::Vec3f origin = math::Load(a.origin);
  // The conversion subtracts the origin, so it is added beforehand to leave the rotation alone:
  // origin 10 and component 1 give 11, and then 1 again.
  const math::Vec3f ahead{origin.x + second.x, origin.y + second.y, origin.z + second.z};
  math::Store(a.listener_second, AmbientEmitterToLocal(area, ahead));
}

// A snapshot: a later change of orientation or origin does not reach it, so take a new one after
// either.
AmbientAreaFrame AmbientAreaFrameOf(uint32_t area) {
  const AmbientArea& a = GuestRef<AmbientArea>(area);
  AmbientAreaFrame f;
  for (uint32_t i = 0; i < 9; ++i) f.from_plane[i] = a.from_plane[i];
  f.origin[0] = a.origin.x;
  f.origin[1] = a.origin.y;
  f.origin[2] = a.origin.z;
  f.positional = a.positional;
  f.place_tag = a.host_word412;
  return f;
}

uint32_t AmbientAreaSetOrigin(uint32_t area, uint32_t p) {
  AmbientArea& a = GuestRef<AmbientArea>(area);
  const math::Vec3 given = GuestRef<math::Vec3>(p);
  const math::Vec3 origin = a.origin;
  // Exact comparison: -0 equals 0 and counts as no change, while a NaN equals nothing, so an
  // origin with one is stored and reported as changed on every call.
  if (float(given.x) == float(origin.x) && float(given.y) == float(origin.y) && float(given.z) == float(origin.z)) {
    return 0;
  }
  a.origin = given;
  return 1;
}

}  // namespace tarn::sound
