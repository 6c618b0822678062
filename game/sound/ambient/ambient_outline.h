// An ambient area's outline (n points at +92 and the n segments between them at +312, the last
// closing the polygon) and its frame: containment, nearest outline point, crossings with a
// circle, and the moves between the area's frame and the world.
#pragma once

#include <cmath>
#include <cstdint>

#include "game/math/types.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/ambient/ambient_host.h"
#include "game/sound/ambient/planar_vector.h"

namespace tarn::sound {

// Crossing test with a toggled flag: a point on a right or top edge is inside, on a left or
// bottom edge outside; 0 points contain nothing.
// The queries take and give host values: the bed places every voice with them on every pass.
uint32_t AmbientOutlineContains(uint32_t points, uint32_t n, PlanarPoint p);
// The same test over a host copy of the points; nan_free: no coordinate of theirs is a NaN. Inline:
// it runs for every bed voice on every pass.
inline uint32_t AmbientOutlineContains(const PlanarPoint* points, uint32_t n, bool nan_free, PlanarPoint p);

namespace outline_detail {

// fmin and fmax as the crossing test needs them (the other operand when one is NaN), without a
// library call per edge; without a NaN among the points and the query no NaN test is needed.
inline float Min(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : (b < a ? b : a); }
inline float Max(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : (b > a ? b : a); }
inline float PlainMin(float a, float b) { return b < a ? b : a; }
inline float PlainMax(float a, float b) { return b > a ? b : a; }

// point(i) gives the i-th outline point.
template <typename PointAt, float (*Lower)(float, float) = Min, float (*Upper)(float, float) = Max>
uint32_t Contains(PointAt point, uint32_t n, PlanarPoint q) {
  if (n == 0) return 0;
  uint32_t inside = 0;
  PlanarPoint a = point(0);
  for (uint32_t i = 1; i <= n; ++i) {
    const PlanarPoint b = point(i == n ? 0 : i);
    if (q.y > Lower(a.y, b.y) && q.y <= Upper(a.y, b.y) && q.x <= Upper(a.x, b.x) && a.y != b.y) {
      if (a.x == b.x) {
        inside ^= 1;
      } else {
        const float dy = q.y - a.y, dx = b.x - a.x;
        const float product = dy * dx;
        const float quotient = product / (b.y - a.y);
        const float cross = a.x + quotient;
        if (cross >= q.x) inside ^= 1;
      }
    }
    a = b;
  }
  return inside;
}

}  // namespace outline_detail

inline uint32_t AmbientOutlineContains(const PlanarPoint* points, uint32_t n, bool nan_free, PlanarPoint q) {
  const auto at = [points](uint32_t i) { return points[i]; };
  if (nan_free && !std::isnan(q.x) && !std::isnan(q.y)) {
    return outline_detail::Contains<decltype(at), outline_detail::PlainMin, outline_detail::PlainMax>(at, n, q);
  }
  return outline_detail::Contains(at, n, q);
}
// The first of the equally nearest segment points; (Z, Z) without segments.
PlanarPoint AmbientOutlineNearestPoint(uint32_t area, PlanarPoint p);
// The crossings in segment order, at most capacity of them; more are counted, logged and cut.
uint32_t AmbientOutlineCircleHits(uint32_t area, float radius, PlanarPoint centre, PlanarPoint* out,
                                  uint32_t capacity);
// The crossing of the circle of the area's radius around centre nearest to a; a itself when the
// circle does not cross the outline.
PlanarPoint AmbientOutlineNearestCircleHit(uint32_t area, PlanarPoint a, PlanarPoint centre);
// Where the ray's line crosses the outline nearest to the ray's origin; without a crossing, the
// outline point nearest to the line.
PlanarPoint AmbientOutlineNearest(uint32_t area, const PlanarSegment& ray);
// Takes the owner's y and x axes; 0 when both equal the stored ones exactly, and then neither
// matrix is touched.
uint32_t AmbientEmitterSetOrientation(uint32_t area, uint32_t y_axis, uint32_t x_axis);
// A world point into the area's frame: each component is X, Y or Z dotted with the offset from
// the origin, summed y, z, x with fused multiply-adds.
math::Vec3f AmbientEmitterToLocal(uint32_t area, const math::Vec3f& point);
// listener: the listener's world position, then its second vector; only the frame's rotation
// acts on the second vector.
void AmbientEmitterListenerLocal(uint32_t area, uint32_t listener);
// The area's frame and how its points are handed on, as host values: valid until the next guest
// call, which may move the area.
struct AmbientAreaFrame {
  float from_plane[9];
  float origin[3];
  uint32_t positional;  // points go to the positioned words and to the owner
  uint32_t place_tag;   // the area's +412
};
AmbientAreaFrame AmbientAreaFrameOf(uint32_t area);
// Inline, with the placement: a caller built for the fused instruction gets it here too.
// Each component in a register of its own: an array of them stored one word at a time and then
// loaded two at once waits for the stores.
[[gnu::always_inline]] inline float AmbientAreaWorldComponent(const AmbientAreaFrame& f, const math::Vec3f& v,
                                                              uint32_t c) {
  const float t = std::fma(f.from_plane[6 + c], v.z, f.from_plane[c] * v.x);
  return std::fma(f.from_plane[3 + c], v.y, t) + f.origin[c];
}
[[gnu::always_inline]] inline math::Vec3f AmbientAreaLocalToWorld(const AmbientAreaFrame& f, const math::Vec3f& v) {
  return {AmbientAreaWorldComponent(f, v, 0), AmbientAreaWorldComponent(f, v, 1), AmbientAreaWorldComponent(f, v, 2)};
}
// The world point of a point in the area's frame into a voice block: its plain words, or its
// positioned words handed to the owner with the placement tag.
[[gnu::always_inline]] inline void AmbientEmitterPlacePoint(const AmbientAreaFrame& frame, const math::Vec3f& point,
                                                            uint32_t target) {
  AmbientVoiceBlock& b = core::GuestRef<AmbientVoiceBlock>(target);
  const math::Vec3f world = AmbientAreaLocalToWorld(frame, point);
  if (frame.positional == 0) {
    math::Store(b.plain, world);
    return;
  }
  math::Store(b.positioned, world);
  AmbientHostCallPlace(core::GuestFieldAddress<AmbientVoiceBlock>(target, b.positioned), frame.place_tag);
}
// The planar point with h clamped into the height band of an area of this height.
inline math::Vec3f AmbientAreaClampHeight(float height, PlanarPoint q, float h) {
  const float v = kAmbientHalf * height;
  return {q.x, q.y, h > v ? v : (h < -v ? -v : h)};
}
uint32_t AmbientAreaSetOrigin(uint32_t area, uint32_t p);

}  // namespace tarn::sound
