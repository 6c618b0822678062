/*
 * Shapes of the current body are found by slot, tag or part, and each lookup gives the guest
 * address of a shape record or 0. The natives then read a field of that record, change its filter
 * masks through one of two shared helpers, or post a command for it. Most test the address before
 * use: setters then do nothing, and readers return a fixed value for a missing shape. The body is
 * looked up again on each call, so a slot always refers to the body that is current at that
 * moment.
 */
#include "game/natives/body_shape_natives.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_body.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_system.h"
#include "game/physics/shape_record_settings.h"
#include "game/physics/variant_accessors.h"
#include "game/physics/whole_body.h"

namespace tarn::natives {

namespace {

using physics::PhysicsShapeRecord;

// The three lookups differ only in what they match, and each cuts its argument to the low byte, so
// 0x105 and 5 find the same shape.
uint32_t ShapeBySlot(uint32_t slot) { return physics::GetVariantSlotB(CurrentBody(), uint8_t(slot)); }
uint32_t ShapeByTag(uint32_t tag) { return physics::FindVariantSlotBByTag(CurrentBody(), uint8_t(tag)); }
uint32_t ShapeByPart(uint32_t part) { return physics::FindVariantSlotBByKey(CurrentBody(), uint8_t(part)); }
// The low byte of mode picks the meaning of key: 0 makes it a tag, any other value a part. A mode
// of 0x100 therefore still means a tag.
uint32_t ShapeByKey(uint32_t key, uint32_t mode) { return uint8_t(mode) != 0 ? ShapeByPart(key) : ShapeByTag(key); }

// word indexes masks without a check, so it must stay within the array; the four natives that call
// this pass the constants 0 to 3. A result of 0 can mean either no shape or a mask word that is 0.
uint32_t FilterWord(uint32_t slot, uint32_t word) {
  const uint32_t shape = ShapeBySlot(slot);
  return shape != 0 ? uint32_t(core::GuestRef<PhysicsShapeRecord>(shape).masks[word]) : 0u;
}

// Differs from FilterB only in the half of the mask it changes, low here and high there. Both take
// the two set words before the two clear words, and since all are uint32_t, a wrong order would
// compile unnoticed.
void FilterA(uint32_t shape, uint32_t set_a, uint32_t set_b, uint32_t clear_a, uint32_t clear_b) {
  if (shape != 0) physics::ShapeRecordChangeMaskLow(shape, set_a, set_b, clear_a, clear_b);
}
void FilterB(uint32_t shape, uint32_t set_a, uint32_t set_b, uint32_t clear_a, uint32_t clear_b) {
  if (shape != 0) physics::ShapeRecordChangeMaskHigh(shape, set_a, set_b, clear_a, clear_b);
}

}  // namespace

uint32_t NativeBodyShapeCount() { return physics::GetVariantSlotCountB(CurrentBody()); }
TARN_GUEST_FUNCTION(NativeBodyShapeCount);

void NativeBodyShapeSetMaterial(uint32_t slot, uint32_t material) {
  const uint32_t shape = ShapeBySlot(slot);
  if (shape == 0) return;
  bridge::GuestStackFrame frame;
  auto p = frame.Local<physics::TargetHalfPayload>();
  *p = {};
  p->target = shape;
  // The payload field is wider than a byte, but only the low byte of material is used: 0x1FF posts
  // 255.
  p->value = uint8_t(material);
  physics::PhysicsCommandPost(CommandList(), physics::PhysicsCommandId::kShapeSetMaterial, p.address(),
                              sizeof(physics::TargetHalfPayload));
}
TARN_GUEST_FUNCTION(NativeBodyShapeSetMaterial);

int32_t NativeBodyShapeSurfaceValue(uint32_t slot, uint32_t column, uint32_t feature) {
  // Passes the body and slot on without looking the shape up first. slot and column are cut to 8
  // bits, while feature keeps 16, so a feature of 300 arrives intact.
  return int32_t(physics::ShapeSlotPieceValue(CurrentBody(), uint8_t(slot), uint8_t(column), uint16_t(feature)));
}
TARN_GUEST_FUNCTION(NativeBodyShapeSurfaceValue);

// This and the five natives after it cover the three lookups for each mask half. They differ only
// in how the shape is found and leave the missing-shape test to the helper.
void NativeBodyShapeByTagSetFilterA(uint32_t tag, uint32_t set_a, uint32_t set_b, uint32_t clear_a, uint32_t clear_b) {
  FilterA(ShapeByTag(tag), set_a, set_b, clear_a, clear_b);
}
TARN_GUEST_FUNCTION(NativeBodyShapeByTagSetFilterA);

void NativeBodyShapeByPartSetFilterA(uint32_t part, uint32_t set_a, uint32_t set_b, uint32_t clear_a,
                                     uint32_t clear_b) {
  FilterA(ShapeByPart(part), set_a, set_b, clear_a, clear_b);
}
TARN_GUEST_FUNCTION(NativeBodyShapeByPartSetFilterA);

void NativeBodyShapeSetFilterA(uint32_t slot, uint32_t set_a, uint32_t set_b, uint32_t clear_a, uint32_t clear_b) {
  FilterA(ShapeBySlot(slot), set_a, set_b, clear_a, clear_b);
}
TARN_GUEST_FUNCTION(NativeBodyShapeSetFilterA);

void NativeBodyShapeByTagSetFilterB(uint32_t tag, uint32_t set_a, uint32_t set_b, uint32_t clear_a, uint32_t clear_b) {
  FilterB(ShapeByTag(tag), set_a, set_b, clear_a, clear_b);
}
TARN_GUEST_FUNCTION(NativeBodyShapeByTagSetFilterB);

void NativeBodyShapeByPartSetFilterB(uint32_t part, uint32_t set_a, uint32_t set_b, uint32_t clear_a,
                                     uint32_t clear_b) {
  FilterB(ShapeByPart(part), set_a, set_b, clear_a, clear_b);
}
TARN_GUEST_FUNCTION(NativeBodyShapeByPartSetFilterB);

void NativeBodyShapeSetFilterB(uint32_t slot, uint32_t set_a, uint32_t set_b, uint32_t clear_a, uint32_t clear_b) {
  FilterB(ShapeBySlot(slot), set_a, set_b, clear_a, clear_b);
}
TARN_GUEST_FUNCTION(NativeBodyShapeSetFilterB);

uint32_t NativeBodyShapeFilterWord0(uint32_t slot) { return FilterWord(slot, 0); }
TARN_GUEST_FUNCTION(NativeBodyShapeFilterWord0);
uint32_t NativeBodyShapeFilterWord1(uint32_t slot) { return FilterWord(slot, 1); }
TARN_GUEST_FUNCTION(NativeBodyShapeFilterWord1);
uint32_t NativeBodyShapeFilterWord2(uint32_t slot) { return FilterWord(slot, 2); }
TARN_GUEST_FUNCTION(NativeBodyShapeFilterWord2);
uint32_t NativeBodyShapeFilterWord3(uint32_t slot) { return FilterWord(slot, 3); }
TARN_GUEST_FUNCTION(NativeBodyShapeFilterWord3);

// Returns the index of the shape's actor within the body, whatever the name suggests. A missing
// shape gives 255, which keeps it apart from index 0.
uint32_t NativeBodyShapeDescKind(uint32_t key, uint32_t mode) {
  const uint32_t shape = ShapeByKey(key, mode);
  return shape != 0 ? physics::ShapeSlotActorIndex(CurrentBody(), shape) : 255u;
}
TARN_GUEST_FUNCTION(NativeBodyShapeDescKind);

// Leads from a tag or part to the slot number stored in the record, with 255 again for no shape.
uint32_t NativeBodyShapeDescIndex(uint32_t key, uint32_t mode) {
  const uint32_t shape = ShapeByKey(key, mode);
  return shape != 0 ? uint32_t(core::GuestRef<PhysicsShapeRecord>(shape).slot_index) : 255u;
}
TARN_GUEST_FUNCTION(NativeBodyShapeDescIndex);

int32_t NativeShapePoolIndexOfBodyShape(uint32_t slot) {
  const uint32_t shape = ShapeBySlot(slot);
  const uint32_t state = PhysicsState();
  // Both tests are needed before the next line: the state is dereferenced to reach the pool, and a
  // shape of 0 has no place in it. The signed result lets -1 stand apart from a real index.
  if (shape == 0 || state == 0) return -1;
  // The pool index is worked out from the record's address and the size of a pool slot, so
  // kShapePoolSlotBytes must match the pool's real spacing.
  return PoolIndexOf(core::GuestRef<physics::PhysicsSystem>(state).shape_pool, physics::kShapePoolSlotBytes, shape);
}
TARN_GUEST_FUNCTION(NativeShapePoolIndexOfBodyShape);

}  // namespace tarn::natives
