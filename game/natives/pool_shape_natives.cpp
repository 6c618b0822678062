/*
 * Sets and reads the placement, material and capsule size of one physics shape that a script names
 * by pool index. Setters copy their arguments into a payload in a guest stack frame and post it
 * with the shape's record, without asking whether a kit shape exists. Getters first look for the
 * kit shape through KitShapeAt and then ask at once, so they do not see changes still waiting on
 * the command list. Orientations travel as three separate row vectors, and they are handled all or
 * nothing.
 */
#include "game/natives/pool_shape_natives.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/natives/current_body.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_materials.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/shape_record_settings.h"
#include "orvix/physics/kit.h"

namespace tarn::natives {

namespace {

namespace kit = orvix::physics;
using orvix::be;
using physics::PhysicsCommandId;

// Makes no test of its own: callers check the address with ScriptVecReadable or ScriptVecWritable
// first.
math::Vec3& VecAt(uint32_t address) { return core::GuestRef<math::Vec3>(address); }

// The record is tested before its field is read, since 0 is no record to look into. A 0 result
// means either no record or a record without a kit shape.
uint32_t KitShapeAt(uint32_t index) {
  const uint32_t record = ShapePoolRecord(index);
  return record != 0 ? uint32_t(core::GuestRef<physics::PhysicsShapeRecord>(record).kit_shape) : 0;
}

void PostOrientation(uint32_t id, uint32_t index, uint32_t row0, uint32_t row1, uint32_t row2) {
  // One unreadable row drops the whole command, so a matrix that is only partly filled is never
  // posted.
  if (!ScriptVecReadable(row0) || !ScriptVecReadable(row1) || !ScriptVecReadable(row2)) return;
  bridge::GuestStackFrame frame;
  auto p = frame.Local<physics::TargetMatrixPayload>();
  // The target is the record, not the kit shape, and may be 0.
  p->target = ShapePoolRecord(index);
  const uint32_t rows[3] = {row0, row1, row2};
  for (int r = 0; r < 3; ++r) {
    const math::Vec3& v = VecAt(rows[r]);
    // Row r of the script goes to row r of the payload, with no exchange of rows and columns here:
    // row0.z lands in m[0][2]. StoreRows does exchange them.
    p->m.m[r][0] = v.x;
    p->m.m[r][1] = v.y;
    p->m.m[r][2] = v.z;
  }
  physics::PhysicsCommandPost(CommandList(), id, p.address(), sizeof(physics::TargetMatrixPayload));
}

// Row i of the game's rotation is column i of the kit's matrix (the local orientation getter).
void StoreRows(const kit::KitMat33& k, uint32_t row0, uint32_t row1, uint32_t row2) {
  // All three are tested before the first store, so a script never gets a mix of new and old rows.
  if (!ScriptVecWritable(row0) || !ScriptVecWritable(row1) || !ScriptVecWritable(row2)) return;
  const uint32_t rows[3] = {row0, row1, row2};
  // For i = 0, row0 receives m[0][0], m[1][0] and m[2][0]. Copying the kit's rows straight across
  // would give the transpose, which for a rotation is its inverse.
  for (int i = 0; i < 3; ++i) math::Store(VecAt(rows[i]), {k.m[0][i], k.m[1][i], k.m[2][i]});
}

// The capsule size of the record at index: {radius, height}, kZero for what the kit does not give.
struct CapsuleSize {
  float radius = kZero, height = kZero;
};
CapsuleSize Capsule(uint32_t index) {
  if (KitShapeAt(index) == 0) return {};
  bridge::GuestStackFrame frame;
  // These live in guest memory because the query takes guest addresses. Both are set to kZero
  // before the call, so a value that the query does not write reads as kZero.
  auto radius = frame.Local<be<float>>(), height = frame.Local<be<float>>();
  *radius = kZero;
  *height = kZero;
  physics::ShapeRecordGetCapsuleSize(ShapePoolRecord(index), radius.address(), height.address());
  return {*radius, *height};
}

}  // namespace

void NativeShapeSetPosition(uint32_t index, uint32_t v) {
  if (!ScriptVecReadable(v)) return;
  bridge::GuestStackFrame frame;
  auto p = frame.Local<physics::TargetVectorPayload>();
  p->target = ShapePoolRecord(index);
  // Copies the vector into the payload, so a script that changes its own vector afterwards does
  // not change the command.
  p->v = VecAt(v);
  physics::PhysicsCommandPost(CommandList(), PhysicsCommandId::kShapeSetGlobalPosition, p.address(),
                              sizeof(physics::TargetVectorPayload));
}
TARN_GUEST_FUNCTION(NativeShapeSetPosition);

void NativeShapeGetPosition(uint32_t out, uint32_t index) {
  // The kit shape is only tested; the query takes the record. When a test fails, out keeps its old
  // value, where the actor getters would write the zero vector.
  if (KitShapeAt(index) != 0 && ScriptVecWritable(out)) physics::ShapeRecordGetPosition(ShapePoolRecord(index), out);
}
TARN_GUEST_FUNCTION(NativeShapeGetPosition);

void NativeShapeSetOrientation(uint32_t index, uint32_t row0, uint32_t row1, uint32_t row2) {
  PostOrientation(PhysicsCommandId::kShapeSetGlobalOrientation, index, row0, row1, row2);
}
TARN_GUEST_FUNCTION(NativeShapeSetOrientation);

void NativeShapeSetLocalOrientation(uint32_t index, uint32_t row0, uint32_t row1, uint32_t row2) {
  PostOrientation(PhysicsCommandId::kShapeSetLocalOrientation, index, row0, row1, row2);
}
TARN_GUEST_FUNCTION(NativeShapeSetLocalOrientation);

void NativeShapeGetOrientation(uint32_t index, uint32_t row0, uint32_t row1, uint32_t row2) {
  if (KitShapeAt(index) == 0 || !ScriptVecWritable(row0) || !ScriptVecWritable(row1) || !ScriptVecWritable(row2)) {
    return;
  }
  bridge::GuestStackFrame frame;
  auto m = frame.Local<math::Matrix44>();
  physics::ShapeRecordGetOrientation(ShapePoolRecord(index), m.address());
  const uint32_t rows[3] = {row0, row1, row2};
  // The record's matrix already has the game's layout, so row r goes to vector r without the
  // exchange that StoreRows makes.
  for (int r = 0; r < 3; ++r) math::Store(VecAt(rows[r]), math::LoadRow3(*m, r));
}
TARN_GUEST_FUNCTION(NativeShapeGetOrientation);

void NativeShapeGetLocalOrientation(uint32_t index, uint32_t row0, uint32_t row1, uint32_t row2) {
  // Asks the kit directly instead of going through the record, so the result is in the kit's
  // layout and has to pass through StoreRows, which also tests the outputs.
  if (const uint32_t shape = KitShapeAt(index)) StoreRows(kit::KitShapeGetLocalOrientation(shape), row0, row1, row2);
}
TARN_GUEST_FUNCTION(NativeShapeGetLocalOrientation);

// Both the id and the index found for it are cut to a byte: id 0x105 looks up material 5.
void NativeShapeSetMaterialById(uint32_t index, uint32_t id) {
  bridge::GuestStackFrame frame;
  auto p = frame.Local<physics::TargetHalfPayload>();
  p->target = ShapePoolRecord(index);
  // The walk counts in a byte.
  p->value = uint8_t(physics::PhysicsMaterialIndexForId(uint8_t(id)));
  physics::PhysicsCommandPost(CommandList(), PhysicsCommandId::kShapeSetMaterial, p.address(),
                              sizeof(physics::TargetHalfPayload));
}
TARN_GUEST_FUNCTION(NativeShapeSetMaterialById);

void NativeShapeSetCapsuleSize(uint32_t index, float radius, float height) {
  bridge::GuestStackFrame frame;
  auto p = frame.Local<physics::CapsuleSizePayload>();
  p->record = ShapePoolRecord(index);
  p->radius = radius;
  p->height = height;
  physics::PhysicsCommandPost(CommandList(), PhysicsCommandId::kShapeSetCapsuleSize, p.address(),
                              sizeof(physics::CapsuleSizePayload));
}
TARN_GUEST_FUNCTION(NativeShapeSetCapsuleSize);

// Runs the full capsule query and keeps one half; the height getter runs it again for the other.
float NativeShapeGetCapsuleRadius(uint32_t index) { return Capsule(index).radius; }
TARN_GUEST_FUNCTION(NativeShapeGetCapsuleRadius);

float NativeShapeGetCapsuleHeight(uint32_t index) { return Capsule(index).height; }
TARN_GUEST_FUNCTION(NativeShapeGetCapsuleHeight);

}  // namespace tarn::natives
