/*
 * Tests whether two shape entries, each with its owner object, overlap in world space. Each
 * entry's stored volume is copied, carried by a render node where its flags ask for it, then by
 * the owner's frame, and the two results go to the math test for that pair of kinds. The stored
 * entries are not changed. Spheres, boxes and capsules are handled in either order, and a pair
 * with another kind counts as no overlap.
 */
#include "game/natives/shape_pair_overlap.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/aabb.h"
#include "game/math/capsule.h"
#include "game/math/matrix_point.h"
#include "game/math/object_transform.h"
#include "game/math/shapes.h"
#include "game/natives/current_object.h"
#include "game/objects/game_object.h"
#include "game/physics/shape_entry.h"
#include "game/render/node_matrices.h"

namespace tarn::natives {

namespace {

using physics::ShapeEntry;
using Kind = physics::ShapeEntryKind;

inline constexpr uint16_t kSecondEndAttached = 0x0001;
inline constexpr uint16_t kWorldCapsule = 0x0040;

const ShapeEntry& Entry(uint32_t entry) { return core::GuestRef<ShapeEntry>(entry); }
template <typename T>
const T& Volume(uint32_t entry) {
  // The volume follows at a fixed offset and nothing here checks its type, so T must match the
  // entry's kind; ShapePairOverlap tests the kind before it picks a form.
  return core::GuestRef<T>(entry + physics::kShapeVolumeOffset);
}

// p carried by node's matrix of the owner's render object; a node it cannot place leaves p.
void ByNode(math::Vec3* p, uint32_t owner, uint8_t node) {
  const uint32_t render = Object(owner).render;
  if (render == 0) return;
  bridge::GuestStackFrame frame;
  // The matrix lives in a guest stack frame because ObjectTransformSet writes through a guest
  // address. It is valid only while frame is in scope, so the point is transformed before
  // returning.
  auto m = frame.Local<math::Matrix44>();
  if (render::ObjectTransformSet(render, m.address(), node) != 0) math::TransformPointInPlace(p, m.get());
}

// A sphere or capsule radius grows with the largest axis of an owner whose rows scale.
float ScaledRadius(float r, uint32_t owner, const math::Matrix44& frame) {
  // The scale applies only to a full transform with scaled rows: radius 2 under a largest scale of
  // 3 becomes 6, while a position-only owner leaves it at 2.
  if ((Object(owner).type & objects::ObjectTypeBits::kFullTransform) && math::MatrixRowsScaled(&frame) != 0) {
    return r * math::ObjectMaxScaleB(owner);
  }
  return r;
}

math::Sphere SphereForm(uint32_t s, uint32_t owner) {
  const math::Matrix44 frame = ObjectShapeFrame(owner);
  math::Sphere out = Volume<math::Sphere>(s);
  // The node matrix comes first and the owner's frame second; swapping them would apply the node's
  // rotation to a point already in world space.
  if (Entry(s).flags & physics::ShapeEntryFlags::kNodeAttached) ByNode(&out.centre, owner, Entry(s).node);
  math::TransformPointInPlace(&out.centre, &frame);
  out.radius = ScaledRadius(out.radius, owner, frame);
  return out;
}

// The box keeps its stored half extents and stays axis-aligned; only its centre moves.
math::Aabb BoxForm(uint32_t s, uint32_t owner) {
  const math::Matrix44 frame = ObjectShapeFrame(owner);
  const math::Aabb& stored = Volume<math::Aabb>(s);
  math::Vec3 c;
  math::AabbCentre(&stored, &c);
  const math::Vec3f hi = math::Load(stored.max), mid = math::Load(c);
  // Half extents are taken before the centre moves. Corners (0,0,0) and (2,4,6) give centre
  // (1,2,3) and half extents (1,2,3); a centre carried to (10,2,3) then gives corners (9,0,0) and
  // (11,4,6).
  const math::Vec3f h = {hi.x - mid.x, hi.y - mid.y, hi.z - mid.z};
  if (Entry(s).flags & physics::ShapeEntryFlags::kNodeAttached) ByNode(&c, owner, Entry(s).node);
  math::TransformPointInPlace(&c, &frame);
  const math::Vec3f w = math::Load(c);
  math::Aabb out;
  math::Store(out.min, {w.x - h.x, w.y - h.y, w.z - h.z});
  math::Store(out.max, {w.x + h.x, w.y + h.y, w.z + h.z});
  return out;
}

math::Capsule CapsuleForm(uint32_t s, uint32_t owner) {
  const math::Matrix44 frame = ObjectShapeFrame(owner);
  const ShapeEntry& e = Entry(s);
  math::Capsule out = Volume<math::Capsule>(s);
  // With this flag the end points are used as stored, with neither node nor frame applied; the
  // radius below still goes through the owner's scaling.
  if (!(e.flags & kWorldCapsule)) {
    // Either flag moves the first end by node, but only kSecondEndAttached moves the second, by
    // node2. With kNodeAttached alone, p1 follows just the owner's frame.
    if (e.flags & (physics::ShapeEntryFlags::kNodeAttached | kSecondEndAttached)) ByNode(&out.p0, owner, e.node);
    if (e.flags & kSecondEndAttached) ByNode(&out.p1, owner, e.node2);
    math::TransformPointInPlace(&out.p0, &frame);
    math::TransformPointInPlace(&out.p1, &frame);
  }
  out.radius = ScaledRadius(out.radius, owner, frame);
  return out;
}

}  // namespace

// Builds the matrix that takes the object's shape points to world space. An object that is not
// placed, or has no transform, gets the identity, so its shapes stay where they are stored.
math::Matrix44 ObjectShapeFrame(uint32_t object) {
  using Bits = objects::ObjectTypeBits;
  const objects::GameObject& o = Object(object);
  math::Mat4f m = math::kIdentity;
  if ((o.type & Bits::kPlaced) && o.transform != 0) {
    if (o.type & Bits::kFullTransform) {
      m = math::Load(core::GuestRef<math::Matrix44>(o.transform));
    } else {
      // A position-only record holds just three floats, so they become the translation row over
      // identity rows: position (5,0,0) carries point (1,2,3) to (6,2,3).
      const math::Vec3f p = math::Load(VecAt(o.transform));
      m[3] = {p.x, p.y, p.z, 1.0f};
    }
  }
  math::Matrix44 out;
  math::Store(out, m);
  return out;
}

// The kinds choose both the form to build and the test to call, so a new kind needs a branch here
// for each partner and in both orders. The result does not tell a pair that is apart from a pair
// with no test.
bool ShapePairOverlap(uint32_t a, uint32_t owner_a, uint32_t b, uint32_t owner_b) {
  const uint8_t ka = Entry(a).kind, kb = Entry(b).kind;
  if (ka == Kind::kSphere) {
    const math::Sphere sa = SphereForm(a, owner_a);
    if (kb == Kind::kSphere) {
      const math::Sphere sb = SphereForm(b, owner_b);
      return math::SphereOverlap(&sa, &sb) != 0;
    }
    if (kb == Kind::kBoxCorners) {
      const math::Aabb bb = BoxForm(b, owner_b);
      // The mixed tests take their arguments in a fixed order, box before sphere and capsule
      // before either, so a and b trade places here.
      return math::AabbSphereOverlap(&bb, &sa) != 0;
    }
    if (kb == Kind::kCapsule) {
      const math::Capsule cb = CapsuleForm(b, owner_b);
      return math::CapsuleSphereOverlap(&cb, &sa) != 0;
    }
    return false;
  }
  if (ka == Kind::kBoxCorners) {
    const math::Aabb ba = BoxForm(a, owner_a);
    if (kb == Kind::kSphere) {
      const math::Sphere sb = SphereForm(b, owner_b);
      return math::AabbSphereOverlap(&ba, &sb) != 0;
    }
    if (kb == Kind::kBoxCorners) {
      const math::Aabb bb = BoxForm(b, owner_b);
      return math::AabbOverlap(&ba, &bb) != 0;
    }
    if (kb == Kind::kCapsule) {
      const math::Capsule cb = CapsuleForm(b, owner_b);
      return math::CapsuleBoxOverlap(&cb, &ba) != 0;
    }
    return false;
  }
  if (ka == Kind::kCapsule) {
    const math::Capsule ca = CapsuleForm(a, owner_a);
    if (kb == Kind::kSphere) {
      const math::Sphere sb = SphereForm(b, owner_b);
      return math::CapsuleSphereOverlap(&ca, &sb) != 0;
    }
    if (kb == Kind::kBoxCorners) {
      const math::Aabb bb = BoxForm(b, owner_b);
      return math::CapsuleBoxOverlap(&ca, &bb) != 0;
    }
    if (kb == Kind::kCapsule) {
      const math::Capsule cb = CapsuleForm(b, owner_b);
      return math::CapsuleCapsuleOverlap(&ca, &cb) != 0;
    }
  }
  // Reached when the first kind has no form here, or when a capsule meets such a kind.
  return false;
}

}  // namespace tarn::natives
