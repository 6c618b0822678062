// The path layer's planar value types in guest memory, Vec2 (a position or an extent) and Segment2
// (an origin and an extent; the end point is never stored), and its own operations on the shared
// Vec3. Operations that give a vector write it through a result address passed first; in-place
// operations change the object they are called on; a scalar "by address" is read from a float
// there. Booleans are 0 or 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

struct Vec2 {
  orvix::be<float> x;
  orvix::be<float> y;
};
static_assert(offsetof(Vec2, y) == 4 && sizeof(Vec2) == 8);

struct Segment2 {
  Vec2 origin;
  Vec2 extent;  // the end is origin + extent
};
static_assert(offsetof(Segment2, extent) == 8 && sizeof(Segment2) == 16);

uint32_t Vec2ConstructDefault(uint32_t v);
void Vec2Set(uint32_t out, float x, float y);
uint32_t Vec2CopyConstruct(uint32_t destination, uint32_t source);
uint32_t Vec2Assign(uint32_t destination, uint32_t source);
void Vec2Add(uint32_t result, uint32_t a, uint32_t b);
void Vec2Subtract(uint32_t result, uint32_t a, uint32_t b);
void Vec2Scale(uint32_t result, uint32_t v, uint32_t scalar);
void Vec2Abs(uint32_t result, uint32_t v);
uint32_t Vec2BelowScalar(uint32_t v, uint32_t scalar);
// v with each component clamped into the closed range between the corners' components, the
// corners in either order; a NaN component passes through.
void Vec2ClampToBox(uint32_t result, uint32_t v, uint32_t a, uint32_t b);
uint32_t Vec2Equal(uint32_t a, uint32_t b);
// Always the negation of Vec2Equal: a NaN component makes it 1.
uint32_t Vec2NotEqual(uint32_t a, uint32_t b);
float Vec2Dot(uint32_t a, uint32_t b);
// a.x * b.y - a.y * b.x, the last product fused with the difference.
float Vec2Cross(uint32_t a, uint32_t b);
float Vec2LengthSquared(uint32_t v);
float Vec2Length(uint32_t v);
// Scales v to the length; a vector of length zero stays as it is.
void Vec2SetLength(uint32_t v, float length);
// A copy of v scaled to the unit length, or of v itself when its length is zero.
void Vec2Normalized(uint32_t result, uint32_t v);
// Turns v by the angle (radians) about the origin, keeping its length; an angle of zero leaves
// the words untouched.
void Vec2Rotate(uint32_t v, float angle);

uint32_t Vec3ConstructDefault(uint32_t v);
void Vec3Set(uint32_t out, float x, float y, float z);
float Vec3Length(uint32_t v);
// Turns the (x, y) part by the angle about the origin at the three-component length: the planar
// length becomes |v|. z keeps its value.
void Vec3RotatePlanar(uint32_t v, float angle);
void Vec3Assign(uint32_t destination, uint32_t source);
uint32_t Vec3Equal(uint32_t a, uint32_t b);
float Vec3Dot(uint32_t a, uint32_t b);
float Vec3LengthSquared(uint32_t v);
void Vec3Cross(uint32_t result, uint32_t a, uint32_t b);
// Divides by the length unguarded: a zero vector gets non-finite components.
void Vec3SetLength(uint32_t v, float length);
void Vec3Normalized(uint32_t result, uint32_t v);

uint32_t Segment2ConstructDefault(uint32_t segment);
void Segment2Construct(uint32_t segment, uint32_t origin, uint32_t extent);
// The source's origin and its extent at unit length (a zero extent stays zero).
void Segment2ConstructUnit(uint32_t segment, uint32_t source);
void Segment2FromPoints(uint32_t segment, uint32_t a, uint32_t b);
void Segment2FromTo(uint32_t out, uint32_t a, uint32_t b);
uint32_t Segment2OriginPtr(uint32_t segment);
uint32_t Segment2ExtentPtr(uint32_t segment);
void Segment2Translate(uint32_t segment, float offset_x, float offset_y);
float Segment2ExtentDot(uint32_t segment, uint32_t other);
float Segment2LengthSquared(uint32_t segment);
float Ray2DirLength(uint32_t segment);
float Ray2DirCross(uint32_t a, uint32_t b);
void Segment2SetExtentLength(uint32_t segment, float length);
void Segment2RotateExtent(uint32_t segment, float angle);
// The point of the segment nearest to the point; with clamp set, the projection is kept on the
// segment. A zero extent gives the origin.
void Segment2NearestPoint(uint32_t out, uint32_t segment, uint32_t point, uint32_t clamp);
// extent.y / extent.x, capped (without its sign) at the slope cap; a vertical extent gives the cap.
float Segment2Slope(uint32_t segment);
// Where the segment crosses the circle of the radius (by address) around the centre: writes the
// points that lie on the segment to out[0] and out[1] in the order of the quadratic's roots (the
// larger parameter first) and gives their number, 0 to 2.
uint32_t Segment2CircleIntersect(uint32_t segment, uint32_t radius, uint32_t centre, uint32_t out);
// The y-intercept of the segment's line, taken through its end point; Z for a line as steep as
// the slope cap or steeper.
float Ray2Intercept(uint32_t segment);
// The crossing of the two lines, clamped onto segment a (b is a whole line): 1 when the clamp
// moved it by less than the tolerance, 0 otherwise; parallel lines leave out as it was.
uint32_t Ray2IntersectLine(uint32_t a, uint32_t b, uint32_t out);

// The same operations on host-order copies, for callers that keep their locals off the guest
// stack; the forms above load their operands, call these and store what they give.
struct PlanarPoint {
  float x, y;
};
struct PlanarSegment {
  PlanarPoint origin, extent;
};
inline PlanarPoint PlanarLoad(const Vec2& v) { return {v.x, v.y}; }
inline PlanarSegment PlanarLoad(const Segment2& s) { return {PlanarLoad(s.origin), PlanarLoad(s.extent)}; }
inline void PlanarStore(Vec2& out, PlanarPoint p) {
  out.x = p.x;
  out.y = p.y;
}
PlanarPoint Vec2Rotate(PlanarPoint v, float angle);
PlanarPoint Segment2NearestPoint(const PlanarSegment& segment, PlanarPoint point, uint32_t clamp);
uint32_t Segment2CircleIntersect(const PlanarSegment& segment, float radius, PlanarPoint centre, PlanarPoint out[2]);
// Parallel lines give 0 and leave out as it was.
uint32_t Ray2IntersectLine(const PlanarSegment& a, const PlanarSegment& b, PlanarPoint& out);

}  // namespace tarn::sound
