#include "game/math/capsule.h"

#include "game/math/box_distance.h"
#include "game/math/float_util.h"
#include "game/math/segment_distance.h"

namespace tarn::math {
namespace {

uint32_t WithinSquared(float dist2, float reach) { return FloatBits(dist2) <= FloatBits(reach * reach) ? 1 : 0; }

}  // namespace

uint32_t CapsuleSphereOverlap(const Capsule* c, const Sphere* s) {
  const float dist2 = PointSegmentDistanceSq(&s->centre, &c->p0, &c->p1);
  return WithinSquared(dist2, float(c->radius) + float(s->radius));
}

uint32_t CapsuleCapsuleOverlap(const Capsule* c0, const Capsule* c1) {
  const float dist2 = SegmentSegmentDistanceSq(&c0->p0, &c0->p1, &c1->p0, &c1->p1);
  return WithinSquared(dist2, float(c0->radius) + float(c1->radius));
}

// The distance along the line is convex, so when the line's nearest point lies before p0 or beyond
// p1 the nearer end of the segment is nearest.
uint32_t CapsuleBoxOverlap(const Capsule* c, const Aabb* box) {
  orvix::be<float> t;
  float dist2 = LineBoxDistanceSq(&c->p0, &c->p1, box, &t);
  if (t < 0.0f) {
    dist2 = PointObbDistanceSq(&c->p0, box);
  } else if (t > 1.0f) {
    dist2 = PointObbDistanceSq(&c->p1, box);
  }
  return WithinSquared(dist2, c->radius);
}

}  // namespace tarn::math
