/*
 * Carries out the actor commands that take several kit calls, working from the address of the word
 * that holds the actor. Each operation resolves that word through ActorOf when it runs, and a
 * result of 0 keeps it from touching the kit. Collision, continuous collision and pair settings
 * are applied directly to the actors' shapes. Mass changes instead go through ActorPostSetMassOf,
 * which hands a fixed-size record to the physics command list.
 */
#include "game/physics/physics_actor_commands.h"

#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/hud_passes.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_system.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "orvix/physics/kit.h"
#include "orvix/physics/kit_hold.h"

namespace tarn::physics {

namespace kit = orvix::physics;

namespace {

// Continuous collision is asked for by bit 0x1 or 0x2 of groups mask word 2.
constexpr uint32_t kMaskWord2ContinuousBits = 0x1 | 0x2;

// The kit actor an actor reference holds now; 0 for a reference of 0 or past the end of guest memory.
uint32_t ActorOf(uint32_t actor_ref) {
  const be<uint32_t>* ref = core::GuestRecordOrNull<be<uint32_t>>(actor_ref);
  return ref != nullptr ? uint32_t(*ref) : 0;
}

// A skeleton of one point, at the actor's centre of mass relative to the shape's local position.
uint32_t MassCentreSkeleton(uint32_t sdk, uint32_t actor, uint32_t shape) {
  // With a centre of mass at (1, 2, 3) and a shape at (1, 0, 0), the skeleton's point becomes (0,
  // 2, 3).
  const kit::KitVec3 c = kit::KitActorGetCMassLocalPosition(actor);
  const kit::KitVec3 p = kit::KitShapeGetLocalPosition(shape);
  // The mesh names its points by guest address, so the point needs guest stack memory, which lasts
  // only until this function returns.
  bridge::GuestStackFrame frame;
  auto point = frame.Local<math::Vec3>();
  *point = math::Vec3{c.x - p.x, c.y - p.y, c.z - p.z};
  kit::KitSimpleTriangleMesh mesh;
  mesh.num_vertices = 1;
  mesh.num_triangles = 0;
  mesh.point_stride_bytes = sizeof(math::Vec3);
  mesh.triangle_stride_bytes = 3 * sizeof(uint32_t);
  mesh.points = point.address();
  mesh.triangles = 0;
  mesh.flags = 0;
  return kit::KitSdkCreateCCDSkeleton(sdk, mesh);
}

// The inertia values arrive already multiplied by the mass. The record is 4 + 4 + 12 = 20 bytes,
// with no padding.
struct MassPostPayload {
  be<uint32_t> actor;
  be<float> mass;
  be<float> inertia[3];
};
static_assert(sizeof(MassPostPayload) == 20);

}  // namespace

void ActorSetCollision(uint32_t actor_ref, uint8_t enable) {
  const uint32_t actor = ActorOf(actor_ref);
  if (actor == 0) return;
  // Held until return, so the actor flag and the shape flags all change under one hold.
  kit::KitHold hold;
  const std::vector<uint32_t> shapes = kit::KitActorGetShapes(actor);
  if (enable == 0) {
    kit::KitActorRaiseActorFlag(actor, kit::KitActorFlag::kDisableCollision);
  } else {
    kit::KitActorClearActorFlag(actor, kit::KitActorFlag::kDisableCollision);
  }
  // The flag disables, so it takes the inverse of enable: 0 sets it, anything else clears it.
  for (uint32_t shape : shapes) kit::KitShapeSetFlag(shape, kit::KitShapeFlag::kDisableRaycasting, enable == 0);
}
TARN_GUEST_FUNCTION(ActorSetCollision);

void ActorSetContinuousCollision(uint32_t actor_ref, uint8_t enable) {
  const uint32_t actor = ActorOf(actor_ref);
  if (actor == 0) return;
  const std::vector<uint32_t> shapes = kit::KitActorGetShapes(actor);
  const uint32_t sdk = *g_kit_sdk;
  for (uint32_t shape : shapes) {
    // A word 2 of 0x6 asks for it (0x6 & 0x3 is 0x2), while 0x4 does not.
    const bool wanted = enable != 0 && (kit::KitShapeGetGroupsMask(shape).bits2 & kMaskWord2ContinuousBits) != 0;
    // Off the shape first: the kit keeps a skeleton that a shape still uses.
    const uint32_t skeleton = kit::KitShapeGetCCDSkeleton(shape);
    if (skeleton != 0 || enable == 0) kit::KitShapeSetCCDSkeleton(shape, 0);
    if (skeleton != 0) kit::KitSdkReleaseCCDSkeleton(sdk, skeleton);
    // A shape that already had a skeleton gets a fresh one, since the point depends on the centre
    // of mass at this moment.
    if (wanted) kit::KitShapeSetCCDSkeleton(shape, MassCentreSkeleton(sdk, actor, shape));
  }
}
TARN_GUEST_FUNCTION(ActorSetContinuousCollision);

void ActorAddShapeEntryMass(uint32_t actor_ref, uint32_t object, uint8_t entry_index) {
  if (core::GuestRecordOrNull<objects::GameObject>(object) == nullptr) return;
  const uint32_t list = ObjectShapeList(object);
  if (core::GuestRecordOrNull<ShapeList>(list) == nullptr) return;
  const ShapeEntry* entry = core::GuestRecordOrNull<ShapeEntry>(ShapeListEntry(list, entry_index));
  if (entry == nullptr) return;
  const float mass = app::HudHalfToFloat(entry->mass);
  const uint32_t actor = ActorOf(actor_ref);
  // Without an actor the base is only a filler: the posting function then drops the command.
  const float base = actor != 0 ? kit::KitActorGetMass(actor) : kPhysicsZero;
  ActorPostSetMass(actor_ref, base + mass, kPhysicsUnit, kPhysicsUnit, kPhysicsUnit);
}
TARN_GUEST_FUNCTION(ActorAddShapeEntryMass);

void ActorPairSetCollision(uint32_t system, uint32_t actor_ref_a, uint32_t actor_ref_b, uint8_t flag) {
  const uint32_t actor_a = ActorOf(actor_ref_a), actor_b = ActorOf(actor_ref_b);
  const PhysicsSystem* s = core::GuestRecordOrNull<PhysicsSystem>(system);
  if (s == nullptr || actor_a == 0 || actor_b == 0) return;
  const uint32_t scene = s->scene;
  const std::vector<uint32_t> a = kit::KitActorGetShapes(actor_a);
  const std::vector<uint32_t> b = kit::KitActorGetShapes(actor_b);
  const uint32_t flags = flag == 0 ? kit::KitContactPairFlag::kIgnorePair : 0;
  for (uint32_t shape_a : a) {
    // Two shapes against three make six calls; an actor without shapes makes none.
    for (uint32_t shape_b : b) kit::KitSceneSetShapePairFlags(scene, shape_a, shape_b, flags);
  }
}
TARN_GUEST_FUNCTION(ActorPairSetCollision);

void ActorPostSetMass(uint32_t actor_record, float mass, float a, float b, float c) {
  ActorPostSetMassOf(ActorOf(actor_record), mass, a, b, c);
}
TARN_GUEST_FUNCTION(ActorPostSetMass);

void ActorPostSetMassOf(uint32_t actor, float mass, float a, float b, float c) {
  // Both posting functions pass this gate. A mass of 10 with a = 0.5 is posted with a first
  // inertia of 5.
  if (actor == 0) return;
  PhysicsCommandPostRecord(PhysicsCommandId::kActorSetMass,
                           MassPostPayload{actor, mass, {mass * a, mass * b, mass * c}});
}

}  // namespace tarn::physics
