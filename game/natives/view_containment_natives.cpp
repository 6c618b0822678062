/*
 * Answers whether a target object's position lies inside a subject object's volume, choosing
 * between an oriented box and a plain world box by the subject's type bits. Neither entry point
 * has parameters: the objects come from the running thread's arguments or its owner. The subject
 * and its bounds record are checked for readability before use, and a failed check answers 0.
 */
#include "game/natives/view_containment_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/oriented_box_overlap.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/overlap_cursor_natives.h"
#include "game/natives/thread_arguments.h"
#include "game/objects/game_object.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;

// Differences that exceed this put the point outside the box.
constexpr float kBoxTolerance = kZero;

// Each difference rounded before the test; a NaN does not reject.
bool BoxHolds(const math::Aabb& b, const math::Vec3f& p) {
  // All six differences are positive only outside a face: with min.x 2 and max.x 5, x = 5 gives -3
  // and 0 and stays in, while x = 6 gives 1 and is rejected.
  const float out[6] = {b.min.x - p.x, b.min.y - p.y, b.min.z - p.z, p.x - b.max.x, p.y - b.max.y, p.z - b.max.z};
  for (float d : out) {
    if (d > kBoxTolerance) return false;
  }
  return true;
}

}  // namespace

uint32_t NativeObjectInView() {
  const uint32_t second = ThreadObjectCount() >= 2 ? ThreadObjectArg(1) : 0;
  const uint32_t subject = second != 0 ? ThreadObjectArg(0) : ThreadOwner();
  const uint32_t target = second != 0 ? second : ThreadObjectArg(0);
  if (!GuestReadable(subject, sizeof(objects::GameObject))) return 0;
  const objects::GameObject& s = Object(subject);
  if ((s.type & Bits::kBoundsBox) == 0) return 0;
  math::Vec3f p;
  if (!ObjectPositionRead(target, p)) return 0;
  const bool view = (s.type & Bits::kOrientedBounds) != 0;
  // The two kinds of bounds record differ in length, so the kind must be known before this check.
  if (!GuestReadable(s.bounds, view ? objects::kOrientedBoundsBytes : objects::kBoundsBoxBytes)) return 0;
  if (view) {
    math::OrientedBox box;
    math::Vec3f moved_by;
    const bool move = (s.type & Bits::kPlaced) != 0 && ObjectPositionRead(subject, moved_by);
    if (!TranslatedBoxCopy(subject, move, &box)) return 0;
    math::Vec3 point;
    math::Store(point, p);
    return math::OrientedBoxContainsPoint(&box, &point);
  }
  return BoxHolds(core::GuestRef<objects::ObjectBounds>(s.bounds).world, p) ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeObjectInView);

// Failed checks in NativeObjectInView also come out as 1 here.
uint32_t NativeObjectNotInView() { return (NativeObjectInView() & 0xFF) == 0 ? 1 : 0; }
TARN_GUEST_FUNCTION(NativeObjectNotInView);

}  // namespace tarn::natives
