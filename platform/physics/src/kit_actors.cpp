// Actors: one Bullet rigid body each, whose compound holds the actor's shapes. The body stands at
// the actor's mass frame; the compound's children stand at their shapes' local poses seen from it.
// A lone shape that stands at the mass frame is the body's collision shape itself, with no compound.
#include <algorithm>
#include <cmath>
#include <utility>

#include "kit_internal.h"
#include "kit_log.h"

namespace orvix::physics {

namespace {


float ShapeVolume(const KitShapeDesc& d) {
  constexpr float kPi = 3.14159265358979f;
  switch (d.type) {
    case KitShapeType::kSphere:
      return 4.0f / 3.0f * kPi * d.radius * d.radius * d.radius;
    case KitShapeType::kBox:
      return 8.0f * d.dimensions.x * d.dimensions.y * d.dimensions.z;
    case KitShapeType::kCapsule:
      return kPi * d.radius * d.radius * d.height + 4.0f / 3.0f * kPi * d.radius * d.radius * d.radius;
    default:
      return 0.0f;
  }
}

// A shape's mass: its own when given, else its density times its volume times the actor's density.
float ShapeMass(const KitShapeObject& s, float density) {
  if (s.desc.mass > 0) return s.desc.mass;
  if (s.type == KitShapeType::kConvex) {
    btVector3 lo, hi;
    s.shape->getAabb(btTransform::getIdentity(), lo, hi);
    const btVector3 e = hi - lo;
    return density * s.desc.density * e.x() * e.y() * e.z();
  }
  return density * s.desc.density * ShapeVolume(s.desc);
}

// The broadphase's bounds of an actor in the world (a new one is not there until it enters). An
// actor whose shapes wait to be arranged gets its bounds with them (KitApplyPendingBodies).
void UpdateBounds(KitActorObject& a) {
  KitSceneObject* scene = a.scene_object;
  if (a.shapes_pending || scene == nullptr || a.body->getBroadphaseHandle() == nullptr) return;
  scene->world->updateSingleAabb(a.body.get());
}

bool Moves(const KitActorObject& a) { return a.dynamic && !(a.body_flags & KitBodyFlag::kKinematic); }

void SetActorPose(KitActorObject& a, const btTransform& pose) {
  const btTransform body = pose * a.mass_frame.frame();
  a.body->setWorldTransform(body);
  a.body->setInterpolationWorldTransform(body);
  UpdateBounds(a);
  if (a.dynamic) a.body->activate(true);
}

// The actor of a call that changes a dynamic actor's motion; null (logged) for a static one.
KitActorObject* FindDynamic(uint32_t actor, const char* call) {
  KitActorObject* a = FindActor(actor, call);
  if (a != nullptr && !a->dynamic) {
    ORVIX_LOG_WARN(KitLog(), "{}: actor {:#010x} is static; nothing done", call, actor);
    return nullptr;
  }
  return a;
}

// Bullet's body flags and mass for the actor's body flags: kinematic bodies carry no mass in the
// solver (contacts must not push them), bodies without gravity get none.
void ApplyBodyFlags(KitActorObject& a) {
  if (!a.dynamic) return;
  const bool kinematic = (a.body_flags & KitBodyFlag::kKinematic) != 0;
  int flags = a.body->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
  if (kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
  a.body->setCollisionFlags(flags);
  if (kinematic) {
    a.body->setMassProps(0, btVector3(0, 0, 0));
    a.body->setLinearVelocity(btVector3(0, 0, 0));
    a.body->setAngularVelocity(btVector3(0, 0, 0));
    a.body->setActivationState(DISABLE_DEACTIVATION);
  } else {
    a.body->setMassProps(a.mass, a.inertia);
    if (a.body->getActivationState() == DISABLE_DEACTIVATION) a.body->forceActivationState(ACTIVE_TAG);
    a.body->activate(true);
  }
  a.body->updateInertiaTensor();
  const KitSceneObject* scene = a.scene_object;
  const bool gravity = !(a.body_flags & KitBodyFlag::kDisableGravity);
  a.body->setFlags(gravity ? 0 : BT_DISABLE_WORLD_GRAVITY);
  a.body->setGravity(gravity && scene != nullptr ? ToBt(scene->desc.gravity) : btVector3(0, 0, 0));
  btVector3 linear(1, 1, 1), angular(1, 1, 1);
  for (int k = 0; k < 3; ++k) {
    if (a.body_flags & (KitBodyFlag::kFrozenPosX << k)) linear[k] = 0;
    if (a.body_flags & (KitBodyFlag::kFrozenRotX << k)) angular[k] = 0;
  }
  a.body->setLinearFactor(linear);
  a.body->setAngularFactor(angular);
}

std::vector<KitActorObject*>& PendingBodies() {
  static std::vector<KitActorObject*> pending;
  return pending;
}

// The actor in the list of those KitApplyPendingBodies takes, once whatever waits.
void ListPending(KitActorObject& a) {
  if (a.settings_pending || a.shapes_pending || a.entry_pending) return;
  PendingBodies().push_back(&a);
  KitBodiesPendingFlag() = true;
}

// ApplyBodyFlags at the next call that could see its result. Applies in a row differ from their
// last one alone only in that a kinematic one stops the body: that is kept for the one apply.
void ApplyBodyFlagsLater(KitActorObject& a) {
  if (!a.dynamic) return;
  if (a.body_flags & KitBodyFlag::kKinematic) a.kinematic_pending = true;
  ListPending(a);
  a.settings_pending = true;
}

void ApplySleepThresholds(KitActorObject& a) {
  if (!a.dynamic) return;
  const KitSceneObject* scene = a.scene_object;
  const auto* sdk = scene != nullptr ? KitObjectGet<KitSdkObject>(scene->sdk, KitObjectKind::kSdk, nullptr) : nullptr;
  const float linear = a.sleep_linear >= 0 ? a.sleep_linear
                       : sdk != nullptr
                           ? std::sqrt(std::max(0.0f, sdk->parameters[KitParameter::kSleepLinearVelocitySquared]))
                           : 0.15f;
  const float angular = a.sleep_angular >= 0 ? a.sleep_angular
                        : sdk != nullptr
                            ? std::sqrt(std::max(0.0f, sdk->parameters[KitParameter::kSleepAngularVelocitySquared]))
                            : 0.14f;
  a.body->setSleepingThresholds(linear, angular);
}

// A new body into its world, at the bounds of its shapes where it stands (a step widens every
// body's bounds by the contact threshold before it pairs them, and a query tests the shapes
// themselves). Its pending settings are applied after: the world files it as static or moving by
// the flags and mass it was made with, as it would have at its making.
void EnterWorld(KitActorObject& a) {
  KitSceneObject* scene = a.scene_object;
  if (scene == nullptr) return;
  scene->world->addRigidBody(a.body.get());
  a.entered_at_step = scene->steps;
}

}  // namespace

void KitApplyPendingBodies() {
  std::vector<KitActorObject*>& pending = PendingBodies();
  KitBodiesPendingFlag() = false;
  for (KitActorObject* a : pending) {
    const bool entering = std::exchange(a->entry_pending, false);
    const bool shapes = std::exchange(a->shapes_pending, false);
    if (shapes) PlaceChildren(*a);
    if (entering) {
      EnterWorld(*a);
    } else if (shapes) {
      UpdateBounds(*a);
    }
    if (shapes) RefreshActorPairs(*a);
    if (!std::exchange(a->settings_pending, false)) continue;
    if (std::exchange(a->kinematic_pending, false) && !(a->body_flags & KitBodyFlag::kKinematic)) {
      a->body->setLinearVelocity(btVector3(0, 0, 0));
      a->body->setAngularVelocity(btVector3(0, 0, 0));
    }
    ApplyBodyFlags(*a);
  }
  pending.clear();
}

void ForgetPendingBodies() {
  PendingBodies().clear();
  KitBodiesPendingFlag() = false;
}

KitActorObject* FindActor(uint32_t actor, const char* call) {
  return KitObjectGet<KitActorObject>(actor, KitObjectKind::kActor, call);
}
KitActorObject* PeekActor(uint32_t actor) { return FindActor(actor, nullptr); }

btRigidBody* KitActorBody(uint32_t actor) {
  KitActorObject* a = PeekActor(actor);
  return a != nullptr ? a->body.get() : nullptr;
}

uint32_t KitActorOfCollisionObject(const btCollisionObject* object) {
  const KitActorObject* actor = ActorOfBody(object);
  return actor != nullptr ? actor->handle : 0;
}

void RefreshActorPairs(KitActorObject& actor) {
  ++KitPairFilterGeneration();
  KitSceneObject* scene = actor.scene_object;
  if (scene == nullptr || actor.body->getBroadphaseHandle() == nullptr) return;
  // Pairs cache contacts only from a step on: an actor's pairs made since have none to drop (and
  // the walk over every pair of the scene is what costs).
  if (actor.entered_at_step == scene->steps) return;
  scene->world->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(actor.body->getBroadphaseHandle(),
                                                                                scene->world->getDispatcher());
}

namespace {
// Within float rounding of the identity: a lone shape's pose seen from the mass frame that the
// shape's own position made.
bool NearIdentity(const btTransform& t) {
  constexpr float kTolerance = 1e-5f;
  const btMatrix3x3& b = t.getBasis();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (std::fabs(b[r][c] - (r == c ? 1.0f : 0.0f)) > kTolerance) return false;
    }
  }
  return t.getOrigin().length2() <= kTolerance * kTolerance;
}

// The shape of a shapeless actor: one empty compound for all of them, whose bounds are the point
// at the body's position, as an actor's own empty compound's were.
btCollisionShape* EmptyBodyShape() {
  static btCompoundShape* const empty = new btCompoundShape(false, 0);
  return empty;
}

// A shape's pose seen from its actor's mass frame: where the compound holds it.
btTransform ChildTransform(const KitActorObject& actor, const KitShapeObject& shape) {
  return actor.mass_frame.inverse() * ToBt(shape.desc.local_pose);
}

// The actor's lone shape when it stands at the mass frame (within float rounding), else null.
const KitShapeObject* LoneShapeAtMassFrame(const KitActorObject& actor) {
  if (actor.shapes.size() != 1) return nullptr;
  const KitShapeObject* s = PeekShape(actor.shapes.front());
  return s != nullptr && NearIdentity(ChildTransform(actor, *s)) ? s : nullptr;
}

}  // namespace

// The body collides through its lone shape when that stands at the mass frame, and then has no
// compound at all (Bullet meets the shape without walking a compound's children in every pair of
// every step, and the actor makes no compound and its tree); any other set of shapes is held by
// a compound whose children stand at their shapes' poses seen from the mass frame, made when the
// set first needs one. The callers drop the actor's pairs, whose algorithms were made for the
// shape before.
void PlaceChildren(KitActorObject& actor) {
  ++KitPairFilterGeneration();
  const KitShapeObject* lone = LoneShapeAtMassFrame(actor);
  btCollisionShape* shape = lone != nullptr ? lone->shape.get() : EmptyBodyShape();
  if (lone == nullptr && !actor.shapes.empty()) {
    if (!actor.compound) {
      actor.compound = std::make_unique<btCompoundShape>(true, int(actor.shapes.size()));
      for (const uint32_t handle : actor.shapes) {
        if (const KitShapeObject* s = PeekShape(handle)) {
          actor.compound->addChildShape(ChildTransform(actor, *s), s->shape.get());
        }
      }
    } else {
      for (int i = 0; i < actor.compound->getNumChildShapes(); ++i) {
        const uint32_t handle = KitShapeOfCollisionShape(actor.compound->getChildShape(i));
        if (const KitShapeObject* s = PeekShape(handle)) {
          actor.compound->updateChildTransform(i, ChildTransform(actor, *s), false);
        }
      }
      actor.compound->recalculateLocalAabb();
    }
    shape = actor.compound.get();
  }
  if (actor.body->getCollisionShape() != shape) actor.body->setCollisionShape(shape);
  if (shape != actor.compound.get()) actor.compound.reset();
}

namespace {

// The inertia a compound of the actor's shapes gives for mass: that of the box of its local
// bounds. A lone shape at the mass frame, which has no compound, is weighed by the same rule, so
// that an actor weighs the same whichever shape it collides through.
btVector3 BoundsBoxInertia(const KitActorObject& actor, float mass) {
  btVector3 inertia(0, 0, 0);
  if (actor.compound) {
    actor.compound->calculateLocalInertia(mass, inertia);
    return inertia;
  }
  const KitShapeObject* lone = actor.shapes.size() == 1 ? PeekShape(actor.shapes.front()) : nullptr;
  if (lone == nullptr) return inertia;
  // As the compound: its local bounds are the child's at the child's pose, its own margin is none,
  // and the box is read back through the bounds at the identity.
  btVector3 low, high;
  lone->shape->getAabb(ChildTransform(actor, *lone), low, high);
  const btVector3 centre = btScalar(0.5) * (high + low);
  const btVector3 half = btScalar(0.5) * (high - low);
  const btVector3 box = ((centre + half) - (centre - half)) * btScalar(0.5);
  const btScalar lx = btScalar(2.) * box.x(), ly = btScalar(2.) * box.y(), lz = btScalar(2.) * box.z();
  inertia.setValue(mass / btScalar(12.0) * (ly * ly + lz * lz), mass / btScalar(12.0) * (lx * lx + lz * lz),
                   mass / btScalar(12.0) * (lx * lx + ly * ly));
  return inertia;
}
}  // namespace

void RebuildCompound(KitActorObject& actor) {
  // Not in the world (being made or released): nothing sees the shapes but the actor's own calls.
  // One made that waits to enter arranges them once, as it enters.
  if (actor.body->getBroadphaseHandle() == nullptr && !actor.entry_pending) {
    PlaceChildren(actor);
    return;
  }
  ListPending(actor);
  actor.shapes_pending = true;
}

// The body stands at its mass frame: the compound's children and the joints' frames stand in it.
// The caller puts the actor back at its pose, which updates its bounds.
void SetMassFrame(KitActorObject& a, const btTransform& frame) {
  const bool moved = !(frame == a.mass_frame.frame());
  a.mass_frame.Set(frame);
  PlaceChildren(a);
  RefreshActorPairs(a);
  if (moved) ActorMassFrameChanged(a);
}

// Mass, mass frame and inertia from the shapes at density (scaled to total when total > 0); the
// caller applies them to the body.
bool MassFromShapes(KitActorObject& a, float density, float total) {
  float mass = 0;
  btVector3 centre(0, 0, 0);
  for (const uint32_t handle : a.shapes) {
    const KitShapeObject* s = PeekShape(handle);
    if (s == nullptr) continue;
    const float m = ShapeMass(*s, density > 0 ? density : 1.0f);
    mass += m;
    centre += ToBt(s->desc.local_pose.position) * m;
  }
  if (mass > 0) centre /= mass;
  if (total > 0) {
    if (mass <= 0) {
      // No volume to weigh: the mass sits at the actor's origin.
      centre.setZero();
    }
    mass = total;
  } else if (!(density > 0) || !(mass > 0)) {
    return false;
  }
  const btTransform old_pose = ActorPose(a);
  a.mass = mass;
  SetMassFrame(a, btTransform(btMatrix3x3::getIdentity(), centre));
  a.inertia = BoundsBoxInertia(a, mass);
  if (a.inertia.isZero()) a.inertia = btVector3(mass, mass, mass) * 0.4f;
  SetActorPose(a, old_pose);
  return true;
}

void ReleaseActor(KitSceneObject& scene, uint32_t actor) {
  KitActorObject* a = PeekActor(actor);
  if (a == nullptr) return;
  // What joins the actor goes with it.
  for (const uint32_t joint : std::exchange(a->joints, {})) ReleaseJointObject(scene, joint);
  // From the back: a release takes its effector out of the list and moves only those after it.
  for (size_t i = scene.effectors.size(); i-- > 0;) {
    const uint32_t effector = scene.effectors[i];
    const auto* e = KitObjectGet<KitEffectorObject>(effector, KitObjectKind::kEffector, nullptr);
    if (e != nullptr && (e->desc.body[0] == actor || e->desc.body[1] == actor)) ReleaseEffectorObject(scene, effector);
  }
  // The game reaches a collision skeleton only through the shape that holds it: one that only this
  // actor's shapes held would be left with no way to release it.
  std::vector<uint32_t> skeletons;
  for (const uint32_t shape : a->shapes) {
    if (const KitShapeObject* k = PeekShape(shape); k != nullptr && k->desc.ccd_skeleton != 0) {
      skeletons.push_back(k->desc.ccd_skeleton);
    }
  }
  scene.world->removeRigidBody(a->body.get());
  while (!a->shapes.empty()) RemoveShape(*a, a->shapes.back());
  for (const uint32_t skeleton : skeletons) {
    // Two shapes holding one skeleton name it twice: the first pass takes it.
    const auto* k = KitObjectGet<KitCcdSkeletonObject>(skeleton, KitObjectKind::kCcdSkeleton, nullptr);
    if (k != nullptr && k->references == 0) KitObjectRemove(skeleton);
  }
  std::erase_if(scene.touching, [&](const auto& p) { return p.first == actor || p.second == actor; });
  std::erase_if(scene.actor_pair_flags,
                [&](const auto& e) { return e.first.first == actor || e.first.second == actor; });
  std::erase(scene.actors, actor);
  KitObjectRemove(actor);
}

// ---------------------------------------------------------------------------------------------

uint32_t KitSceneCreateActor(uint32_t scene, const KitActorDesc& desc) {
  // A new actor sees nothing of the others' pending body settings.
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("SceneCreateActor", scene,
                {desc.body ? 1.0 : 0.0, desc.density, double(desc.flags), double(desc.group),
                 double(desc.shapes.size()), desc.body ? double(desc.body->flags) : 0.0,
                 desc.body ? desc.body->mass : 0.0, double(desc.user_data), double(desc.name)});
  // Then each shape of the description, in order.
  for (const KitShapeDesc& shape : desc.shapes) RecordShapeDesc("SceneCreateActorShape", scene, shape);
  KitSceneObject* s = FindScene(scene, "SceneCreateActor");
  if (s == nullptr) return 0;
  if (!Finite(desc.global_pose)) {
    ORVIX_LOG_WARN(KitLog(), "SceneCreateActor: pose not finite: refused");
    return 0;
  }
  auto actor = std::make_unique<KitActorObject>();
  KitActorObject& a = *actor;
  a.scene = scene;
  a.scene_object = s;
  a.dynamic = desc.body.has_value();
  a.actor_flags = desc.flags;
  a.group = desc.group;
  // The shapes choose the body's collision shape as they come (PlaceChildren).
  btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, EmptyBodyShape());
  a.body = std::make_unique<btRigidBody>(info);
  a.body->setUserPointer(&a);
  a.body->setUserIndex2(kKitBulletTag);
  a.body->setCollisionFlags(a.body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
  // Every shape must be one the kit can make before the actor exists.
  std::vector<std::unique_ptr<btCollisionShape>> built;
  built.reserve(desc.shapes.size());
  for (const KitShapeDesc& shape : desc.shapes) {
    built.push_back(BuildShape(shape, a.dynamic));
    if (!built.back()) {
      ORVIX_LOG_WARN(KitLog(), "SceneCreateActor: a shape of type {} is not valid: refused", shape.type);
      return 0;
    }
  }
  KitActorObject* raw = actor.get();
  const uint32_t handle = KitObjectAdd(KitObjectKind::kActor, std::move(actor));
  if (handle == 0) return 0;
  KitObjectSetUserData(handle, desc.user_data);
  for (size_t i = 0; i < desc.shapes.size(); ++i) AddShape(*raw, desc.shapes[i], std::move(built[i]));
  raw->body->setWorldTransform(ToBt(desc.global_pose));
  if (raw->dynamic) {
    const KitBodyDesc& body = *desc.body;
    raw->body_flags = body.flags;
    raw->linear_damping = body.linear_damping;
    raw->angular_damping = body.angular_damping;
    if (body.max_angular_velocity >= 0) raw->max_angular_velocity = body.max_angular_velocity;
    raw->sleep_linear = body.sleep_linear_velocity;
    raw->sleep_angular = body.sleep_angular_velocity;
    bool weighed;
    if (body.mass > 0) {
      weighed = MassFromShapes(*raw, 0, body.mass);
      raw->mass_frame.Set(ToBt(body.mass_local_pose));
      RebuildCompound(*raw);
    } else {
      weighed = MassFromShapes(*raw, desc.density, 0);
    }
    if (!weighed) {
      ORVIX_LOG_WARN(KitLog(), "SceneCreateActor: a dynamic actor without mass: refused");
      while (!raw->shapes.empty()) RemoveShape(*raw, raw->shapes.back());
      KitObjectRemove(handle);
      return 0;
    }
    if (!(body.mass_space_inertia == KitVec3{})) raw->inertia = ToBt(body.mass_space_inertia);
    raw->body->setWorldTransform(ToBt(desc.global_pose) * raw->mass_frame.frame());
    raw->body->setDamping(raw->linear_damping, raw->angular_damping);
    ApplySleepThresholds(*raw);
  }
  raw->body->setInterpolationWorldTransform(raw->body->getWorldTransform());
  // Once, with the mass, its frame and the inertia all known, and before the world files the body
  // as static or moving by its mass: at its entry, before any setting made after this applies.
  if (raw->dynamic) ApplyBodyFlags(*raw);
  ListPending(*raw);
  raw->entry_pending = true;
  s->actors.push_back(handle);
  if (raw->dynamic) {
    raw->body->setLinearVelocity(ToBt(desc.body->linear_velocity));
    raw->body->setAngularVelocity(ToBt(desc.body->angular_velocity));
  }
  return handle;
}

void KitSceneReleaseActor(uint32_t scene, uint32_t actor) {
  KitLock lock;
  KitRecordCall("SceneReleaseActor", scene, {double(actor)});
  KitSceneObject* s = FindScene(scene, "SceneReleaseActor");
  KitActorObject* a = FindActor(actor, "SceneReleaseActor");
  if (s == nullptr || a == nullptr) return;
  if (a->scene != scene) {
    ORVIX_LOG_WARN(KitLog(), "SceneReleaseActor: actor {:#010x} is not in scene {:#010x}", actor, scene);
    return;
  }
  ReleaseActor(*s, actor);
}

uint32_t KitSceneGetNbActors(uint32_t scene) {
  KitLock lock;
  const KitSceneObject* s = FindScene(scene, "SceneGetNbActors");
  return s != nullptr ? uint32_t(s->actors.size()) : 0;
}

uint32_t KitActorGetUserData(uint32_t actor) {
  KitLock lock(KitLock::kKeepPending);  // a word of the record that no body apply reads
  return FindActor(actor, "ActorGetUserData") != nullptr ? KitObjectUserData(actor) : 0;
}

void KitActorSetUserData(uint32_t actor, uint32_t user_data) {
  KitLock lock(KitLock::kKeepPending);
  if (FindActor(actor, "ActorSetUserData") != nullptr) KitObjectSetUserData(actor, user_data);
}

bool KitActorIsDynamic(uint32_t actor) {
  KitLock lock(KitLock::kKeepPending);  // fixed at the actor's making
  const KitActorObject* a = FindActor(actor, "ActorIsDynamic");
  return a != nullptr && a->dynamic;
}

void KitActorRaiseBodyFlag(uint32_t actor, uint32_t flag) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("ActorRaiseBodyFlag", actor, {double(flag)});
  if (KitActorObject* a = FindDynamic(actor, "ActorRaiseBodyFlag")) {
    a->body_flags |= flag;
    ApplyBodyFlagsLater(*a);
  }
}

void KitActorClearBodyFlag(uint32_t actor, uint32_t flag) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("ActorClearBodyFlag", actor, {double(flag)});
  if (KitActorObject* a = FindDynamic(actor, "ActorClearBodyFlag")) {
    a->body_flags &= ~flag;
    ApplyBodyFlagsLater(*a);
  }
}

bool KitActorReadBodyFlag(uint32_t actor, uint32_t flag) {
  KitLock lock;
  const KitActorObject* a = FindActor(actor, "ActorReadBodyFlag");
  return a != nullptr && (a->body_flags & flag) != 0;
}

void KitActorRaiseActorFlag(uint32_t actor, uint32_t flag) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("ActorRaiseActorFlag", actor, {double(flag)});
  if (KitActorObject* a = FindActor(actor, "ActorRaiseActorFlag")) {
    const uint32_t old = a->actor_flags;
    a->actor_flags |= flag;
    if (a->actor_flags != old) RefreshActorPairs(*a);
  }
}

void KitActorClearActorFlag(uint32_t actor, uint32_t flag) {
  // Waking before or after a pending apply leaves the body alike.
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("ActorClearActorFlag", actor, {double(flag)});
  if (KitActorObject* a = FindActor(actor, "ActorClearActorFlag")) {
    const uint32_t old = a->actor_flags;
    a->actor_flags &= ~flag;
    if (a->actor_flags == old) return;
    RefreshActorPairs(*a);
    if (a->dynamic) a->body->activate(true);
  }
}

bool KitActorReadActorFlag(uint32_t actor, uint32_t flag) {
  KitLock lock;
  const KitActorObject* a = FindActor(actor, "ActorReadActorFlag");
  return a != nullptr && (a->actor_flags & flag) != 0;
}

void KitActorSetGroup(uint32_t actor, uint16_t group) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("ActorSetGroup", actor, {double(group)});
  if (KitActorObject* a = FindActor(actor, "ActorSetGroup")) {
    if (a->group == group) return;
    a->group = group;
    RefreshActorPairs(*a);
  }
}

uint16_t KitActorGetGroup(uint32_t actor) {
  KitLock lock;
  const KitActorObject* a = FindActor(actor, "ActorGetGroup");
  return a != nullptr ? a->group : 0;
}

void KitActorSetGlobalPose(uint32_t actor, const KitPose& pose) {
  // A body apply leaves the pose alone, and wakes the body as the pose does.
  KitLock lock(KitLock::kKeepPending);
  KitActorObject* a = FindActor(actor, "ActorSetGlobalPose");
  if (a == nullptr || RefuseNonFinite(Finite(pose), "ActorSetGlobalPose", actor)) return;
  SetActorPose(*a, ToBt(pose));
}

void KitActorSetGlobalPosition(uint32_t actor, KitVec3 position) {
  KitLock lock;
  KitActorObject* a = FindActor(actor, "ActorSetGlobalPosition");
  if (a == nullptr || RefuseNonFinite(Finite(position), "ActorSetGlobalPosition", actor)) return;
  btTransform pose = ActorPose(*a);
  pose.setOrigin(ToBt(position));
  SetActorPose(*a, pose);
}

void KitActorSetGlobalOrientation(uint32_t actor, const KitMat33& orientation) {
  KitLock lock;
  KitActorObject* a = FindActor(actor, "ActorSetGlobalOrientation");
  if (a == nullptr || RefuseNonFinite(Finite(orientation), "ActorSetGlobalOrientation", actor)) return;
  btTransform pose = ActorPose(*a);
  pose.setBasis(ToBt(orientation));
  SetActorPose(*a, pose);
}

void KitActorSetGlobalOrientationQuat(uint32_t actor, const KitQuat& q) {
  KitLock lock;
  KitActorObject* a = FindActor(actor, "ActorSetGlobalOrientationQuat");
  const btQuaternion r(q.x, q.y, q.z, q.w);
  if (a == nullptr || !(r.length2() > 0) || !std::isfinite(r.length2())) return;
  btTransform pose = ActorPose(*a);
  pose.setRotation(r.normalized());
  SetActorPose(*a, pose);
}

namespace {
// A read of the actor's pose or of one part of it; a part is worked out as the whole pose works it
// out (ActorPose), without the other part. A body apply never moves the body, so the read leaves
// the applies pending: a body build reads its actors' poses between their setters.
template <typename T, typename F>
T ReadPose(uint32_t actor, F part) {
  KitLock lock(KitLock::kKeepPending);
  const KitActorObject* a = FindActor(actor, "ActorGetGlobalPose");
  return a != nullptr ? part(*a) : T{};
}
}  // namespace

KitPose KitActorGetGlobalPose(uint32_t actor) {
  return ReadPose<KitPose>(actor, [](const KitActorObject& a) { return FromBt(ActorPose(a)); });
}

KitVec3 KitActorGetGlobalPosition(uint32_t actor) {
  return ReadPose<KitVec3>(actor, [](const KitActorObject& a) {
    return FromBt(a.body->getWorldTransform()(a.mass_frame.inverse().getOrigin()));
  });
}

KitMat33 KitActorGetGlobalOrientation(uint32_t actor) {
  return ReadPose<KitMat33>(actor, [](const KitActorObject& a) {
    return FromBt(a.body->getWorldTransform().getBasis() * a.mass_frame.inverse().getBasis());
  });
}

KitQuat KitActorGetGlobalOrientationQuat(uint32_t actor) {
  btQuaternion q;
  ToBt(KitActorGetGlobalPose(actor)).getBasis().getRotation(q);
  return {q.x(), q.y(), q.z(), q.w()};
}

void KitActorSetLinearVelocity(uint32_t actor, KitVec3 v) {
  KitLock lock;
  KitActorObject* a = FindDynamic(actor, "ActorSetLinearVelocity");
  if (a == nullptr || RefuseNonFinite(Finite(v), "ActorSetLinearVelocity", actor) || !Moves(*a)) return;
  a->body->setLinearVelocity(ToBt(v));
  a->body->activate(true);
}

void KitActorSetAngularVelocity(uint32_t actor, KitVec3 v) {
  KitLock lock;
  KitActorObject* a = FindDynamic(actor, "ActorSetAngularVelocity");
  if (a == nullptr || RefuseNonFinite(Finite(v), "ActorSetAngularVelocity", actor) || !Moves(*a)) return;
  a->body->setAngularVelocity(ToBt(v));
  a->body->activate(true);
}

KitVec3 KitActorGetLinearVelocity(uint32_t actor) {
  KitLock lock;
  const KitActorObject* a = FindActor(actor, "ActorGetLinearVelocity");
  return a != nullptr && a->dynamic ? FromBt(a->body->getLinearVelocity()) : KitVec3{};
}

KitVec3 KitActorGetAngularVelocity(uint32_t actor) {
  KitLock lock;
  const KitActorObject* a = FindActor(actor, "ActorGetAngularVelocity");
  return a != nullptr && a->dynamic ? FromBt(a->body->getAngularVelocity()) : KitVec3{};
}

KitVec3 KitActorGetPointVelocity(uint32_t actor, KitVec3 point) {
  KitLock lock;
  const KitActorObject* a = FindActor(actor, "ActorGetPointVelocity");
  if (a == nullptr || !a->dynamic) return {};
  return FromBt(a->body->getVelocityInLocalPoint(ToBt(point) - a->body->getCenterOfMassPosition()));
}

void KitActorSetMaxAngularVelocity(uint32_t actor, float value) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("ActorSetMaxAngularVelocity", actor, {value});
  if (KitActorObject* a = FindDynamic(actor, "ActorSetMaxAngularVelocity")) a->max_angular_velocity = value;
}

float KitActorGetMaxAngularVelocity(uint32_t actor) {
  KitLock lock;
  const KitActorObject* a = FindActor(actor, "ActorGetMaxAngularVelocity");
  return a != nullptr ? a->max_angular_velocity : 0.0f;
}

void KitActorSetMass(uint32_t actor, float mass) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("ActorSetMass", actor, {mass});
  KitActorObject* a = FindDynamic(actor, "ActorSetMass");
  if (a == nullptr || RefuseNonFinite(std::isfinite(mass), "ActorSetMass", actor) || !(mass > 0)) return;
  a->mass = mass;
  ApplyBodyFlagsLater(*a);
}

float KitActorGetMass(uint32_t actor) {
  // The kit's own mass, which the setters change at once; an apply only gives it to Bullet.
  KitLock lock(KitLock::kKeepPending);
  const KitActorObject* a = FindActor(actor, "ActorGetMass");
  return a != nullptr && a->dynamic ? a->mass : 0.0f;
}

float KitActorComputeKineticEnergy(uint32_t actor) {
  KitLock lock;
  KitRecordCall("ActorComputeKineticEnergy", actor, {});
  const KitActorObject* a = FindActor(actor, "ActorComputeKineticEnergy");
  if (a == nullptr || !a->dynamic) return 0.0f;
  const btRigidBody& body = *a->body;
  const btVector3 v = body.getLinearVelocity();
  // The body's frame is its mass frame: the inertia there is diagonal. An axis with no inverse
  // inertia does not turn and adds nothing.
  const btVector3 w = body.getWorldTransform().getBasis().transpose() * body.getAngularVelocity();
  const btVector3 inverse = body.getInvInertiaDiagLocal();
  double rotation = 0;
  for (int k = 0; k < 3; ++k) {
    if (inverse[k] > 0) rotation += double(w[k]) * w[k] / inverse[k];
  }
  const double mass = body.getInvMass() > 0 ? 1.0 / body.getInvMass() : 0.0;
  return float(0.5 * mass * v.length2() + 0.5 * rotation);
}

void KitActorSetMassSpaceInertiaTensor(uint32_t actor, KitVec3 inertia) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("ActorSetMassSpaceInertiaTensor", actor, {inertia.x, inertia.y, inertia.z});
  KitActorObject* a = FindDynamic(actor, "ActorSetMassSpaceInertiaTensor");
  if (a == nullptr || RefuseNonFinite(Finite(inertia), "ActorSetMassSpaceInertiaTensor", actor)) return;
  if (inertia.x < 0 || inertia.y < 0 || inertia.z < 0) return;
  a->inertia = ToBt(inertia);
  ApplyBodyFlagsLater(*a);
}

KitVec3 KitActorGetMassSpaceInertiaTensor(uint32_t actor) {
  KitLock lock;
  const KitActorObject* a = FindActor(actor, "ActorGetMassSpaceInertiaTensor");
  return a != nullptr && a->dynamic ? FromBt(a->inertia) : KitVec3{};
}

bool KitActorUpdateMassFromShapes(uint32_t actor, float density, float total_mass) {
  // The weighing reads the shapes and the pose, which no apply changes.
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("ActorUpdateMassFromShapes", actor, {density, total_mass});
  KitActorObject* a = FindDynamic(actor, "ActorUpdateMassFromShapes");
  if (a == nullptr || !std::isfinite(density) || !std::isfinite(total_mass)) return false;
  if (!MassFromShapes(*a, density, total_mass)) return false;
  ApplyBodyFlagsLater(*a);
  return true;
}

void KitActorSetCMassOffsetLocalPosition(uint32_t actor, KitVec3 position) {
  KitLock lock;
  KitRecordCall("ActorSetCMassOffsetLocalPosition", actor, {position.x, position.y, position.z});
  KitActorObject* a = FindDynamic(actor, "ActorSetCMassOffsetLocalPosition");
  if (a == nullptr || RefuseNonFinite(Finite(position), "ActorSetCMassOffsetLocalPosition", actor)) return;
  const btTransform pose = ActorPose(*a);
  SetMassFrame(*a, btTransform(a->mass_frame.frame().getBasis(), ToBt(position)));
  SetActorPose(*a, pose);
}

void KitActorSetCMassOffsetGlobalPosition(uint32_t actor, KitVec3 position) {
  KitLock lock;
  KitRecordCall("ActorSetCMassOffsetGlobalPosition", actor, {position.x, position.y, position.z});
  KitActorObject* a = FindDynamic(actor, "ActorSetCMassOffsetGlobalPosition");
  if (a == nullptr || RefuseNonFinite(Finite(position), "ActorSetCMassOffsetGlobalPosition", actor)) return;
  const btTransform pose = ActorPose(*a);
  SetMassFrame(*a, btTransform(a->mass_frame.frame().getBasis(), pose.inverse() * ToBt(position)));
  SetActorPose(*a, pose);
}

KitVec3 KitActorGetCMassLocalPosition(uint32_t actor) {
  KitLock lock;
  const KitActorObject* a = FindActor(actor, "ActorGetCMassLocalPosition");
  return a != nullptr ? FromBt(a->mass_frame.frame().getOrigin()) : KitVec3{};
}

KitVec3 KitActorGetCMassGlobalPosition(uint32_t actor) {
  KitLock lock;
  const KitActorObject* a = FindActor(actor, "ActorGetCMassGlobalPosition");
  return a != nullptr ? FromBt(a->body->getWorldTransform().getOrigin()) : KitVec3{};
}

namespace {

enum class Frame { kWorld, kLocal };

// A force or torque of one of the kit's modes; only actors that move take it.
void AddForce(uint32_t actor, const char* call, KitVec3 force, std::optional<std::pair<KitVec3, Frame>> at, Frame frame,
              uint32_t mode, bool torque) {
  KitLock lock;
  KitRecordCall(call, actor,
                {force.x, force.y, force.z, at ? at->first.x : 0.0, at ? at->first.y : 0.0, at ? at->first.z : 0.0,
                 double(mode)});
  KitActorObject* a = FindActor(actor, call);
  if (a == nullptr || !Moves(*a) || RefuseNonFinite(Finite(force) && (!at || Finite(at->first)), call, actor)) return;
  const btTransform pose = ActorPose(*a);
  btVector3 f = ToBt(force);
  if (frame == Frame::kLocal) f = pose.getBasis() * f;
  btVector3 offset(0, 0, 0);  // from the centre of mass
  if (at) {
    const btVector3 point = at->second == Frame::kLocal ? pose * ToBt(at->first) : ToBt(at->first);
    offset = point - a->body->getCenterOfMassPosition();
  }
  btRigidBody& b = *a->body;
  b.activate(true);
  if (torque) {
    switch (mode) {
      case KitForceMode::kForce:
        b.applyTorque(f);
        break;
      case KitForceMode::kImpulse:
      case KitForceMode::kSmoothImpulse:
        b.applyTorqueImpulse(f);
        break;
      case KitForceMode::kVelocityChange:
      case KitForceMode::kSmoothVelocityChange:
        b.setAngularVelocity(b.getAngularVelocity() + f * b.getAngularFactor());
        break;
      case KitForceMode::kAcceleration:
        b.applyTorque(b.getInvInertiaTensorWorld().inverse() * f);
        break;
      default:
        ORVIX_LOG_WARN(KitLog(), "{}: no force mode {}", call, mode);
    }
    return;
  }
  switch (mode) {
    case KitForceMode::kForce:
      b.applyForce(f, offset);
      break;
    case KitForceMode::kImpulse:
    case KitForceMode::kSmoothImpulse:
      b.applyImpulse(f, offset);
      break;
    case KitForceMode::kVelocityChange:
    case KitForceMode::kSmoothVelocityChange:
      b.applyImpulse(f * a->mass, offset);
      break;
    case KitForceMode::kAcceleration:
      b.applyForce(f * a->mass, offset);
      break;
    default:
      ORVIX_LOG_WARN(KitLog(), "{}: no force mode {}", call, mode);
  }
}

}  // namespace

void KitActorAddForce(uint32_t actor, KitVec3 force, uint32_t mode) {
  AddForce(actor, "ActorAddForce", force, std::nullopt, Frame::kWorld, mode, false);
}
void KitActorAddLocalForce(uint32_t actor, KitVec3 force, uint32_t mode) {
  AddForce(actor, "ActorAddLocalForce", force, std::nullopt, Frame::kLocal, mode, false);
}
void KitActorAddForceAtPos(uint32_t actor, KitVec3 force, KitVec3 point, uint32_t mode) {
  AddForce(actor, "ActorAddForceAtPos", force, std::pair{point, Frame::kWorld}, Frame::kWorld, mode, false);
}
void KitActorAddForceAtLocalPos(uint32_t actor, KitVec3 force, KitVec3 point, uint32_t mode) {
  AddForce(actor, "ActorAddForceAtLocalPos", force, std::pair{point, Frame::kLocal}, Frame::kWorld, mode, false);
}
void KitActorAddLocalForceAtPos(uint32_t actor, KitVec3 force, KitVec3 point, uint32_t mode) {
  AddForce(actor, "ActorAddLocalForceAtPos", force, std::pair{point, Frame::kWorld}, Frame::kLocal, mode, false);
}
void KitActorAddLocalForceAtLocalPos(uint32_t actor, KitVec3 force, KitVec3 point, uint32_t mode) {
  AddForce(actor, "ActorAddLocalForceAtLocalPos", force, std::pair{point, Frame::kLocal}, Frame::kLocal, mode, false);
}
void KitActorAddTorque(uint32_t actor, KitVec3 torque, uint32_t mode) {
  AddForce(actor, "ActorAddTorque", torque, std::nullopt, Frame::kWorld, mode, true);
}
void KitActorAddLocalTorque(uint32_t actor, KitVec3 torque, uint32_t mode) {
  AddForce(actor, "ActorAddLocalTorque", torque, std::nullopt, Frame::kLocal, mode, true);
}

void KitActorSetLinearDamping(uint32_t actor, float damping) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("ActorSetLinearDamping", actor, {damping});
  KitActorObject* a = FindDynamic(actor, "ActorSetLinearDamping");
  if (a == nullptr || !(damping >= 0) || !std::isfinite(damping)) return;
  a->linear_damping = damping;
  a->body->setDamping(a->linear_damping, a->angular_damping);
}

void KitActorSetAngularDamping(uint32_t actor, float damping) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("ActorSetAngularDamping", actor, {damping});
  KitActorObject* a = FindDynamic(actor, "ActorSetAngularDamping");
  if (a == nullptr || !(damping >= 0) || !std::isfinite(damping)) return;
  a->angular_damping = damping;
  a->body->setDamping(a->linear_damping, a->angular_damping);
}

float KitActorGetLinearDamping(uint32_t actor) {
  KitLock lock;
  const KitActorObject* a = FindActor(actor, "ActorGetLinearDamping");
  return a != nullptr ? a->linear_damping : 0.0f;
}

float KitActorGetAngularDamping(uint32_t actor) {
  KitLock lock;
  const KitActorObject* a = FindActor(actor, "ActorGetAngularDamping");
  return a != nullptr ? a->angular_damping : 0.0f;
}

void KitActorWakeUp(uint32_t actor, float wake_counter) {
  KitLock lock;
  KitRecordCall("ActorWakeUp", actor, {wake_counter});
  KitActorObject* a = FindDynamic(actor, "ActorWakeUp");
  if (a == nullptr || (a->body_flags & KitBodyFlag::kKinematic)) return;
  a->body->forceActivationState(ACTIVE_TAG);
  a->body->setDeactivationTime(0);
}

void KitActorPutToSleep(uint32_t actor) {
  KitLock lock;
  KitRecordCall("ActorPutToSleep", actor, {});
  KitActorObject* a = FindDynamic(actor, "ActorPutToSleep");
  if (a == nullptr || (a->body_flags & KitBodyFlag::kKinematic)) return;
  a->body->setLinearVelocity(btVector3(0, 0, 0));
  a->body->setAngularVelocity(btVector3(0, 0, 0));
  a->body->forceActivationState(ISLAND_SLEEPING);
}

bool KitActorIsSleeping(uint32_t actor) {
  KitLock lock;
  const KitActorObject* a = FindActor(actor, "ActorIsSleeping");
  return a != nullptr && a->dynamic && a->body->getActivationState() == ISLAND_SLEEPING;
}

void KitActorSetSleepLinearVelocity(uint32_t actor, float threshold) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("ActorSetSleepLinearVelocity", actor, {threshold});
  if (KitActorObject* a = FindDynamic(actor, "ActorSetSleepLinearVelocity"); a != nullptr && std::isfinite(threshold)) {
    a->sleep_linear = threshold;
    ApplySleepThresholds(*a);
  }
}

void KitActorSetSleepAngularVelocity(uint32_t actor, float threshold) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("ActorSetSleepAngularVelocity", actor, {threshold});
  if (KitActorObject* a = FindDynamic(actor, "ActorSetSleepAngularVelocity");
      a != nullptr && std::isfinite(threshold)) {
    a->sleep_angular = threshold;
    ApplySleepThresholds(*a);
  }
}

float KitActorGetSleepLinearVelocity(uint32_t actor) {
  KitLock lock;
  const KitActorObject* a = FindActor(actor, "ActorGetSleepLinearVelocity");
  return a != nullptr && a->dynamic ? a->body->getLinearSleepingThreshold() : 0.0f;
}

float KitActorGetSleepAngularVelocity(uint32_t actor) {
  KitLock lock;
  const KitActorObject* a = FindActor(actor, "ActorGetSleepAngularVelocity");
  return a != nullptr && a->dynamic ? a->body->getAngularSleepingThreshold() : 0.0f;
}

// The step's own work on actors: the kit caps angular speed.
void CapAngularVelocities(KitSceneObject& scene) {
  for (const uint32_t actor : scene.actors) {
    KitActorObject* a = PeekActor(actor);
    if (a == nullptr || !Moves(*a) || !(a->max_angular_velocity >= 0)) continue;
    const btVector3 w = a->body->getAngularVelocity();
    const float speed = w.length();
    if (speed > a->max_angular_velocity && speed > 0)
      a->body->setAngularVelocity(w * (a->max_angular_velocity / speed));
  }
}

}  // namespace orvix::physics
