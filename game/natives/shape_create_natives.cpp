/*
 * Creates physics shapes for the current object and answers with pool indices, so scripts never
 * hold record addresses. The sphere and box natives share CreateInPool, which takes a slot and
 * lets a callback build the shape in it. The capsule, mesh and part natives call physics functions
 * that return a finished record, and just turn it into an index. PhysicsState and CurrentObject
 * must therefore be set up before a call, or the result is -1.
 */
#include "game/natives/shape_create_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_body.h"
#include "game/natives/current_object.h"
#include "game/objects/game_object.h"
#include "game/objects/object_components.h"
#include "game/physics/entry_shapes.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_shape_records.h"
#include "game/physics/physics_system.h"

namespace tarn::natives {

namespace {

// Gives 0 when there is no physics state, which CreateInPool treats like a missing pool.
uint32_t ShapePool() {
  const physics::PhysicsSystem* s = core::GuestRecordOrNull<physics::PhysicsSystem>(PhysicsState());
  return s != nullptr ? uint32_t(s->shape_pool) : 0;
}
// The capsule and part natives pass their creator's result here untested, so their answer for a
// failed creation rests on what PoolIndexOf gives for 0.
int32_t IndexOf(uint32_t record) { return PoolIndexOf(ShapePool(), physics::kShapePoolSlotBytes, record); }

// A record from the shape pool for the current object, built by create(record); -1 when the pool
// is full, there is no physics state or no current object.
template <typename Create>
int32_t CreateInPool(Create create) {
  const uint32_t pool = ShapePool();
  // Both conditions are tested before the allocation, so a call without a current object takes no
  // slot that nobody would fill.
  if (pool == 0 || CurrentObject() == 0) return -1;
  const uint32_t record = physics::PoolAlloc108(pool);
  if (record == 0) return -1;
  create(record);
  return IndexOf(record);
}

}  // namespace

int32_t NativeCreateSphereShape(float radius) {
  return CreateInPool([&](uint32_t record) {
    physics::ShapeRecordCreateSphere(record, PhysicsState(), 0, CurrentObject(), 0, radius);
  });
}
TARN_GUEST_FUNCTION(NativeCreateSphereShape);

int32_t NativeCreateBoxShape(uint32_t size) {
  // The vector is checked before a slot is taken, since the build callback has no way to report
  // failure or give the slot back.
  if (!ScriptVecReadable(size)) return -1;
  return CreateInPool([&](uint32_t record) {
    physics::ShapeRecordCreateBox(record, PhysicsState(), 0, size, CurrentObject(), 0);
  });
}
TARN_GUEST_FUNCTION(NativeCreateBoxShape);

int32_t NativeCreateUnitBoxShape() {
  return CreateInPool(
      [&](uint32_t record) { physics::ShapeRecordCreateUnitBox(record, PhysicsState(), CurrentObject()); });
}
TARN_GUEST_FUNCTION(NativeCreateUnitBoxShape);

int32_t NativeCreateCapsuleShape(float radius, float height) {
  if (CurrentObject() == 0) return -1;
  // The creator supplies the record itself, so CreateInPool is not used; wrapping it would take a
  // second slot.
  return IndexOf(physics::PhysicsCapsuleShapeNew(CurrentObject(), 0, 0, radius, height));
}
TARN_GUEST_FUNCTION(NativeCreateCapsuleShape);

int32_t NativeCreateDefinitionShape() {
  const objects::GameObject* o = core::GuestRecordOrNull<const objects::GameObject>(CurrentObject());
  if (o == nullptr) return -1;
  // The object's collision mesh set: its single mesh's source, used only while the set holds a
  // mesh list.
  const objects::RefSlot* set = core::GuestRecordOrNull<const objects::RefSlot>(o->owner);
  // The source in selected is not enough by itself: held must be nonzero too, or no shape is made.
  if (set == nullptr || set->selected == 0 || set->held == 0) return -1;
  const uint32_t record = physics::PhysicsMeshShapeNew(PhysicsState(), CurrentObject(), 0, set->selected);
  if (record == 0) return -1;
  // Written after the null test, because it goes straight into the new record.
  core::GuestRef<physics::PhysicsShapeRecord>(record).mesh_index = 0;
  return IndexOf(record);
}
TARN_GUEST_FUNCTION(NativeCreateDefinitionShape);

int32_t NativeCreatePartShape(uint32_t actor_index, uint32_t part) {
  if (CurrentObject() == 0) return -1;
  // Only the low byte of part picks the entry: 0x103 means entry 3.
  return IndexOf(physics::ShapeEntryCreateShape(ActorPoolRecord(actor_index), CurrentObject(), uint8_t(part)));
}
TARN_GUEST_FUNCTION(NativeCreatePartShape);

}  // namespace tarn::natives
