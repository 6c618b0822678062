// An ambient area's outline (n points at +92 and the n segments between them at +312, the last
// closing the polygon) and its frame: containment, nearest outline point, crossings with a
// circle, and the moves between the area's frame and the world.
#pragma once

#include <cstdint>

#include "game/math/types.h"
#include "game/sound/ambient/planar_vector.h"

namespace tarn::sound {

// Crossing test with a toggled flag: a point on a right or top edge is inside, on a left or
// bottom edge outside; 0 points contain nothing.
// The queries take and give host values: the bed places every voice with them on every pass.
uint32_t AmbientOutlineContains(uint32_t points, uint32_t n, PlanarPoint p);
// The same test over a host copy of the points; nan_free: no coordinate of theirs is a NaN.
uint32_t AmbientOutlineContains(const PlanarPoint* points, uint32_t n, bool nan_free, PlanarPoint p);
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
math::Vec3f AmbientAreaLocalToWorld(const AmbientAreaFrame& frame, const math::Vec3f& p);
// The world point of a point in the area's frame into a voice block: its plain words, or its
// positioned words handed to the owner with the placement tag.
void AmbientEmitterPlacePoint(const AmbientAreaFrame& frame, const math::Vec3f& point, uint32_t target);
// The planar point with h clamped into the height band of an area of this height.
math::Vec3f AmbientAreaClampHeight(float height, PlanarPoint q, float h);
uint32_t AmbientAreaSetOrigin(uint32_t area, uint32_t p);

}  // namespace tarn::sound
