/*
 * Answers script questions about the shapes of the current object, each starting from the object's
 * shape list and the entry in the asked slot. An entry's flags decide whether it answers point or
 * size queries, and its kind decides which volume type is read behind it. Point searches carry the
 * world point into the object's frame once, then test slot after slot there until one holds it.
 * Nothing is cached between calls, so each native looks up the current object afresh and a slot
 * number means something only while that object stays current.
 */
#include "game/natives/shape_query_natives.h"

#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_point.h"
#include "game/math/segment_distance.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/shape_pair_overlap.h"
#include "game/objects/game_object.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "game/render/node_matrices.h"

namespace tarn::natives {

namespace {

using physics::ShapeEntry;
using physics::ShapeEntryFlags;
using Kind = physics::ShapeEntryKind;

// The two masks overlap: a shape with bit 0x20 answers both kinds of query, one with only bit 0x10
// answers size queries but is passed over by point searches.
inline constexpr uint16_t kPointQueries = 0x0020;
inline constexpr uint16_t kSizeQueries = 0x0030;
inline constexpr uint8_t kLastWordSlot = physics::kShapeEntryIdCount - 1;

// The current object's shape list, 0 without an object or a list.
uint32_t CurrentShapeList() {
  const uint32_t object = CurrentObject();
  return object != 0 ? physics::ObjectShapeList(object) : 0;
}

// The shape in slot index of the current object's list, 0 for none.
uint32_t CurrentShape(uint8_t index) {
  const uint32_t list = CurrentShapeList();
  return list != 0 ? physics::ShapeListEntry(list, index) : 0;
}

const ShapeEntry& Entry(uint32_t entry) { return core::GuestRef<ShapeEntry>(entry); }
// T has to be the volume type of the entry's kind. Nothing here checks it, so callers look at kind
// first.
template <typename T>
const T& Volume(uint32_t entry) {
  return core::GuestRef<T>(entry + physics::kShapeVolumeOffset);
}

// Squared distance against squared radius by bit pattern, as the containment tests compare them:
// a NaN or infinite distance is outside every finite radius.
bool WithinSquared(float d2, float r2) { return std::bit_cast<uint32_t>(d2) <= std::bit_cast<uint32_t>(r2); }

// p must already be in the object's frame. The surface counts as inside for spheres and capsules
// (the compare is less-or-equal) but as outside for both box kinds.
bool ShapeHoldsPoint(uint32_t entry, const math::Vec3& p) {
  const ShapeEntry& e = Entry(entry);
  if (!(e.flags & kPointQueries)) return false;
  switch (e.kind) {
    case Kind::kSphere: {
      const math::Sphere& s = Volume<math::Sphere>(entry);
      const float dx = s.centre.x - p.x, dy = s.centre.y - p.y, dz = s.centre.z - p.z;
      const float r = s.radius;
      // Squares have a clear sign bit, so their bit patterns sort like their values: radius 2 and
      // distance 2 compare 4.0 with 4.0 and hold the point. The sum starts with y; float addition
      // rounds by order, so another order could flip a point right at the surface.
      return WithinSquared(dy * dy + dx * dx + dz * dz, r * r);
    }
    case Kind::kBoxCorners:
      return PointInBoxStrict(&p, &Volume<math::Aabb>(entry)) != 0;
    case Kind::kBoxHalfExtents:
      return PointInOrientedBox(&p, &Volume<math::OrientedBoxShape>(entry)) != 0;
    case Kind::kCapsule: {
      const math::Capsule& c = Volume<math::Capsule>(entry);
      const float r = c.radius;
      return WithinSquared(math::PointSegmentDistanceSq(&p, &c.p0, &c.p1), r * r);
    }
    default:
      return false;
  }
}

}  // namespace

uint32_t PointInBoxStrict(const math::Vec3* p, const math::Aabb* box) {
  const math::Vec3f q = math::Load(*p), lo = math::Load(box->min), hi = math::Load(box->max);
  // A point on a face is outside, and a box with equal corners on some axis holds nothing.
  return lo.x < q.x && q.x < hi.x && lo.y < q.y && q.y < hi.y && lo.z < q.z && q.z < hi.z ? 1 : 0;
}

uint32_t PointInOrientedBox(const math::Vec3* p, const math::OrientedBoxShape* box) {
  math::Matrix44 inverse;
  math::Matrix44InverseAffine(&inverse, &box->placement);
  math::Vec3 q;
  math::TransformPoint(&q, &inverse, p);
  // In its own frame the box is centred on the origin, so the half extents become symmetric
  // corners: ex = 2 gives -2 to 2, where x = 1.5 is inside and x = 2 is not.
  const float ex = box->ex, ey = box->ey, ez = box->ez;
  math::Aabb extent;
  math::Store(extent.min, {-ex, -ey, -ez});
  math::Store(extent.max, {ex, ey, ez});
  return PointInBoxStrict(&q, &extent);
}

uint8_t NativeGetShapeCount() {
  const uint32_t list = CurrentShapeList();
  return list != 0 ? core::GuestRef<physics::ShapeList>(list).entry_count : 0;
}
TARN_GUEST_FUNCTION(NativeGetShapeCount, 820F7970);

// Compares with the count only, so a valid index can still name an empty slot; callers of
// CurrentShape test for 0 as well.
uint32_t NativeIsShapeIndexValid(uint8_t index) { return index < NativeGetShapeCount() ? 1 : 0; }
TARN_GUEST_FUNCTION(NativeIsShapeIndexValid, 820F7260);

uint8_t NativeGetShapeKind(uint8_t index) {
  const uint32_t entry = CurrentShape(index);
  return entry != 0 ? Entry(entry).kind : 0;
}
TARN_GUEST_FUNCTION(NativeGetShapeKind, 820F7438);

uint16_t NativeGetShapeWord(uint8_t index, uint8_t slot) {
  const uint32_t entry = CurrentShape(index);
  return entry != 0 ? uint16_t(Entry(entry).ids[slot > kLastWordSlot ? kLastWordSlot : slot]) : 0;
}
TARN_GUEST_FUNCTION(NativeGetShapeWord, 820F7298);

uint8_t NativeFindShapeById(uint8_t id) {
  const uint8_t n = NativeGetShapeCount();
  // n is at most 255, so the last slot tried is 254: i cannot wrap, and a found slot cannot be
  // mistaken for kNoShape. When several shapes share the id, the first one wins.
  for (uint8_t i = 0; i < n; ++i) {
    const uint32_t entry = CurrentShape(i);
    if (entry != 0 && Entry(entry).variant == id) return i;
  }
  return kNoShape;
}
TARN_GUEST_FUNCTION(NativeFindShapeById, 820F71E0);

float NativeGetShapeRadius(uint8_t index) {
  const uint32_t entry = CurrentShape(index);
  if (entry == 0 || !(Entry(entry).flags & kSizeQueries)) return kZero;
  switch (Entry(entry).kind) {
    case Kind::kSphere:
      return Volume<math::Sphere>(entry).radius;
    case Kind::kCapsule:
      return Volume<math::Capsule>(entry).radius;
    default:
      return kZero;
  }
}
TARN_GUEST_FUNCTION(NativeGetShapeRadius, 820F72F8);

float NativeGetShapeLength(uint8_t index) {
  const uint32_t entry = CurrentShape(index);
  if (entry == 0 || !(Entry(entry).flags & kSizeQueries) || Entry(entry).kind != Kind::kCapsule) return kZero;
  const math::Capsule& c = Volume<math::Capsule>(entry);
  // Measures between the two segment ends, without the round caps: ends (0,0,0) and (0,3,4) give 9
  // + 0 + 16 = 25, so 5, whatever the radius.
  const float dx = c.p0.x - c.p1.x, dy = c.p0.y - c.p1.y, dz = c.p0.z - c.p1.z;
  return std::sqrt(dy * dy + dx * dx + dz * dz);
}
TARN_GUEST_FUNCTION(NativeGetShapeLength, 820F7388);

void NativeGetShapeCentre(uint32_t out, uint8_t index) {
  if (!GuestWritable(out, sizeof(math::Vec3))) return;
  math::Vec3& centre = VecAt(out);
  const uint32_t entry = CurrentShape(index);
  if (entry == 0) {
    math::Store(centre, {kZero, kZero, kZero});
    return;
  }
  // The centre goes straight into the script's vector, so each early return below leaves this
  // unmoved centre as the result.
  physics::ShapeKindEval(entry, &centre);
  if (!(Entry(entry).flags & ShapeEntryFlags::kNodeAttached)) return;
  const uint32_t render = Object(CurrentObject()).render;
  if (render == 0) return;
  // The node matrix lives on the guest stack because ObjectTransformSet is handed a guest address
  // to fill.
  bridge::GuestStackFrame frame;
  auto m = frame.Local<math::Matrix44>();
  // A node the render object cannot place leaves the centre in the shape's own coordinates.
  if (render::ObjectTransformSet(render, m.address(), Entry(entry).node) == 0) return;
  math::TransformPointInPlace(&centre, m.get());
}
TARN_GUEST_FUNCTION(NativeGetShapeCentre, 820F7480);

// Passing a found slot plus one as first continues the search behind it: after a hit in slot 4,
// first = 5 starts the walk from 4 and looks at later slots.
uint8_t NativeFindShapeAtPoint(uint32_t point, uint8_t first) {
  const uint32_t list = CurrentShapeList();
  if (list == 0 || !GuestReadable(point, sizeof(math::Vec3))) return kNoShape;
  uint32_t entry = 0;
  // The walk starts after the slot before first; slot 0's predecessor is 255.
  uint8_t slot = physics::ShapeListNextEntry(list, &entry, uint8_t(first - 1));
  if (slot == physics::kShapeListNoEntry) return kNoShape;
  // A list implies a current object, so the frame is asked for a real one. The matrix is inverted
  // in place, once for the whole walk: for an unturned object at (10,0,0), the point (11,0,0)
  // becomes (1,0,0).
  math::Matrix44 inverse = ObjectShapeFrame(CurrentObject());
  math::Matrix44InverseAffine(&inverse, &inverse);
  math::Vec3 local;
  math::TransformPoint(&local, &inverse, &VecAt(point));
  for (; slot != physics::kShapeListNoEntry; slot = physics::ShapeListNextEntry(list, &entry, slot)) {
    if (ShapeHoldsPoint(entry, local)) return slot;
  }
  return kNoShape;
}
TARN_GUEST_FUNCTION(NativeFindShapeAtPoint, 820F75B0);

}  // namespace tarn::natives
