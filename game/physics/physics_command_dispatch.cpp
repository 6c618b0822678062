/*
 * Carries out physics commands by number: PhysicsCommandExecute checks a guest command's id and
 * payload range, and PhysicsCommandRun indexes kHandlers with the id and calls the handler. A
 * handler copies its payload into a typed struct, turns record addresses or table indices into kit
 * handles where the command names them that way, and calls the kit or a shared command function.
 * Handlers keep no state of their own; what lasts lies in guest records such as the physics
 * system, the shape records and the startup data, and in the kit. The table order is the command
 * numbering, so ids, payload sizes and handlers must change together.
 */
#include "game/physics/physics_command_dispatch.h"

#include <array>
#include <bit>
#include <cstring>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/physics/controllers.h"
#include "game/physics/kit_vectors.h"
#include "game/physics/physics_actor_commands.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_log.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_system.h"
#include "orvix/physics/kit.h"
#include "orvix/physics/kit_controllers.h"
#include "orvix/physics/kit_hold.h"

namespace tarn::physics {

namespace kit = orvix::physics;

// Read anew on each ShapeRecordSetMasks call, so a change affects only masks set afterwards.
// Shapes already given their masks keep them until they are set again.
bridge::PlacedGuestGlobal<uint8_t> g_shape_mask_option{"physics.shape_mask_option"};

namespace {

// The handler's own copy of its payload: in guest byte order, from the list's storage, a guest
// poster's buffer (the dispatcher has checked that it lies in guest memory) or a host poster's.
template <typename T>
T Copy(const uint8_t* payload) {
  // Copied with memcpy because a byte pointer promises neither T's alignment nor a T object at
  // that place. It reads sizeof(T) bytes with no check, so the poster must supply at least that
  // many.
  T out;
  std::memcpy(&out, payload, sizeof(T));
  return out;
}


// The kit's orientation from a game Matrix44: the transpose of its upper-left 3x3 block.
kit::KitMat33 KitOrientation(const math::Matrix44& m) {
  kit::KitMat33 out;
  for (int r = 0; r < 3; ++r) {
    // The indices are swapped: out.m[0][1] comes from m.m[1][0]. The fourth row and column are not
    // read, so a caller that needs the translation must take it from row 3 itself, as
    // ShapeSetGlobalPose does.
    for (int c = 0; c < 3; ++c) out.m[r][c] = m.m[c][r];
  }
  return out;
}

// Keeps rows and columns as they are, unlike KitOrientation: the 3x3 payloads of the actor
// commands are already in the kit's layout. Using the wrong one of the two gives the transpose,
// which for a rotation is the opposite rotation. The copy goes element by element because each
// read converts a float from guest byte order.
kit::KitMat33 KitMatrix(const be<float> (&m)[3][3]) {
  kit::KitMat33 out;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out.m[r][c] = m[r][c];
  }
  return out;
}

uint32_t SystemAddress() { return *g_physics_system; }
// Gives 0 when the address resolves to no system record. Commands that carry a system in their
// payload pass that one; others pass SystemAddress().
uint32_t SystemScene(uint32_t system) {
  const PhysicsSystem* s = core::GuestRecordOrNull<PhysicsSystem>(system);
  return s != nullptr ? uint32_t(s->scene) : 0;
}

// The kit shape of a shape record, 0 for a record of 0 or without one.
uint32_t KitShape(uint32_t record) {
  const PhysicsShapeRecord* r = core::GuestRecordOrNull<PhysicsShapeRecord>(record);
  return r != nullptr ? uint32_t(r->kit_shape) : 0;
}

// Controller record index of the system's record table, null when the index is not below the
// records in use (nor inside the table).
ControllerRecord* ControllerRecordAt(uint32_t index) {
  const PhysicsSystem* s = core::GuestRecordOrNull<PhysicsSystem>(SystemAddress());
  // The index is unsigned, so a -1 from the guest arrives as 4294967295 and fails the comparison.
  // With record_count at 2, indices 0 and 1 pass and 2 gives null. The test against
  // kControllerCount still bounds the table if the guest's count is too large.
  if (s == nullptr || s->record_table == 0 || index >= s->record_count || index >= kControllerCount) return nullptr;
  return core::GuestRecordOrNull<ControllerRecord>(s->record_table + index * uint32_t(sizeof(ControllerRecord)));
}

// The force guard: only dynamic actors that are not kinematic take forces. The caller holds the kit
// around the guard and the force.
bool TakesForces(uint32_t actor) {
  // The dynamic test comes first, so the body flag is read only from dynamic actors. The answer
  // holds only while the caller's hold lasts; without it the actor could turn kinematic between
  // this check and the force.
  return kit::KitActorIsDynamic(actor) && !kit::KitActorReadBodyFlag(actor, kit::KitBodyFlag::kKinematic);
}

// Turns a point measured from the actor's mass centre into one measured from the actor's own
// origin by adding the centre's local position. With the centre at (0, 1, 0), the point (0, 0, 2)
// becomes (0, 1, 2). The caller needs the kit held so that the centre still fits when the force is
// applied.
kit::KitVec3 PlusMassCentre(uint32_t actor, const math::Vec3& point) {
  const kit::KitVec3 c = kit::KitActorGetCMassLocalPosition(actor);
  return {point.x + c.x, point.y + c.y, point.z + c.z};
}

// ---------------------------------------------------------------------------------------------
// Controllers (0 to 4).

void ControllerCreate(const uint8_t* payload) {
  // The controllers read the vectors from guest memory: the copy lives on the guest stack.
  bridge::GuestStackFrame frame;
  auto p = frame.Local<ControllerCreatePayload>();
  *p = Copy<ControllerCreatePayload>(payload);
  // ControllerCreateCommand takes guest addresses for the two vectors, and the payload itself may
  // lie in host memory, so the addresses point into the guest stack copy. The frame must therefore
  // outlive the call.
  const uint32_t position = p.address() + uint32_t(offsetof(ControllerCreatePayload, position));
  const uint32_t dimensions = p.address() + uint32_t(offsetof(ControllerCreatePayload, dimensions));
  // The kind goes in twice, once as it is and once narrowed to a byte.
  ControllerCreateCommand(SystemAddress(), p->index, position, dimensions, 0, p->kind, uint8_t(p->kind), p->step_offset,
                          p->slope_limit);
}

void ControllerRelease(const uint8_t* payload) {
  ControllerReleaseCommand(SystemAddress(), Copy<TargetPayload>(payload).target);
}

void ControllerSetPosition(const uint8_t* payload) {
  const auto p = Copy<TargetVectorPayload>(payload);
  // The kit takes doubles here, and the skin is added in double so the sum is not rounded to float
  // first. Only z is raised by the skin; x and y pass unchanged.
  const double position[3] = {p.v.x, p.v.y, double(p.v.z) + double(kControllerSkin)};
  kit::KitControllerSetPosition(ControllerTableEntry(p.target), position);
}

// Writes a size to the kit only when it differs from the one the kit reports, so a repeated
// command changes nothing. A box uses all of d as extents; a capsule takes its radius from d.x and
// its height from d.y and ignores d.z. Any other kind does nothing.
void ControllerSetSize(const uint8_t* payload) {
  const auto p = Copy<ControllerSizePayload>(payload);
  const uint32_t controller = ControllerTableEntry(p.index);
  if (p.kind == ControllerKind::kBox) {
    kit::KitVec3 extents;
    kit::KitBoxControllerGetExtents(controller, &extents);
    if (extents.x != p.d.x || extents.y != p.d.y || extents.z != p.d.z) {
      kit::KitBoxControllerSetExtents(controller, KitVecOf(p.d));
    }
  } else if (p.kind == ControllerKind::kCapsule) {
    if (kit::KitCapsuleControllerGetRadius(controller) != p.d.x) kit::KitCapsuleControllerSetRadius(controller, p.d.x);
    // Scaled before the comparison, because the kit's height is in the scaled measure. Comparing
    // the raw d.y would find a difference on repeated commands and set the height again.
    const float height = p.d.y * kControllerHeightFactor;
    if (kit::KitCapsuleControllerGetHeight(controller) != height) {
      kit::KitCapsuleControllerSetHeight(controller, height);
    }
  }
}

void ControllerSetStepOffset(const uint8_t* payload) {
  const auto p = Copy<TargetFloatPayload>(payload);
  // The record keeps the offset as its base value beside the one given to the kit. An index
  // outside the records in use skips only this write.
  if (ControllerRecord* r = ControllerRecordAt(p.target)) r->base_step_offset = p.value;
  kit::KitControllerSetStepOffset(ControllerTableEntry(p.target), p.value);
}

// ---------------------------------------------------------------------------------------------
// Shapes (5 to 17).

void ShapeSetCollision(const uint8_t* payload) {
  const auto p = Copy<TargetBytePayload>(payload);
  const uint32_t shape = KitShape(p.target);
  // A nonzero flag turns collision off and 0 turns it on, the reverse of the flag in
  // ShapePairSetCollision. Raycasts follow the same flag, so a shape with collision off is also
  // skipped by rays.
  kit::KitShapeSetFlag(shape, kit::KitShapeFlag::kDisableCollision, p.flag != 0);
  kit::KitShapeSetFlag(shape, kit::KitShapeFlag::kDisableRaycasting, p.flag != 0);
}

void ShapeSetMaterial(const uint8_t* payload) {
  const auto p = Copy<TargetHalfPayload>(payload);
  const uint32_t scene = SystemScene(SystemAddress());
  uint32_t m = p.value;
  // An index past the scene's materials falls back to material 0: with 3 materials, 2 stays and 3
  // becomes 0. This has to come before the flag lookup below, which uses the index.
  if (int32_t(m) >= int32_t(kit::KitSceneGetNbMaterials(scene))) m = 0;
  const uint32_t shape = KitShape(p.target);
  if (shape == 0) return;
  // Spring contact materials are kept only on capsules; a shape of another type that asks for one
  // gets material 0 instead. The shape is tested for 0 first, since its type is read here.
  if (kit::KitShapeGetType(shape) != kit::KitShapeType::kCapsule) {
    const uint32_t material = kit::KitSceneGetMaterialFromIndex(scene, m);
    if ((kit::KitMaterialGetFlags(material) & kit::KitMaterialFlag::kSpringContact) != 0) m = 0;
  }
  kit::KitShapeSetMaterial(shape, uint16_t(m));
}

void ShapeSetSphereRadius(const uint8_t* payload) {
  const auto p = Copy<TargetFloatPayload>(payload);
  const uint32_t shape = KitShape(p.target);
  // The radius setter belongs to sphere shapes, so a shape of another type is left as it is.
  if (kit::KitShapeGetType(shape) == kit::KitShapeType::kSphere) kit::KitSphereShapeSetRadius(shape, p.value);
}

void ShapeSetBoxSize(const uint8_t* payload) {
  const auto p = Copy<TargetVectorPayload>(payload);
  const uint32_t shape = KitShape(p.target);
  if (kit::KitShapeGetType(shape) != kit::KitShapeType::kBox) return;
  // Each axis is scaled by the same factor as a capsule controller's height. ControllerSetSize, in
  // contrast, hands box extents to the kit unscaled, so sizes cannot be carried from one command
  // to the other as they are.
  kit::KitBoxShapeSetDimensions(
      shape, {p.v.x * kControllerHeightFactor, p.v.y * kControllerHeightFactor, p.v.z * kControllerHeightFactor});
}

void ShapeSetCapsuleSize(const uint8_t* payload) {
  const auto p = Copy<CapsuleSizePayload>(payload);
  // Radius and height go to the kit unscaled, unlike the box sizes above.
  kit::KitCapsuleShapeSetDimensions(KitShape(p.record), p.radius, p.height);
}

void ShapeSetTrigger(const uint8_t* payload) {
  // Only ever raises the flag: the payload holds just the target, so this command cannot turn a
  // trigger back into an ordinary shape.
  kit::KitShapeSetFlag(KitShape(Copy<TargetPayload>(payload).target), kit::KitShapeFlag::kTriggerEnable, true);
}

void ShapeSetGroup(const uint8_t* payload) {
  const auto p = Copy<TargetHalfPayload>(payload);
  // A record without a kit shape makes this a no-op, as it does for the position, orientation and
  // pose commands that follow.
  if (const uint32_t shape = KitShape(p.target)) kit::KitShapeSetGroup(shape, p.value);
}

void ShapeSetMasks(const uint8_t* payload) {
  const auto p = Copy<MasksPayload>(payload);
  // The arguments go in pairs with the odd word first, to match the parameter order of
  // ShapeRecordSetMasks. All are plain 32-bit words, so the compiler would not notice a swap.
  ShapeRecordSetMasks(p.record, p.word1, p.word0, p.word3, p.word2);
}

void ShapeSetGlobalPosition(const uint8_t* payload) {
  const auto p = Copy<TargetVectorPayload>(payload);
  if (const uint32_t shape = KitShape(p.target)) kit::KitShapeSetGlobalPosition(shape, KitVecOf(p.v));
}

void ShapeSetLocalPosition(const uint8_t* payload) {
  const auto p = Copy<TargetVectorPayload>(payload);
  if (const uint32_t shape = KitShape(p.target)) kit::KitShapeSetLocalPosition(shape, KitVecOf(p.v));
}

void ShapeSetGlobalOrientation(const uint8_t* payload) {
  const auto p = Copy<TargetMatrixPayload>(payload);
  // Only the rotation part of the matrix is used; a translation in it is ignored.
  // ShapeSetGlobalPose is the command that applies both.
  if (const uint32_t shape = KitShape(p.target)) kit::KitShapeSetGlobalOrientation(shape, KitOrientation(p.m));
}

void ShapeSetLocalOrientation(const uint8_t* payload) {
  const auto p = Copy<TargetMatrixPayload>(payload);
  if (const uint32_t shape = KitShape(p.target)) kit::KitShapeSetLocalOrientation(shape, KitOrientation(p.m));
}

void ShapeSetGlobalPose(const uint8_t* payload) {
  const auto p = Copy<TargetMatrixPayload>(payload);
  const uint32_t shape = KitShape(p.target);
  if (shape == 0) return;
  kit::KitPose pose;
  // The rotation is transposed for the kit, while the position is read straight from row 3 of the
  // game matrix. Both go over in one call, so the shape never stands at the new place with the old
  // rotation.
  std::memcpy(pose.rotation, KitOrientation(p.m).m, sizeof(pose.rotation));
  pose.position = {p.m.m[3][0], p.m.m[3][1], p.m.m[3][2]};
  kit::KitShapeSetGlobalPose(shape, pose);
}

// ---------------------------------------------------------------------------------------------
// Actors (18 to 49).

void ActorRelease(const uint8_t* payload) {
  // The system record checked once for its scene and its changed mark: it is 9 KB long.
  PhysicsSystem* s = core::GuestRecordOrNull<PhysicsSystem>(SystemAddress());
  kit::KitSceneReleaseActor(s != nullptr ? uint32_t(s->scene) : 0, Copy<TargetPayload>(payload).target);
  // Marked after the release and whatever its outcome, since the kit call's result is not looked
  // at.
  if (s != nullptr) s->world_changed = 1;
}

// The target of the actor commands is the kit's actor handle itself, passed on without a lookup.
// The shape commands differ: their target is a shape record, from which KitShape reads the handle.
void ActorSetPosition(const uint8_t* payload) {
  const auto p = Copy<TargetVectorPayload>(payload);
  kit::KitActorSetGlobalPosition(p.target, KitVecOf(p.v));
}

void ActorSetOrientation(const uint8_t* payload) {
  const auto p = Copy<OrientationPayload>(payload);
  kit::KitActorSetGlobalOrientation(p.actor, KitMatrix(p.m));
}

void ActorSetOrientationQuat(const uint8_t* payload) {
  const auto p = Copy<QuatPayload>(payload);
  kit::KitActorSetGlobalOrientationQuat(p.actor, {p.q[0], p.q[1], p.q[2], p.q[3]});
}

void ActorSetPose(const uint8_t* payload) {
  const auto p = Copy<PosePayload>(payload);
  kit::KitPose pose;
  // The payload carries rotation and position apart, with the rotation already in the kit's
  // layout, so it is copied without the transpose that the shape pose needs.
  std::memcpy(pose.rotation, KitMatrix(p.m).m, sizeof(pose.rotation));
  pose.position = KitVecOf(p.position);
  kit::KitActorSetGlobalPose(p.actor, pose);
}

void ActorSetMaxAngularVelocity(const uint8_t* payload) {
  const auto p = Copy<TargetFloatPayload>(payload);
  kit::KitActorSetMaxAngularVelocity(p.target, p.value);
}

void ActorRecomputeMass(const uint8_t* payload) {
  const uint32_t actor = Copy<TargetPayload>(payload).target;
  // Holds the kit from reading the mass to writing it back, so a mass set in between is not
  // overwritten with the old one. The actor keeps its total mass while its distribution is worked
  // out again from its shapes.
  kit::KitHold hold;
  kit::KitActorUpdateMassFromShapes(actor, kPhysicsZero, kit::KitActorGetMass(actor));
}

void ActorSetMassFromShapes(const uint8_t* payload) {
  const auto p = Copy<TargetFloatPayload>(payload);
  // Like ActorRecomputeMass, but the total mass comes from the payload. Nothing is read first, so
  // no hold is taken.
  kit::KitActorUpdateMassFromShapes(p.target, kPhysicsZero, p.value);
}

void ActorSetMass(const uint8_t* payload) {
  const auto p = Copy<MassPayload>(payload);
  kit::KitHold hold;
  // Tests the raw words, not float values: all bits zero means the actor keeps its inertia and
  // only the mass changes. Words 0, 0, 0x3F800000 OR to nonzero and set the tensor to (0, 0, 1); a
  // negative zero also counts as given, because its sign bit is set.
  if ((p.inertia[0] | p.inertia[1] | p.inertia[2]) != 0) {
    // The conversion to uint32_t first puts the word in host byte order; bit_cast then reads those
    // bits as a float. Converting the number directly would turn 0x3F800000 into about 1.07
    // billion instead of 1.
    kit::KitActorSetMassSpaceInertiaTensor(p.actor, {std::bit_cast<float>(uint32_t(p.inertia[0])),
                                                     std::bit_cast<float>(uint32_t(p.inertia[1])),
                                                     std::bit_cast<float>(uint32_t(p.inertia[2]))});
  }
  kit::KitActorSetMass(p.actor, p.mass);
}

void ActorSetMassOffsetGlobal(const uint8_t* payload) {
  const auto p = Copy<TargetVectorPayload>(payload);
  kit::KitActorSetCMassOffsetGlobalPosition(p.target, KitVecOf(p.v));
}

void ActorSetMassOffsetLocal(const uint8_t* payload) {
  const auto p = Copy<TargetVectorPayload>(payload);
  kit::KitActorSetCMassOffsetLocalPosition(p.target, KitVecOf(p.v));
}

void ActorAddForce(const uint8_t* payload) {
  const auto p = Copy<ForcePayload>(payload);
  // The hold must be built before TakesForces runs and last until the force is applied, here and
  // in the other force and torque commands. A static or kinematic actor drops the force without a
  // message.
  kit::KitHold hold;
  if (TakesForces(p.actor)) kit::KitActorAddForce(p.actor, KitVecOf(p.v), p.mode);
}

void ActorAddLocalForce(const uint8_t* payload) {
  const auto p = Copy<ForcePayload>(payload);
  kit::KitHold hold;
  if (TakesForces(p.actor)) kit::KitActorAddLocalForce(p.actor, KitVecOf(p.v), p.mode);
}

void ActorAddForceAtPos(const uint8_t* payload) {
  const auto p = Copy<ForceAtPointPayload>(payload);
  kit::KitHold hold;
  if (TakesForces(p.actor)) kit::KitActorAddForceAtPos(p.actor, KitVecOf(p.force), KitVecOf(p.point), p.mode);
}

void ActorAddForceAtLocalPos(const uint8_t* payload) {
  const auto p = Copy<ForceAtPointPayload>(payload);
  kit::KitHold hold;
  if (!TakesForces(p.actor)) return;
  // The payload's point is measured from the mass centre, the kit's from the actor's origin. The
  // centre is read under the same hold as the force, so both use the same state.
  kit::KitActorAddForceAtLocalPos(p.actor, KitVecOf(p.force), PlusMassCentre(p.actor, p.point), p.mode);
}

void ActorAddLocalForceAtPos(const uint8_t* payload) {
  const auto p = Copy<ForceAtPointPayload>(payload);
  kit::KitHold hold;
  // The force is in the actor's frame but the point is a world position, so no mass centre is
  // added.
  if (TakesForces(p.actor)) kit::KitActorAddLocalForceAtPos(p.actor, KitVecOf(p.force), KitVecOf(p.point), p.mode);
}

void ActorAddLocalForceAtLocalPos(const uint8_t* payload) {
  const auto p = Copy<ForceAtPointPayload>(payload);
  kit::KitHold hold;
  if (!TakesForces(p.actor)) return;
  kit::KitActorAddLocalForceAtLocalPos(p.actor, KitVecOf(p.force), PlusMassCentre(p.actor, p.point), p.mode);
}

void ActorAddTorque(const uint8_t* payload) {
  const auto p = Copy<ForcePayload>(payload);
  kit::KitHold hold;
  if (TakesForces(p.actor)) kit::KitActorAddTorque(p.actor, KitVecOf(p.v), p.mode);
}

void ActorAddLocalTorque(const uint8_t* payload) {
  const auto p = Copy<ForcePayload>(payload);
  kit::KitHold hold;
  if (TakesForces(p.actor)) kit::KitActorAddLocalTorque(p.actor, KitVecOf(p.v), p.mode);
}

void ActorSetLinearDamping(const uint8_t* payload) {
  const auto p = Copy<TargetFloatPayload>(payload);
  kit::KitActorSetLinearDamping(p.target, p.value);
}

void ActorSetAngularDamping(const uint8_t* payload) {
  const auto p = Copy<TargetFloatPayload>(payload);
  kit::KitActorSetAngularDamping(p.target, p.value);
}

void ActorWake(const uint8_t* payload) {
  // The wake time is a fixed constant, the one named for the controllers; the payload names only
  // the actor.
  kit::KitActorWakeUp(Copy<TargetPayload>(payload).target, kControllerWakeCounter);
}

void ActorSleep(const uint8_t* payload) { kit::KitActorPutToSleep(Copy<TargetPayload>(payload).target); }

void ActorRaiseBodyFlag(const uint8_t* payload) {
  const auto p = Copy<TargetWordPayload>(payload);
  // The word goes to the kit unchanged. Raising the kinematic flag here makes later force and
  // torque commands on the actor do nothing, because TakesForces reads that flag, until
  // ActorClearBodyFlag lowers it.
  kit::KitActorRaiseBodyFlag(p.target, p.value);
}

void ActorClearBodyFlag(const uint8_t* payload) {
  const auto p = Copy<TargetWordPayload>(payload);
  kit::KitActorClearBodyFlag(p.target, p.value);
}

void ActorSetCollisionCommand(const uint8_t* payload) {
  const auto p = Copy<TargetBytePayload>(payload);
  ActorSetCollision(p.target, p.flag);
}

void ActorSetContinuousCollisionCommand(const uint8_t* payload) {
  const auto p = Copy<TargetBytePayload>(payload);
  ActorSetContinuousCollision(p.target, p.flag);
}

void ActorSetGroup(const uint8_t* payload) {
  const auto p = Copy<TargetWordPayload>(payload);
  // The kit's groups are 16 bits wide while the payload holds a full word, so the high half is
  // dropped: 0x10001 sets group 1.
  kit::KitActorSetGroup(p.target, uint16_t(p.value));
}

void ActorSetSleepLinearVelocity(const uint8_t* payload) {
  const auto p = Copy<TargetFloatPayload>(payload);
  kit::KitActorSetSleepLinearVelocity(p.target, p.value);
}

void ActorSetSleepAngularVelocity(const uint8_t* payload) {
  const auto p = Copy<TargetFloatPayload>(payload);
  kit::KitActorSetSleepAngularVelocity(p.target, p.value);
}

void ActorSetLinearVelocity(const uint8_t* payload) {
  const auto p = Copy<TargetVectorPayload>(payload);
  kit::KitActorSetLinearVelocity(p.target, KitVecOf(p.v));
}

void ActorSetAngularVelocity(const uint8_t* payload) {
  const auto p = Copy<TargetVectorPayload>(payload);
  kit::KitActorSetAngularVelocity(p.target, KitVecOf(p.v));
}

// ---------------------------------------------------------------------------------------------
// The scene, its default material and the SDK (50 to 58).

void SceneSetGravity(const uint8_t* payload) {
  const auto p = Copy<TargetVectorPayload>(payload);
  // The target is the address of a physics system record, not a scene; the scene is read from it.
  // The default material commands below take the same kind of target.
  kit::KitSceneSetGravity(SystemScene(p.target), KitVecOf(p.v));
}

void ActorPairSetCollisionCommand(const uint8_t* payload) {
  const auto p = Copy<PairPayload>(payload);
  ActorPairSetCollision(p.system, p.a, p.b, p.flag);
}

void ShapePairSetCollision(const uint8_t* payload) {
  const auto p = Copy<PairPayload>(payload);
  // A flag of 0 makes the pair ignore each other; any other value writes 0 as the pair's flags,
  // which lifts that. Both shapes are given as shape records and turned into kit handles here.
  kit::KitSceneSetShapePairFlags(SystemScene(p.system), KitShape(p.a), KitShape(p.b),
                                 p.flag == 0 ? kit::KitContactPairFlag::kIgnorePair : 0);
}

// Material 0 is also the one ShapeSetMaterial falls back to, so a change to its restitution or
// friction reaches shapes whose requested material was refused.
uint32_t DefaultMaterial(uint32_t system) { return kit::KitSceneGetMaterialFromIndex(SystemScene(system), 0); }

void DefaultMaterialSetRestitution(const uint8_t* payload) {
  const auto p = Copy<TargetFloatPayload>(payload);
  kit::KitMaterialSetRestitution(DefaultMaterial(p.target), p.value);
}

void DefaultMaterialSetDynamicFriction(const uint8_t* payload) {
  const auto p = Copy<TargetFloatPayload>(payload);
  kit::KitMaterialSetDynamicFriction(DefaultMaterial(p.target), p.value);
}

void DefaultMaterialSetStaticFriction(const uint8_t* payload) {
  const auto p = Copy<TargetFloatPayload>(payload);
  kit::KitMaterialSetStaticFriction(DefaultMaterial(p.target), p.value);
}

void ActorAddShapeEntryMassCommand(const uint8_t* payload) {
  const auto p = Copy<ShapeEntryMassPayload>(payload);
  ActorAddShapeEntryMass(p.actor_ref, p.object, p.entry_index);
}

void SetContinuousCollision(const uint8_t* payload) {
  const uint8_t flag = Copy<FlagPayload>(payload).flag;
  // A reference into the startup data, so the assignment below updates the stored setting that the
  // next command is compared with.
  uint8_t& setting = g_physics_startup_data->continuous_collision;
  // Compares the raw bytes, not on and off: with 1 stored, another 1 returns here, while a 2 is
  // stored and sends the same unit value to the kit again.
  if (flag == setting) return;
  setting = flag;
  kit::KitSdkSetParameter(*g_kit_sdk, kit::KitParameter::kContinuousCollision, flag != 0 ? kPhysicsUnit : kPhysicsZero);
}

void ObjectSetMatrix(const uint8_t* payload) {
  const auto p = Copy<TargetMatrixPayload>(payload);
  const objects::GameObject* object = core::GuestRecordOrNull<objects::GameObject>(p.target);
  // Only objects whose type has the full transform bit get the matrix; the bit is tested before
  // the transform address is followed. The command writes the object's matrix and makes no kit
  // call, so a physics actor is not moved by it.
  if (object == nullptr || (object->type & objects::ObjectTypeBits::kFullTransform) == 0) return;
  if (math::Matrix44* transform = core::GuestRecordOrNull<math::Matrix44>(object->transform)) *transform = p.m;
}

using Handler = void (*)(const uint8_t* payload);

// The position in the table is the command id, so a handler must stay on the row of its number.
// Too many entries fail to compile, but too few leave null pointers at the end that crash only
// when called; a new command needs kLast, its word count and its row here together.
constexpr std::array<Handler, PhysicsCommandId::kLast + 1> kHandlers = {
    ControllerCreate,                    // 0
    ControllerRelease,                   // 1
    ControllerSetPosition,               // 2
    ControllerSetSize,                   // 3
    ControllerSetStepOffset,             // 4
    ShapeSetCollision,                   // 5
    ShapeSetMaterial,                    // 6
    ShapeSetSphereRadius,                // 7
    ShapeSetBoxSize,                     // 8
    ShapeSetCapsuleSize,                 // 9
    ShapeSetTrigger,                     // 10
    ShapeSetGroup,                       // 11
    ShapeSetMasks,                       // 12
    ShapeSetGlobalPosition,              // 13
    ShapeSetLocalPosition,               // 14
    ShapeSetGlobalOrientation,           // 15
    ShapeSetLocalOrientation,            // 16
    ShapeSetGlobalPose,                  // 17
    ActorRelease,                        // 18
    ActorSetPosition,                    // 19
    ActorSetOrientation,                 // 20
    ActorSetOrientationQuat,             // 21
    ActorSetPose,                        // 22
    ActorSetMaxAngularVelocity,          // 23
    ActorRecomputeMass,                  // 24
    ActorSetMassFromShapes,              // 25
    ActorSetMass,                        // 26
    ActorSetMassOffsetGlobal,            // 27
    ActorSetMassOffsetLocal,             // 28
    ActorAddForce,                       // 29
    ActorAddLocalForce,                  // 30
    ActorAddForceAtPos,                  // 31
    ActorAddForceAtLocalPos,             // 32
    ActorAddLocalForceAtPos,             // 33
    ActorAddLocalForceAtLocalPos,        // 34
    ActorAddTorque,                      // 35
    ActorAddLocalTorque,                 // 36
    ActorSetLinearDamping,               // 37
    ActorSetAngularDamping,              // 38
    ActorWake,                           // 39
    ActorSleep,                          // 40
    ActorRaiseBodyFlag,                  // 41
    ActorClearBodyFlag,                  // 42
    ActorSetCollisionCommand,            // 43
    ActorSetContinuousCollisionCommand,  // 44
    ActorSetGroup,                       // 45
    ActorSetSleepLinearVelocity,         // 46
    ActorSetSleepAngularVelocity,        // 47
    ActorSetLinearVelocity,              // 48
    ActorSetAngularVelocity,             // 49
    SceneSetGravity,                     // 50
    ActorPairSetCollisionCommand,        // 51
    ShapePairSetCollision,               // 52
    DefaultMaterialSetRestitution,       // 53
    DefaultMaterialSetDynamicFriction,   // 54
    DefaultMaterialSetStaticFriction,    // 55
    ActorAddShapeEntryMassCommand,       // 56
    SetContinuousCollision,              // 57
    ObjectSetMatrix,                     // 58
};

}  // namespace

// Stores the four mask words in the record, reduces them if the option asks for it, and then
// passes the result to the kit. Mind the parameter order: word1 comes before word0 and word3
// before word2, while the record keeps them by index.
void ShapeRecordSetMasks(uint32_t record, uint32_t word1, uint32_t word0, uint32_t word3, uint32_t word2) {
  PhysicsShapeRecord* r = core::GuestRecordOrNull<PhysicsShapeRecord>(record);
  if (r == nullptr) return;
  r->masks[0] = word0;
  r->masks[1] = word1;
  r->masks[2] = word2;
  r->masks[3] = word3;
  // Both the option and the filtered bit of the incoming word 0 are needed. The shape then keeps
  // only word 0, without the bits in kFilteredClears, and the other three words become 0; the
  // record keeps this reduced form, so the posted words cannot be read back from it.
  if (*g_shape_mask_option != 0 && (word0 & ShapeMaskBits::kFiltered) != 0) {
    r->masks[0] = word0 & ~ShapeMaskBits::kFilteredClears;
    r->masks[1] = 0;
    r->masks[2] = 0;
    r->masks[3] = 0;
  }
  // The kit takes the words as the record keeps them: the record is the game's copy of the shape's
  // masks, and its changes are read back from the record and posted whole.
  const kit::KitGroupsMask mask{r->masks[0], r->masks[1], r->masks[2], r->masks[3]};
  const uint32_t shape = r->kit_shape;
  kit::KitShapeSetGroupsMask(shape, mask);
  // The group comes from the mask as stored, after any reduction, and is always 0 or 1. It
  // replaces a group set earlier by ShapeSetGroup, so a command that wants another group must run
  // after the masks.
  kit::KitShapeSetGroup(shape, (mask.bits0 & ShapeMaskBits::kGroupOne) != 0 ? 1 : 0);
}
TARN_GUEST_FUNCTION(ShapeRecordSetMasks);

// Returns the command's payload length in words, the same whether it ran or was refused for its
// address. An unknown id has no entry in the size table and must return before the lookup, with
// its own fixed count.
uint32_t PhysicsCommandExecute(uint32_t /*list*/, uint32_t id, uint32_t payload, uint32_t /*bytes*/) {
  if (id > PhysicsCommandId::kLast) return kPhysicsUnknownCommandWords;
  const uint32_t words = kPhysicsCommandWords[id];
  // Checks that the last payload byte still has a 32-bit address. For 4 words the limit is
  // 0xFFFFFFF0: a payload there ends at 0xFFFFFFFF and passes, one byte higher is refused.
  // Subtracting from the maximum avoids the wrap that adding to the address would cause; the
  // formula needs a count of at least 1.
  if (payload == 0 || payload > UINT32_MAX - (4 * words - 1)) {
    ORVIX_LOG_REPEATED_ERROR(PhysicsLog(),
                             "physics command {} not run: its {} payload words at {:#x} are not in guest memory", id,
                             words, payload);
    return words;
  }
  // Turns the guest address into the host pointer that handlers take.
  PhysicsCommandRun(id, &core::GuestRef<uint8_t>(payload));
  return words;
}
TARN_GUEST_FUNCTION(PhysicsCommandExecute);

// Checks nothing: the id must not exceed kLast, and the payload must be readable for the whole
// struct the handler copies. PhysicsCommandExecute ensures this for guest commands; a direct
// caller has to do so itself, and may pass a payload in host memory.
void PhysicsCommandRun(uint32_t id, const uint8_t* payload) { kHandlers[id](payload); }

}  // namespace tarn::physics
