/*
 * Scans the current object's list for overlapping elements through a position and a box copy held
 * in guest globals, and tests points and objects against the current object's bounds. The begin
 * call must come first, as it resets the position and takes the box that later calls compare with.
 * That state is shared, so starting another scan, which the contains test also does, loses the
 * place of one in progress. The bounds tests leave it alone.
 */
#include "game/natives/overlap_scan_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/object_transform.h"
#include "game/math/oriented_box_overlap.h"
#include "game/math/types.h"
#include "game/natives/current_object.h"
#include "game/natives/overlap_cursor_natives.h"
#include "game/objects/game_object.h"
#include "orvix/memory/memory.h"

namespace tarn::natives {

bridge::PlacedGuestGlobal<orvix::be<uint16_t>> g_overlap_scan_cursor{"natives.overlap_scan_cursor"};
bridge::PlacedGuestGlobal<math::OrientedBox> g_overlap_scan_box{"natives.overlap_scan_box"};

namespace {

using Bits = objects::ObjectTypeBits;

bool Oriented(uint32_t object) { return (Object(object).type & Bits::kOrientedBounds) != 0; }

}  // namespace

void NativeOverlapScanBegin() {
  const uint32_t x = CurrentObject();
  if (x == 0) return;
  *g_overlap_scan_cursor = 0;
  math::OrientedBox box;
  // The box is taken once, so a move of the current object during the scan does not show. Without
  // an oriented box the global keeps its old content.
  if (TranslatedBoxCopy(x, (Object(x).type & Bits::kPlaced) != 0, &box)) *g_overlap_scan_box = box;
}
TARN_GUEST_FUNCTION(NativeOverlapScanBegin);

uint32_t NativeOverlapScanNext() {
  const uint32_t x = CurrentObject();
  if (x == 0) return 0;
  const uint32_t count = ObjectListCount(x);
  const math::OrientedBox* box = Oriented(x) ? &*g_overlap_scan_box : nullptr;
  while (*g_overlap_scan_cursor < count) {
    // The position moves on before the test, so a hit leaves the cursor just past the element
    // returned.
    const uint32_t position = *g_overlap_scan_cursor;
    *g_overlap_scan_cursor = uint16_t(position + 1);
    const uint32_t e = ObjectListAt(x, position);
    if (e != 0 && ElementOverlaps(e, x, box)) return e;
  }
  return 0;
}
TARN_GUEST_FUNCTION(NativeOverlapScanNext);

uint32_t NativeOverlapScanContains(uint32_t object) {
  NativeOverlapScanBegin();
  // A match ends the loop early and leaves the cursor after it. An object of 0 is never found,
  // since 0 ends the scan.
  for (uint32_t e; (e = NativeOverlapScanNext()) != 0;) {
    if (e == object) return 1;
  }
  return 0;
}
TARN_GUEST_FUNCTION(NativeOverlapScanContains);

uint32_t NativePointInBounds(uint32_t point) {
  const uint32_t x = CurrentObject();
  if (x == 0 || !core::GuestReadable(point, sizeof(math::Vec3))) return 0;
  const math::Vec3& p = VecAt(point);
  if (Oriented(x)) {
    math::OrientedBox box;
    if (!TranslatedBoxCopy(x, (Object(x).type & Bits::kPlaced) != 0, &box)) return 0;
    return math::OrientedBoxContainsPoint(&box, &p);
  }
  const uint32_t bounds = Object(x).bounds;
  if (bounds == 0) return 0;
  const math::Aabb& b = core::GuestRef<objects::ObjectBounds>(bounds).world;
  const float px = p.x, py = p.y, pz = p.z;
  // Each test is false for a NaN coordinate, which so lies inside.
  if (px < b.min.x || py < b.min.y || pz < b.min.z || px > b.max.x || py > b.max.y) return 0;
  return pz > b.max.z ? 0 : 1;
}
TARN_GUEST_FUNCTION(NativePointInBounds);

uint32_t NativeObjectInBounds(uint32_t object) {
  // An object without a transform is turned away before its position is asked for.
  if (!core::GuestReadable(object, sizeof(objects::GameObject)) || Object(object).transform == 0) return 0;
  return NativePointInBounds(math::ObjectPositionPtr(object));
}
TARN_GUEST_FUNCTION(NativeObjectInBounds);

}  // namespace tarn::natives
