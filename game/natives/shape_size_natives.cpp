/*
 * Finds a shape of the current body by its tag and either posts a command that resizes it or reads
 * its present size. The setters fill a payload on the guest stack and hand it to the command list
 * through Post; the getters go to the kit shape behind the record. A getter called right after a
 * setter therefore still gives the old size until the posted command has run.
 */
#include "game/natives/shape_size_natives.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/natives/current_body.h"
#include "game/natives/current_object.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/shape_record_settings.h"
#include "game/physics/variant_accessors.h"
#include "orvix/physics/kit.h"

namespace tarn::natives {

namespace {

namespace kit = orvix::physics;
using physics::PhysicsCommandId;

// Only the low byte of the tag counts: 0x105 finds the shape tagged 5.
uint32_t ShapeByTag(uint32_t tag) { return physics::FindVariantSlotBByTag(CurrentBody(), uint8_t(tag)); }

// The kit shape of the shape with the tag when it is of type, else 0.
uint32_t KitShapeOfType(uint32_t tag, uint32_t type) {
  const uint32_t record = ShapeByTag(tag);
  const uint32_t shape = record != 0 ? uint32_t(core::GuestRef<physics::PhysicsShapeRecord>(record).kit_shape) : 0u;
  // The kit's radius and dimension getters are each made for one shape type, so the type is
  // compared before a shape is handed out.
  return shape != 0 && kit::KitShapeGetType(shape) == type ? shape : 0u;
}

// Payload must be the struct that command id expects: the posted size comes from the type, and
// nothing here ties the two together.
template <typename Payload>
void Post(uint32_t id, const bridge::GuestLocal<Payload>& payload) {
  physics::PhysicsCommandPost(CommandList(), id, payload.address(), sizeof(Payload));
}

// The capsule's radius (0) or height (1): kZero unless the shape is a capsule.
float CapsuleSize(uint32_t tag, int which) {
  const uint32_t record = ShapeByTag(tag);
  if (record == 0) return kZero;
  bridge::GuestStackFrame frame;
  auto size = frame.Local<orvix::be<float>[2]>();
  (*size)[0] = kZero;
  (*size)[1] = kZero;
  // The height is written 4 bytes behind the radius, so which indexes the pair directly. Both
  // start as kZero, which is what remains when the call writes nothing.
  physics::ShapeRecordGetCapsuleSize(record, size.address(), size.address() + 4);
  return (*size)[which];
}

}  // namespace

void NativeBodyShapeSetRadius(uint32_t tag, float radius) {
  const uint32_t record = ShapeByTag(tag);
  if (record == 0) return;
  bridge::GuestStackFrame frame;
  auto p = frame.Local<physics::TargetFloatPayload>();
  p->target = record;
  p->value = radius;
  Post(PhysicsCommandId::kShapeSetSphereRadius, p);
}
TARN_GUEST_FUNCTION(NativeBodyShapeSetRadius);

void NativeBodyShapeSetBoxSize(uint32_t tag, uint32_t v) {
  const uint32_t record = ShapeByTag(tag);
  if (record == 0 || !ScriptVecReadable(v)) return;
  bridge::GuestStackFrame frame;
  auto p = frame.Local<physics::TargetVectorPayload>();
  p->target = record;
  // The vector is copied into the payload, so a later change to the script's vector does not alter
  // this payload.
  p->v = VecAt(v);
  Post(PhysicsCommandId::kShapeSetBoxSize, p);
}
TARN_GUEST_FUNCTION(NativeBodyShapeSetBoxSize);

void NativeBodyShapeSetCapsuleSize(uint32_t tag, float radius, float height) {
  const uint32_t record = ShapeByTag(tag);
  if (record == 0) return;
  bridge::GuestStackFrame frame;
  auto p = frame.Local<physics::CapsuleSizePayload>();
  p->record = record;
  p->radius = radius;
  p->height = height;
  Post(PhysicsCommandId::kShapeSetCapsuleSize, p);
}
TARN_GUEST_FUNCTION(NativeBodyShapeSetCapsuleSize);

float NativeBodyShapeRadius(uint32_t tag) {
  const uint32_t shape = KitShapeOfType(tag, kit::KitShapeType::kSphere);
  return shape != 0 ? kit::KitSphereShapeGetRadius(shape) : kZero;
}
TARN_GUEST_FUNCTION(NativeBodyShapeRadius);

void NativeBodyShapeBoxSize(uint32_t tag, uint32_t out) {
  const uint32_t shape = KitShapeOfType(tag, kit::KitShapeType::kBox);
  kit::KitVec3 d;
  // The dimensions go to a local first and reach the script only when all three tests pass, so a
  // failed read leaves out unchanged.
  if (shape == 0 || !ScriptVecWritable(out) || !kit::KitBoxShapeGetDimensions(shape, &d)) return;
  math::Store(VecAt(out), {d.x, d.y, d.z});
}
TARN_GUEST_FUNCTION(NativeBodyShapeBoxSize);

float NativeBodyShapeCapsuleRadius(uint32_t tag) { return CapsuleSize(tag, 0); }
TARN_GUEST_FUNCTION(NativeBodyShapeCapsuleRadius);

float NativeBodyShapeCapsuleHeight(uint32_t tag) { return CapsuleSize(tag, 1); }
TARN_GUEST_FUNCTION(NativeBodyShapeCapsuleHeight);

}  // namespace tarn::natives
