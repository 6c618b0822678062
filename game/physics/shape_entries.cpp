/*
 * Creates and copies shape entries and derives boxes, swept boxes, centres and poses from their
 * volumes. The geometry routines switch on the kind and read the same bytes at kShapeVolumeOffset
 * as that kind's type, so kind and geometry have to change together. A kind that a routine does
 * not handle leaves the output untouched, so callers must check the kind or preset the output.
 * ShapeKindPose takes its translation from ShapeKindEval.
 */
#include "game/physics/shape_entry.h"

#include <cstring>

#include "game/app/hud_passes.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/aabb.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/math/shape_transforms.h"
#include "game/math/vec3.h"

namespace tarn::physics {
namespace {

const ShapeEntry& Entry(uint32_t entry) { return core::GuestRef<ShapeEntry>(entry); }

template <typename Volume>
const Volume& VolumeOf(uint32_t entry) {
  // Nothing checks that Volume fits the entry's kind; the caller's switch must ensure it. The
  // reference points into the entry itself, at the current volume and not the initial copy.
  return core::GuestRef<Volume>(entry + kShapeVolumeOffset);
}

math::Vec3f Midpoint(const math::Vec3& a, const math::Vec3& b) {
  const math::Vec3f p = math::Load(a), q = math::Load(b);
  return {(p.x + q.x) * kShapeMidpointFactor, (p.y + q.y) * kShapeMidpointFactor, (p.z + q.z) * kShapeMidpointFactor};
}

void StoreBox(math::Aabb* out, const math::Vec3f& lo, const math::Vec3f& hi) {
  math::Store(out->min, lo);
  math::Store(out->max, hi);
}

void PointBox(math::Aabb* out, const math::Vec3& p) { out->min = out->max = p; }

}  // namespace

uint32_t ShapeEntryCreateDefault() {
  // Cleared first: the fields the game leaves as the heap gave them must not leak into a kind set later.
  const uint32_t entry = core::NewLockedZeroed(sizeof(ShapeEntry));
  if (entry == 0) return 0;
  ShapeEntry& e = core::GuestRef<ShapeEntry>(entry);
  e.kind = ShapeEntryKind::kNone;
  e.variant = kShapeEntryNoVariant;
  e.mass = app::HudHalfFromFloat(kShapeEntryDefaultMass);
  e.density = app::HudHalfFromFloat(kShapeEntryOne);
  for (auto& id : e.ids) id = kShapeEntryNoId;
  return entry;
}

uint32_t ShapeEntryClone(uint32_t src) {
  const uint32_t entry = core::NewLockedZeroed(sizeof(ShapeEntry));
  if (entry == 0) return 0;
  // Copied field by field, because a copy of the whole record would also bring along src's
  // reference count and skeleton nodes.
  const ShapeEntry& s = Entry(src);
  ShapeEntry& e = core::GuestRef<ShapeEntry>(entry);
  e.flags = s.flags;
  e.kind = s.kind;
  e.variant = s.variant;
  e.mass = s.mass;
  e.density = s.density;
  std::memcpy(e.ids, s.ids, sizeof(e.ids));
  std::memcpy(e.geometry, s.geometry, sizeof(e.geometry));
  return entry;
}

void PieceBoundsEvalScaled(uint32_t entry, math::Aabb* out, const math::Matrix44* m, float scale) {
  switch (Entry(entry).kind) {
    case ShapeEntryKind::kPoint: {
      math::Vec3 p;
      math::TransformPoint(&p, m, &VolumeOf<math::Vec3>(entry));
      PointBox(out, p);
      return;
    }
    case ShapeEntryKind::kTwoPoint: {
      math::Segment s;
      // The same matrix for both ends moves the segment as a whole; ShapeEntrySweptBounds passes
      // two different ones.
      math::SegmentTransform(&s, m, m, &VolumeOf<math::Segment>(entry));
      math::AabbFromSegment(&s, out);
      return;
    }
    case ShapeEntryKind::kSphere: {
      math::Sphere s;
      math::SphereTransform(&s, m, nullptr, &VolumeOf<math::Sphere>(entry), scale);
      const math::Vec3f c = math::Load(s.centre);
      const float r = s.radius;
      // A centre of {1, 2, 3} with radius 2 gives the box {-1, 0, 1} to {3, 4, 5}.
      StoreBox(out, {c.x - r, c.y - r, c.z - r}, {c.x + r, c.y + r, c.z + r});
      return;
    }
    case ShapeEntryKind::kBoxCorners:
      // The scale argument is not used for boxes: their extents already pass through m, and
      // applying it too would scale them twice.
      math::AabbFromTransformedBox(out, m, nullptr, &VolumeOf<math::Aabb>(entry), kShapeEntryOne);
      return;
    case ShapeEntryKind::kBoxHalfExtents: {
      // Works on a copy, since the placement is overwritten below; doing that in the entry would
      // move the stored volume at every call.
      math::OrientedBoxShape box = VolumeOf<math::OrientedBoxShape>(entry);
      const math::Matrix44 placement = box.placement;
      math::Matrix44MultiplyAffine(&box.placement, &placement, m);
      math::AabbFromOrientedBox(&box, out);
      return;
    }
    case ShapeEntryKind::kCapsule: {
      math::Capsule c;
      math::CapsuleTransform(&c, m, m, nullptr, &VolumeOf<math::Capsule>(entry), scale);
      math::AabbFromCapsule(&c, out);
      return;
    }
    default:
      return;
  }
}

void ShapeEntryBounds(uint32_t entry, math::Aabb* out, const math::Matrix44* m) {
  PieceBoundsEvalScaled(entry, out, m, kShapeEntryOne);
}

void ShapeEntrySweptBounds(uint32_t entry, math::Aabb* out, const math::Matrix44* from, const math::Matrix44* to) {
  switch (Entry(entry).kind) {
    case ShapeEntryKind::kTwoPoint: {
      math::Segment s;
      // Only p0 is used: the box spans the path from p0 under from to p0 under to, and p1 plays no
      // part.
      math::SegmentFromPoint(&s, from, to, &VolumeOf<math::Segment>(entry).p0);
      math::AabbFromSegment(&s, out);
      return;
    }
    case ShapeEntryKind::kCapsule: {
      math::Capsule c;
      math::CapsuleTransform(&c, from, to, nullptr, &VolumeOf<math::Capsule>(entry), kShapeEntryOne);
      math::AabbFromCapsule(&c, out);
      return;
    }
    default:
      return;
  }
}

void ShapeKindEval(uint32_t entry, math::Vec3* out) {
  switch (Entry(entry).kind) {
    case ShapeEntryKind::kPoint:
      *out = VolumeOf<math::Vec3>(entry);
      return;
    case ShapeEntryKind::kSphere:
      *out = VolumeOf<math::Sphere>(entry).centre;
      return;
    case ShapeEntryKind::kTwoPoint:
    case ShapeEntryKind::kBoxCorners:
    case ShapeEntryKind::kCapsule: {
      // All three kinds can be read as a segment because their data starts with two points: the
      // ends, or the minimum and maximum corner. Ends {2, 0, 4} and {4, 0, 8} give {3, 0, 6}.
      // Changing the layout of any of these types would break this.
      const math::Segment& s = VolumeOf<math::Segment>(entry);
      math::Store(*out, Midpoint(s.p0, s.p1));
      return;
    }
    case ShapeEntryKind::kBoxHalfExtents: {
      const math::Matrix44& p = VolumeOf<math::OrientedBoxShape>(entry).placement;
      // Row 3 of the placement is its translation, which is the box's centre.
      out->x = p.m[3][0];
      out->y = p.m[3][1];
      out->z = p.m[3][2];
      return;
    }
    default:
      return;
  }
}

void ShapeKindBounds(uint32_t entry, math::Aabb* out, const math::Vec3* offset) {
  // The box is built here first, so out is written once, at the end, and stays untouched for a
  // kind without a volume.
  math::Aabb local;
  switch (Entry(entry).kind) {
    case ShapeEntryKind::kPoint:
      PointBox(&local, VolumeOf<math::Vec3>(entry));
      break;
    case ShapeEntryKind::kTwoPoint:
      math::AabbFromSegment(&VolumeOf<math::Segment>(entry), &local);
      break;
    case ShapeEntryKind::kSphere: {
      const math::Sphere& s = VolumeOf<math::Sphere>(entry);
      const math::Vec3f c = math::Load(s.centre);
      const float r = s.radius;
      StoreBox(&local, {c.x - r, c.y - r, c.z - r}, {c.x + r, c.y + r, c.z + r});
      break;
    }
    case ShapeEntryKind::kBoxCorners:
      local = VolumeOf<math::Aabb>(entry);
      break;
    case ShapeEntryKind::kBoxHalfExtents:
      math::AabbFromOrientedBox(&VolumeOf<math::OrientedBoxShape>(entry), &local);
      break;
    case ShapeEntryKind::kCapsule:
      math::AabbFromCapsule(&VolumeOf<math::Capsule>(entry), &local);
      break;
    default:
      return;
  }
  const math::Vec3f d = math::Load(*offset), lo = math::Load(local.min), hi = math::Load(local.max);
  // A local box {-1, 0, 1} to {3, 4, 5} with offset {10, 0, 0} becomes {9, 0, 1} to {13, 4, 5}.
  StoreBox(out, {lo.x + d.x, lo.y + d.y, lo.z + d.z}, {hi.x + d.x, hi.y + d.y, hi.z + d.z});
}

void ShapeKindPose(uint32_t entry, math::Matrix44* out) {
  const uint8_t kind = Entry(entry).kind;
  if (kind > ShapeEntryKind::kCapsule) return;
  // The stored placement already has both rotation and translation, so it skips the steps below.
  if (kind == ShapeEntryKind::kBoxHalfExtents) {
    *out = VolumeOf<math::OrientedBoxShape>(entry).placement;
    return;
  }
  math::Store(*out, math::kIdentity);
  if (kind == ShapeEntryKind::kCapsule) {
    const math::Capsule& c = VolumeOf<math::Capsule>(entry);
    const math::Vec3f p0 = math::Load(c.p0), p1 = math::Load(c.p1);
    math::Vec3 d, hint;
    math::Store(d, {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z});
    // The basis needs a second direction not parallel to the capsule. For ends {0, 0, 0} and {0,
    // 2, 0}, d is {0, 2, 0}, parallel to this hint, so the next test switches to the x axis.
    math::Store(hint, {0.0f, kShapeEntryOne, 0.0f});
    // A capsule along the first hint would give no basis.
    if (math::Vec3CrossNearZero(&d, &hint, kShapeCollinearTolerance)) math::Store(hint, {kShapeEntryOne, 0.0f, 0.0f});
    // Coinciding ends have no axis to align: a sphere-like capsule keeps the identity rather than
    // a basis of NaNs, which the kit would refuse.
    const math::Vec3f axis = math::Load(d);
    if (axis.x * axis.x + axis.y * axis.y + axis.z * axis.z > 0.0f) math::Matrix44BasisFromDirection(out, &d, &hint);
  }
  math::Vec3 centre;
  // The translation is set last, so it replaces whatever the steps above left in row 3; the
  // capsule from {0, 0, 0} to {0, 2, 0} gets {0, 1, 0}.
  ShapeKindEval(entry, &centre);
  out->m[3][0] = centre.x;
  out->m[3][1] = centre.y;
  out->m[3][2] = centre.z;
}

}  // namespace tarn::physics
