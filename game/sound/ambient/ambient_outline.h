// An ambient area's outline (n points at +92 and the n segments between them at +312, the last
// closing the polygon) and its frame: containment, nearest outline point, crossings with a
// circle, and the moves between the area's frame and the world.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Crossing test with a toggled flag: a point on a right or top edge is inside, on a left or
// bottom edge outside; 0 points contain nothing.
uint32_t AmbientOutlineContains(uint32_t points, uint32_t n, uint32_t p);
// The first of the equally nearest segment points; (Z, Z) without segments.
uint32_t AmbientOutlineNearestPoint(uint32_t result, uint32_t area, uint32_t p);
// The crossings in segment order, at most capacity of them; more are counted, logged and cut.
uint32_t AmbientOutlineCircleHits(uint32_t area, uint32_t radius, uint32_t centre, uint32_t out, uint32_t capacity);
// The crossing of the circle of the area's radius around centre nearest to a; a itself when the
// circle does not cross the outline.
uint32_t AmbientOutlineNearestCircleHit(uint32_t result, uint32_t area, uint32_t unused, uint32_t a, uint32_t centre);
// Where the ray's line crosses the outline nearest to the ray's origin; without a crossing, the
// outline point nearest to the line.
uint32_t AmbientOutlineNearest(uint32_t out, uint32_t area, uint32_t ray);
// Takes the owner's y and x axes; 0 when both equal the stored ones exactly, and then neither
// matrix is touched.
uint32_t AmbientEmitterSetOrientation(uint32_t area, uint32_t y_axis, uint32_t x_axis);
// A world point into the area's frame: each component is X, Y or Z dotted with the offset from
// the origin, summed y, z, x with fused multiply-adds.
uint32_t AmbientEmitterToLocal(uint32_t out, uint32_t area, uint32_t point);
// listener: the listener's world position, then its second vector; only the frame's rotation
// acts on the second vector.
void AmbientEmitterListenerLocal(uint32_t area, uint32_t listener);
uint32_t AmbientAreaLocalToWorld(uint32_t result, uint32_t area, uint32_t p);
// The world point of a point in the area's frame into a voice block: its plain words, or its
// positioned words handed to the owner with the placement tag.
void AmbientEmitterPlacePoint(uint32_t area, uint32_t point, uint32_t target);
void AmbientAreaClampHeight(uint32_t area, uint32_t q, uint32_t result, float h);
uint32_t AmbientAreaSetOrigin(uint32_t area, uint32_t p);

}  // namespace tarn::sound
