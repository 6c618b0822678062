#include "game/physics/driven_body_actors.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "game/app/hud_passes.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/physics/controllers.h"
#include "game/physics/driven_body.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_locks.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_shape_records.h"
#include "game/physics/physics_system.h"
#include "game/physics/shape_entry.h"

namespace tarn::physics {

namespace kit = orvix::physics;

namespace {

DrivenBodyRecord& Driven(uint32_t record) { return core::GuestRef<DrivenBodyRecord>(record); }

// The record's element count as a loop bound: a count past the arrays reads no further than them.
uint32_t ElementCount(const DrivenBodyRecord& r) { return std::min<uint32_t>(r.element_count, kDrivenElementCount); }

uint32_t Scene() {
  const PhysicsSystem* s = core::GuestRecordOrNull<PhysicsSystem>(*g_physics_system);
  return s != nullptr ? uint32_t(s->scene) : 0;
}

// The object's physics representation when it is a body (kind 0), else 0.
uint32_t ObjectBody(uint32_t object) {
  const objects::GameObject* o = core::GuestRecordOrNull<objects::GameObject>(object);
  if (o == nullptr || (o->type & objects::ObjectTypeBits::kPhysicsRep) == 0) return 0;
  const PhysicsBody* body = core::GuestRecordOrNull<PhysicsBody>(o->physics);
  return body != nullptr && body->kind == 0 ? uint32_t(o->physics) : 0;
}

uint32_t FirstShape(uint32_t actor) {
  if (actor == 0) return 0;
  const std::vector<uint32_t> shapes = kit::KitActorGetShapes(actor);
  return shapes.empty() ? 0 : shapes.front();
}

kit::KitVec3 Column(const kit::KitPose& pose, int j) {
  return {pose.rotation[0][j], pose.rotation[1][j], pose.rotation[2][j]};
}

// The kit's capsules run along their shape's local y axis, height apart between the cap centres.
kit::KitCapsule WorldCapsule(uint32_t shape) {
  const kit::KitPose pose = kit::KitShapeGetGlobalPose(shape);
  const kit::KitVec3 axis = Column(pose, 1);
  const float h = 0.5f * kit::KitCapsuleShapeGetHeight(shape);
  const kit::KitVec3& c = pose.position;
  kit::KitCapsule capsule;
  capsule.p0 = {c.x - h * axis.x, c.y - h * axis.y, c.z - h * axis.z};
  capsule.p1 = {c.x + h * axis.x, c.y + h * axis.y, c.z + h * axis.z};
  capsule.radius = kit::KitCapsuleShapeGetRadius(shape);
  return capsule;
}

kit::KitSphere WorldSphere(uint32_t shape) {
  kit::KitSphere sphere;
  sphere.center = kit::KitShapeGetGlobalPosition(shape);
  sphere.radius = kit::KitSphereShapeGetRadius(shape);
  return sphere;
}

bool ShapeOverlapsScene(uint32_t scene, uint32_t shape) {
  switch (kit::KitShapeGetType(shape)) {
    case kit::KitShapeType::kSphere:
      return kit::KitSceneOverlapSphereShapes(scene, WorldSphere(shape), kDrivenOverlapShapes, 0, 0, 0,
                                              kDrivenOverlapGroups, &kDrivenOverlapMask) != 0;
    case kit::KitShapeType::kCapsule:
      return kit::KitSceneOverlapCapsuleShapes(scene, WorldCapsule(shape), kDrivenOverlapShapes, 0, 0, 0,
                                               kDrivenOverlapGroups, &kDrivenOverlapMask) != 0;
    default:
      return false;
  }
}

// v becomes the nearer bound when it lies outside [low, high]; a NaN stays. True when changed.
bool ClampComponent(float& v, float low, float high) {
  if (v > high) {
    v = high;
    return true;
  }
  if (v < low) {
    v = low;
    return true;
  }
  return false;
}

float DistanceSquared(const kit::KitVec3& a, const math::Vec3f& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// ---- Actor build ----

// A description that makes the element's shape again on its own actor, centred on it; nothing for
// a shape that is neither a sphere nor a capsule (no other kind is an element).
bool ElementShapeDesc(uint32_t shape, kit::KitShapeDesc* out) {
  if (shape == 0) return false;
  const uint32_t type = kit::KitShapeGetType(shape);
  if (type != kit::KitShapeType::kSphere && type != kit::KitShapeType::kCapsule) return false;
  kit::KitShapeDesc d;
  d.type = type;
  d.flags = kit::KitShapeGetFlags(shape) & ~kit::KitShapeFlag::kVisualization;
  d.group = kit::KitShapeGetGroup(shape);
  d.material = kit::KitShapeGetMaterial(shape);
  d.groups_mask = kit::KitShapeGetGroupsMask(shape);
  if (type == kit::KitShapeType::kSphere) {
    d.radius = kit::KitSphereShapeGetRadius(shape);
  } else {
    d.radius = kit::KitCapsuleShapeGetRadius(shape);
    d.height = kit::KitCapsuleShapeGetHeight(shape);
  }
  *out = d;
  return true;
}

// The kit refuses a dynamic actor that has neither a mass nor a density, so the node's mass is
// given at creation as well as through the mass update from the shape afterwards.
kit::KitBodyDesc ElementBodyDesc(float mass) {
  kit::KitBodyDesc b;
  b.mass = mass;
  b.mass_space_inertia = {};
  b.linear_velocity = {};
  b.angular_velocity = {};
  b.linear_damping = 0;
  b.angular_damping = kDrivenActorAngularDamping;
  b.wake_up_counter = kDrivenActorWakeCounter;
  b.max_angular_velocity = kDrivenActorKitDefault;
  b.sleep_linear_velocity = kDrivenActorKitDefault;
  b.sleep_angular_velocity = kDrivenActorKitDefault;
  b.flags = kDrivenActorBodyFlags;
  b.solver_iteration_count = kDrivenActorSolverIterations;
  return b;
}

kit::KitPose PoseOf(const math::Matrix44& m) {
  float rows[16];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) rows[4 * r + c] = m.m[r][c];
  }
  return kit::KitPoseFromRows(rows);
}

// The velocity the animation gave the element: its move since the last animated step over the
// step time; zero without a positive step time.
kit::KitVec3 InitialVelocity(const DrivenBodyRecord& r, uint32_t i, const kit::KitVec3& position) {
  const float dt = r.step_time;
  if (!(dt > 0.0f)) return {};
  const float k = 1.0f / dt;
  const math::Vec3f p = math::Load(r.previous_positions[i]);
  return {(position.x - p.x) * k, (position.y - p.y) * k, (position.z - p.z) * k};
}

// The element actor's game record, so that the physics side maps the actor to its object; none
// when the pool is full.
void GiveActorRecord(uint32_t system, uint32_t actor, uint32_t object) {
  PhysicsSystem& s = core::GuestRef<PhysicsSystem>(system);
  const uint32_t record = s.actor_pool != 0 ? PoolAlloc24(s.actor_pool) : 0;
  if (record == 0) return;
  const PhysicsCommandList* list = core::GuestRecordOrNull<PhysicsCommandList>(*g_physics_command_list);
  if (list != nullptr && list->busy != 0) EnterLockArray(system);
  PhysicsActorRecord& a = core::GuestRef<PhysicsActorRecord>(record);
  a.actor = actor;
  a.owner = object;
  a.push_limit = kDrivenActorPushLimit;
  a.push_frame = 0;
  a.slot_index = kActorRecordNoIndex;
  kit::KitActorSetGroup(actor, kActorGroupDefault);
  kit::KitActorSetUserData(actor, record);
}

// The element shape's game record, carrying the animated holder's list entry; none when the pool
// is full.
void GiveShapeRecord(uint32_t system, uint32_t shape, uint32_t object, uint8_t list_entry) {
  PhysicsSystem& s = core::GuestRef<PhysicsSystem>(system);
  const uint32_t record = s.shape_pool != 0 ? PoolAlloc108(s.shape_pool) : 0;
  if (record == 0) return;
  PhysicsShapeRecord& r = core::GuestRef<PhysicsShapeRecord>(record);
  r.kit_shape = shape;
  r.actor_record = 0;
  kit::KitShapeSetFlag(shape, kit::KitShapeFlag::kVisualization, false);
  r.object = object;
  r.mesh_holder = 0;
  ShapeRecordInit(record);
  r.list_entry = list_entry;
}

// Element i's dynamic actor at its bone's pose, or 0 when it has no node, its shape is no element
// shape or the kit refuses the actor.
uint32_t BuildElementActor(uint32_t system, uint32_t record, uint32_t object, uint32_t i, const math::Matrix44& bone) {
  DrivenBodyRecord& r = Driven(record);
  const PhysicsShapeRecord* holder = core::GuestRecordOrNull<PhysicsShapeRecord>(r.shape_holders[i]);
  kit::KitShapeDesc shape;
  if (holder == nullptr || !ElementShapeDesc(holder->kit_shape, &shape)) return 0;
  const uint8_t list_entry = holder->list_entry;

  // The node places the element on its bone: without one there is nowhere to put the actor.
  const ShapeEntry* node = core::GuestRecordOrNull<ShapeEntry>(r.nodes[i]);
  if (node == nullptr) return 0;
  const float mass = app::HudHalfToFloat(node->mass);

  math::Matrix44 pose;
  ElementPoseFromBone(&pose, bone, r.nodes[i]);
  kit::KitActorDesc desc;
  desc.global_pose = PoseOf(pose);
  desc.shapes.push_back(shape);
  desc.body = ElementBodyDesc(mass);
  desc.density = 0;
  PhysicsSystem& s = core::GuestRef<PhysicsSystem>(system);
  const uint32_t actor = kit::KitSceneCreateActor(s.scene, desc);
  if (actor == 0) return 0;
  s.world_changed = 1;

  if ((r.flags & DrivenBodyFlags::kActorBodyOption) == 0) {
    kit::KitActorRaiseBodyFlag(actor, kDrivenActorOptionBodyFlag);
  } else {
    kit::KitActorClearBodyFlag(actor, kDrivenActorOptionBodyFlag);
  }
  kit::KitActorClearBodyFlag(actor, kDrivenActorClearedBodyFlags);

  const uint32_t n = FirstShape(actor);
  kit::KitActorUpdateMassFromShapes(actor, 0.0f, mass);
  kit::KitShapeSetGroupsMask(n, kDrivenElementGroupsMask);
  kit::KitShapeSetGroup(n, kDrivenElementGroup);

  kit::KitActorSetLinearVelocity(actor, InitialVelocity(r, i, desc.global_pose.position));
  GiveActorRecord(system, actor, object);
  GiveShapeRecord(system, n, object, list_entry);
  return actor;
}

// The object's character controller keeps clear of the element actors, as it did of the shapes.
void PairWithController(uint32_t scene, const PhysicsBody& body, const DrivenBodyRecord& r) {
  const ControllerRecord* c = core::GuestRecordOrNull<ControllerRecord>(body.controller);
  if (c == nullptr) return;
  const uint32_t controller = ControllerTableEntry(c->index);
  if (controller == 0) return;
  const uint32_t counterpart = kit::KitControllerGetActor(controller);
  for (uint32_t i = 0; i < ElementCount(r); ++i) {
    if (r.actors[i] == 0) continue;
    kit::KitSceneSetActorPairFlags(scene, counterpart, r.actors[i], kit::KitContactPairFlag::kIgnorePair);
  }
}

}  // namespace

uint32_t DrivenBodyOverlapMask(uint32_t record, uint32_t /*object*/) {
  const DrivenBodyRecord& r = Driven(record);
  const uint8_t state = DrivenStateCurrent(r.state);
  if (state > DrivenBodyState::kSettling) return 0;
  const uint32_t count = ElementCount(r);
  uint32_t shapes[kDrivenElementCount] = {};
  for (uint32_t i = 0; i < count; ++i) {
    if (state == DrivenBodyState::kAnimated) {
      const PhysicsShapeRecord* holder = core::GuestRecordOrNull<PhysicsShapeRecord>(r.shape_holders[i]);
      shapes[i] = holder != nullptr ? uint32_t(holder->kit_shape) : 0;
    } else {
      shapes[i] = FirstShape(r.actors[i]);
    }
  }
  const uint32_t scene = Scene();
  uint32_t mask = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (shapes[i] != 0 && ShapeOverlapsScene(scene, shapes[i])) mask |= 1u << i;
  }
  return mask;
}

void DrivenBodyClampVelocity(uint32_t record) {
  const DrivenBodyRecord& r = Driven(record);
  for (uint32_t i = 0; i < ElementCount(r); ++i) {
    const uint32_t actor = r.actors[i];
    if (actor == 0) continue;
    kit::KitVec3 v = kit::KitActorGetLinearVelocity(actor);
    bool changed = ClampComponent(v.z, kDrivenVelocityMinZ, kDrivenVelocityMaxZ);
    changed |= ClampComponent(v.x, kDrivenVelocityMinXY, kDrivenVelocityMaxXY);
    changed |= ClampComponent(v.y, kDrivenVelocityMinXY, kDrivenVelocityMaxXY);
    if (changed) kit::KitActorSetLinearVelocity(actor, v);
  }
}

void DrivenBodyApplyImpulse(uint32_t record) {
  DrivenBodyRecord& r = Driven(record);
  if ((r.flags & DrivenBodyFlags::kImpulsePending) == 0) return;
  r.flags = uint8_t(r.flags & ~DrivenBodyFlags::kImpulsePending);
  const uint32_t count = ElementCount(r);
  // An impulse that names one of the body's own elements is not for the ragdoll as a whole.
  if (r.impulse_element_id != kDrivenNone) {
    for (uint32_t i = 0; i < count; ++i) {
      if (r.nodes[i] != 0 && DrivenNodeElementId(r.nodes[i]) == r.impulse_element_id) return;
    }
  }
  const math::Vec3f point = math::Load(r.impulse_point);
  float best = kDrivenImpulseReachSquared;
  uint32_t nearest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t actor = r.actors[i];
    if (actor == 0) continue;
    const float d = DistanceSquared(kit::KitActorGetGlobalPosition(actor), point);
    if (d < best) {
      best = d;
      nearest = actor;
    }
  }
  if (nearest == 0) return;
  const math::Vec3f v = math::Load(r.impulse_vector);
  kit::KitActorAddForceAtPos(nearest, {v.x, v.y, v.z}, {point.x, point.y, point.z}, kit::KitForceMode::kImpulse);
}

void DrivenBodyBuildActors(uint32_t record, uint32_t object) {
  const uint32_t system = *g_physics_system;
  if (core::GuestRecordOrNull<PhysicsSystem>(system) == nullptr) return;
  math::Matrix44 bones[kDrivenElementCount];
  DrivenBodyBoneMatrices(record, object, bones, kDrivenElementCount);
  const uint32_t count = ElementCount(Driven(record));
  for (uint32_t i = 0; i < count; ++i) {
    // An element without a holder, or whose shape or actor the kit cannot give, stays without an
    // actor; every later routine passes over it.
    const bool held = Driven(record).shape_holders[i] != 0;
    Driven(record).actors[i] = held ? BuildElementActor(system, record, object, i, bones[i]) : 0;
  }

  // The animated shapes go with the body's own actors: the element actors stand in for them now.
  const uint32_t body = ObjectBody(object);
  if (body != 0) {
    PhysicsBody& b = core::GuestRef<PhysicsBody>(body);
    PhysicsBodyFreeVariant(body + kBodyVariantSlotsOffset, b.definition);
    b.flags = uint8_t(b.flags & ~PhysicsBodyFlags::kRebuild);
  }
  DrivenBodyRecord& r = Driven(record);
  for (uint32_t i = 0; i < kDrivenElementCount; ++i) {
    r.kit_shapes[i] = 0;
    r.shape_holders[i] = 0;
  }
  if (body != 0) PairWithController(core::GuestRef<PhysicsSystem>(system).scene, core::GuestRef<PhysicsBody>(body), r);
}

}  // namespace tarn::physics
