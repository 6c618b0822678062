/*
 * Measures the current object's bounds box and the vector from it to an object in one of the
 * world's slots. Both slot natives run SlotObject, which gives a placed object or 0, and then
 * Difference, which turns any missing piece into false; the distance then becomes
 * kNoObjectDistance, while the direction writes nothing.
 */
#include "game/natives/bounds_distance_natives.h"

#include "bridge/guest_function.h"
#include "game/app/world.h"
#include "game/math/object_transform.h"
#include "game/math/shapes.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"

namespace tarn::natives {

namespace {

// The placed object in the world's slot, or 0.
uint32_t SlotObject(uint32_t slot) {
  const uint32_t world = *app::kCurrentWorld;
  // The range test must precede the array access, as the slot number comes straight from the
  // script.
  if (world == 0 || slot >= app::kWorldObjectSlotCount) return 0;
  const uint32_t object = core::GuestRef<app::WorldRecord>(world).object_slots[slot];
  return object != 0 && Object(object).transform != 0 ? object : 0;
}

// to's position minus from's, or false when either has no position.
bool Difference(uint32_t from, uint32_t to, math::Vec3f& d) {
  // Only from's transform is tested here; SlotObject has already tested to's.
  if (from == 0 || to == 0 || Object(from).transform == 0) return false;
  math::Vec3f a, b;
  if (!ObjectPositionRead(from, a) || !ObjectPositionRead(to, b)) return false;
  d = {b.x - a.x, b.y - a.y, b.z - a.z};
  return true;
}

}  // namespace

float NativeBoundsDiagonal() {
  const uint32_t object = CurrentObject();
  if (object == 0 || !(Object(object).type & objects::ObjectTypeBits::kBoundsBits) || Object(object).bounds == 0) {
    return 0.0f;
  }
  const math::Aabb& box = core::GuestRef<math::Aabb>(Object(object).bounds);
  const math::Vec3f lo = math::Load(box.min);
  const math::Vec3f hi = math::Load(box.max);
  // A box from (0, 0, 0) to (3, 4, 12) gives 13.
  return FusedLength(hi.x - lo.x, hi.y - lo.y, hi.z - lo.z);
}
TARN_GUEST_FUNCTION(NativeBoundsDiagonal);

float NativeSlotObjectDistance(uint32_t slot) {
  math::Vec3f d;
  if (!Difference(CurrentObject(), SlotObject(slot), d)) return kNoObjectDistance;
  return FusedLength(d.x, d.y, d.z);
}
TARN_GUEST_FUNCTION(NativeSlotObjectDistance);

void NativeSlotObjectDirection(uint32_t out, uint32_t slot) {
  math::Vec3f d;
  if (!Difference(CurrentObject(), SlotObject(slot), d)) return;
  // The difference is stored at full length, not normalised: (3, 0, 4) stays (3, 0, 4).
  if (math::Vec3* o = ScriptRecordOrRefused<math::Vec3>("NativeSlotObjectDirection", out)) math::Store(*o, d);
}
TARN_GUEST_FUNCTION(NativeSlotObjectDirection);

}  // namespace tarn::natives
