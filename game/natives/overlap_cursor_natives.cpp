/*
 * Walks the current object's list one overlapping element per call, with the state of the walk
 * packed into the cursor word that the caller passes back. The stepping natives share one routine
 * and differ only in the filter applied before the box test. A walk starts from the begin value,
 * feeds each returned cursor into the next step and ends once the exhausted bit is set; in
 * between, the cursor can be read for its element or a row value. A step leaves the row fields as
 * they are, and the list is read anew on each call.
 */
#include "game/natives/overlap_cursor_natives.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/object_transform.h"
#include "game/math/oriented_box_overlap.h"
#include "game/natives/current_object.h"
#include "game/objects/game_object.h"
#include "game/render/mesh_set.h"

namespace tarn::natives {

namespace {

using Bits = objects::ObjectTypeBits;
using C = OverlapCursorBits;

// This goes by the type bit alone. The bounds record may still be missing, so callers also check
// whether a box copy was made.
bool Oriented(uint32_t object) { return (Object(object).type & Bits::kOrientedBounds) != 0; }

const objects::ObjectExtension* ScriptRecord(uint32_t object) {
  const uint32_t ext = Object(object).ext;
  return ext != 0 ? &core::GuestRef<objects::ObjectExtension>(ext) : nullptr;
}

// Null without a bounds record, which the overlap test takes as no overlap.
const math::Aabb* WorldBox(uint32_t object) {
  const uint32_t bounds = Object(object).bounds;
  return bounds != 0 ? &core::GuestRef<objects::ObjectBounds>(bounds).world : nullptr;
}

// The begin cursor 0x0C000000 on a list of three without a hit ends as 0x18000003. At 256
// positions the index field wraps to 0, so the exhausted bit and not the index marks the end.
uint32_t Exhausted(uint32_t cursor, uint32_t i) {
  return ((cursor & ~(C::kIndex | C::kInclusive)) | C::kExhausted) | (i & C::kIndex);
}

// The step that all six natives share; passes says whether an element is tested at all.
template <typename Filter>
uint32_t OverlapStep(uint32_t c, Filter passes) {
  const uint32_t x = CurrentObject();
  if (x == 0 || !(Object(x).flags8 & objects::ObjectFlagBits::kBoundsEligible)) return Exhausted(c, 0);
  if (c & C::kExhausted) return c;
  // The inclusive bit lets the first step reach position 0: 0x0C000000 starts at 0, and a hit
  // there returns 0x08000000, from which the next step starts at 1.
  uint32_t i = (c & C::kIndex) + ((c & C::kInclusive) ? 0 : 1);
  const uint32_t count = std::min(ObjectListCount(x), kOverlapCursorPositions);
  // The tests write nothing, so one copy of the current object's box serves every element.
  math::OrientedBox x_box;
  // False also for an object marked as oriented that has no bounds record. The loop then passes a
  // null box, and ElementOverlaps answers false for each element.
  const bool x_oriented = Oriented(x) && TranslatedBoxCopy(x, render::FlagsTest(x, Bits::kPlaced) != 0, &x_box);
  for (; i < count; ++i) {
    const uint32_t e = ObjectListAt(x, i);
    // Empty slots must be skipped before the filter, which may read the element's fields.
    if (e == 0 || !passes(e, x)) continue;
    if (ElementOverlaps(e, x, x_oriented ? &x_box : nullptr)) return (c & ~(C::kIndex | C::kInclusive)) | i;
  }
  return Exhausted(c, i);
}

}  // namespace

bool TranslatedBoxCopy(uint32_t object, bool move, math::OrientedBox* out) {
  const objects::GameObject& o = Object(object);
  if (!(o.type & Bits::kOrientedBounds) || o.bounds == 0) return false;
  const objects::ObjectBounds& b = core::GuestRef<objects::ObjectBounds>(o.bounds);
  math::CopyFloats19(out, &core::GuestRef<math::OrientedBox>(core::GuestFieldAddress<objects::ObjectBounds>(o.bounds, b.matrix)));
  // An object without a transform keeps its box unmoved, and the copy still counts as made.
  if (move && o.transform != 0) {
    const math::Vec3f p = math::Load(VecAt(math::ObjectPositionPtr(object)));
    // Only the translation row changes, and only in the copy: the object's own record stays as it
    // is, so repeated calls do not add the position up.
    out->transform.m[3][0] = out->transform.m[3][0] + p.x;
    out->transform.m[3][1] = out->transform.m[3][1] + p.y;
    out->transform.m[3][2] = out->transform.m[3][2] + p.z;
  }
  return true;
}

bool ElementOverlaps(uint32_t element, uint32_t x, const math::OrientedBox* x_box) {
  math::OrientedBox e_box;
  const bool e_oriented =
      Oriented(element) && TranslatedBoxCopy(element, (Object(element).type & Bits::kPlaced) != 0, &e_box);
  // A null x_box means either that x is not oriented or that its box could not be copied; the
  // second case overlaps nothing.
  if (x_box == nullptr) {
    if (Oriented(x)) return false;
    // With neither side oriented the answer is true without comparing boxes. An element marked as
    // oriented whose copy failed gives false.
    if (!e_oriented) return !Oriented(element);
    const math::Aabb* box = WorldBox(x);
    return box != nullptr && math::OrientedBoxOverlapsAabb(&e_box, box) != 0;
  }
  if (e_oriented) return math::OrientedBoxesOverlap(&e_box, x_box) != 0;
  // The element is marked as oriented but no copy was made, so it must not fall through to the
  // world box test.
  if (Oriented(element)) return false;
  const math::Aabb* box = WorldBox(element);
  return box != nullptr && math::OrientedBoxOverlapsAabb(x_box, box) != 0;
}

uint32_t ObjectListAddress(uint32_t object) {
  const objects::ObjectExtension* r = ScriptRecord(object);
  return r != nullptr ? uint32_t(r->object_array) : 0;
}

// A null array counts as empty whatever the stored count says, so a loop bounded by this count
// never reads from address 0.
uint32_t ObjectListCount(uint32_t object) {
  const objects::ObjectExtension* r = ScriptRecord(object);
  return r != nullptr && r->object_array != 0 ? uint32_t(r->object_count) : 0;
}

// There is no range check here: position must be below ObjectListCount.
uint32_t ObjectListAt(uint32_t object, uint32_t position) {
  return core::GuestRef<orvix::be<uint32_t>>(ObjectListAddress(object) + 4 * position);
}

uint32_t NativeOverlapNext(uint32_t cursor) {
  return OverlapStep(cursor, [](uint32_t, uint32_t) { return true; });
}
TARN_GUEST_FUNCTION(NativeOverlapNext);

uint32_t NativeOverlapNextAnyType(uint32_t cursor, uint32_t mask) {
  // One shared bit is enough, so a mask of 0 passes no element.
  return OverlapStep(cursor, [mask](uint32_t e, uint32_t) { return (Object(e).type & mask) != 0; });
}
TARN_GUEST_FUNCTION(NativeOverlapNextAnyType);

uint32_t NativeOverlapNextAllType(uint32_t cursor, uint32_t mask) {
  // All bits of the mask must be set, so a mask of 0 passes every element.
  return OverlapStep(cursor, [mask](uint32_t e, uint32_t) { return (Object(e).type & mask) == mask; });
}
TARN_GUEST_FUNCTION(NativeOverlapNextAllType);

uint32_t NativeOverlapNextAnyState(uint32_t cursor, uint32_t mask) {
  return OverlapStep(cursor, [mask](uint32_t e, uint32_t) { return (Object(e).state & mask) != 0; });
}
TARN_GUEST_FUNCTION(NativeOverlapNextAnyState);

uint32_t NativeOverlapNextSelfMask(uint32_t cursor, uint8_t mask) {
  // The filter looks at the current object and not at the element, so it passes the whole list or
  // none of it.
  return OverlapStep(cursor, [mask](uint32_t, uint32_t x) { return (Object(x).flags8 & mask) != 0; });
}
TARN_GUEST_FUNCTION(NativeOverlapNextSelfMask);

uint32_t NativeOverlapNextKind(uint32_t cursor, uint8_t value) {
  return OverlapStep(cursor, [value](uint32_t e, uint32_t) { return Object(e).kind == value; });
}
TARN_GUEST_FUNCTION(NativeOverlapNextKind);

uint32_t NativeOverlapCursorBegin() { return kOverlapCursorBegin; }
TARN_GUEST_FUNCTION(NativeOverlapCursorBegin);

// The next step tests the same index again, so an element that has since moved into that position
// is not passed over.
uint32_t NativeOverlapCursorHold(uint32_t cursor) { return cursor | C::kInclusive; }
TARN_GUEST_FUNCTION(NativeOverlapCursorHold);

uint32_t NativeOverlapCursorDone(uint32_t cursor) { return (cursor & C::kExhausted) != 0 ? 1 : 0; }
TARN_GUEST_FUNCTION(NativeOverlapCursorDone);

uint32_t NativeOverlapCursorObject(uint32_t cursor) {
  const uint32_t x = CurrentObject();
  const uint32_t i = cursor & C::kIndex;
  // The count is checked again because the list may have become shorter since the step. A begin
  // cursor has index 0 and reads the first element before any overlap test.
  if (x == 0 || (cursor & C::kExhausted) || i >= ObjectListCount(x)) return 0;
  return ObjectListAt(x, i);
}
TARN_GUEST_FUNCTION(NativeOverlapCursorObject);

uint32_t NativeOverlapCursorRowValue(uint32_t cursor, uint8_t element_flag, uint8_t column) {
  const uint32_t x = CurrentObject();
  if (x == 0 || (cursor & C::kExhausted)) return 0;
  uint32_t owner = x;
  // A cursor of 0xC502 holds index 2, element row 5 and own row 3. The own row is the default, and
  // the element flag replaces both owner and row.
  uint32_t r = (cursor >> C::kOwnRowShift) & C::kRowMask;
  if (element_flag != 0) {
    const uint32_t i = cursor & C::kIndex;
    owner = i < ObjectListCount(x) ? ObjectListAt(x, i) : 0;
    r = (cursor >> C::kElementRowShift) & C::kRowMask;
  }
  if (owner == 0) return 0;
  const objects::ObjectExtension* record = ScriptRecord(owner);
  if (record == nullptr || record->physics_side == 0) return 0;
  const OverlapRowTable& table = core::GuestRef<OverlapRowTable>(record->physics_side);
  if (r >= table.row_count || table.rows == 0) return 0;
  // The table holds row addresses, not the rows themselves, and an entry may be 0.
  const uint32_t row = core::GuestRef<orvix::be<uint32_t>>(table.rows + 4 * r);
  if (row == 0) return 0;
  const uint32_t k = std::min<uint32_t>(column, kOverlapRowColumns - 1);
  return core::GuestRef<OverlapRow>(row).columns[k];
}
TARN_GUEST_FUNCTION(NativeOverlapCursorRowValue);

}  // namespace tarn::natives
