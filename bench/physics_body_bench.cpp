// A body of fifteen actors, each with a sphere of the object's shape list, chained by fourteen
// joints of every entry kind in turn: built from its definition's variant and released, against
// making and freeing the same Bullet bodies and constraints directly. The body's cost is the pools,
// the guest records and entries, the posted commands (run at once) and the kit's objects and its
// joint settings over Bullet's; both timed in one run, so that the ratio holds on whatever machine
// runs it.
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "game/app/world_controller.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/physics/body_definitions.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_actor_records.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_rep.h"
#include "game/physics/physics_system.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "game/physics/variant_accessors.h"
#include "orvix/physics/kit.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace tarn::physics {
namespace {

using core::GuestRef;

constexpr const char* kBench = "physics body bench";
constexpr uint8_t kActors = 15;
constexpr uint8_t kJoints = kActors - 1;
constexpr float kSpacing = 2.0f;
constexpr float kRadius = 0.5f;
constexpr float kMass = 1.0f;
// Every entry kind in turn; the distance joint is the kit's own impulses and has no constraint.
constexpr uint8_t kEntryKinds[] = {
    JointDescriptorKind::kSpherical,   JointDescriptorKind::kRevolute, JointDescriptorKind::kCylindrical,
    JointDescriptorKind::kPrismatic,   JointDescriptorKind::kPointOnLine, JointDescriptorKind::kDistance,
    JointDescriptorKind::kFixed,
};

struct Setup {
  test::GuestProgram program{kBench};
  uint32_t object = 0;
  uint32_t definition = 0;
  uint32_t body = 0;

  // The direct side's world, made as the kit makes a scene's.
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};

  uint32_t Zeroed(uint32_t size, const char* what) { return orvix::bench::GuestZeroed(program, size, what); }

  Setup() {
    orvix::physics::KitReset();
    const uint32_t clock = Zeroed(sizeof(core::GameClock), "the game clock");
    GuestRef<core::GameClock>(clock).frame_delta = 1.0f / 30.0f;
    *core::g_game_clock = clock;
    *app::kWorldController = Zeroed(sizeof(app::WorldController), "the world controller");
    // Not recording: every posted command runs at once, inside the timed build and release.
    *g_physics_command_list = Zeroed(sizeof(PhysicsCommandList), "the command list");
    const uint32_t system = PhysicsSystemCreate(kActorPoolSlots, kShapePoolSlots, kElementPoolSlots);
    if (system == 0) program.Fail("no physics system");
    *g_physics_system = system;
    MakeObject();
    MakeDefinition();
    const uint32_t description = Zeroed(sizeof(PhysicsBody), "the body's description");
    GuestRef<PhysicsBody>(description).definition = definition;
    body = PhysicsRepCreate(description);
    if (body == 0) program.Fail("no body");
    world.setGravity(btVector3(0, 0, -9.81f));
    Body();
    if (GetVariantSlotA0(body) != kActors || GetVariantSlotCountB(body) != kActors ||
        GetVariantSlotC(body, kJoints - 1) == 0 ||
        orvix::physics::KitLiveObjectCount(orvix::physics::KitObjectKind::kJoint) != kJoints) {
      program.Fail("the body is not built whole");
    }
    // The direct side's bodies stand as the kit's end: each actor's lone sphere at its mass frame.
    for (uint8_t i = 0; i < kActors; ++i) {
      namespace kit = orvix::physics;
      const uint32_t actor = GuestRef<PhysicsActorRecord>(GetVariantSlotA(body, i)).actor;
      const auto at_centre = [&](kit::KitVec3 p) {
        return std::fabs(p.x - kSpacing * float(i)) < 1e-4f && std::fabs(p.y) < 1e-4f && std::fabs(p.z) < 1e-4f;
      };
      const std::vector<uint32_t> shapes = kit::KitActorGetShapes(actor);
      if (!at_centre(kit::KitActorGetCMassGlobalPosition(actor)) || shapes.size() != 1 ||
          !at_centre(kit::KitShapeGetGlobalPose(shapes.front()).position)) {
        program.Fail("the kit's bodies stand elsewhere than the direct side's");
      }
      // And weigh what the direct side's weigh, to the bit.
      const btVector3 inertia = DirectInertia(btSphereShape(kRadius));
      const kit::KitVec3 kit_inertia = kit::KitActorGetMassSpaceInertiaTensor(actor);
      if (kit::KitActorGetMass(actor) != kMass || kit_inertia.x != inertia.x() || kit_inertia.y != inertia.y() ||
          kit_inertia.z != inertia.z()) {
        program.Fail("the kit's bodies weigh other than the direct side's");
      }
    }
    Release();
  }

  // A placed object with a full matrix whose shape list holds a sphere per actor along x.
  void MakeObject() {
    using Bits = objects::ObjectTypeBits;
    object = Zeroed(sizeof(objects::GameObject), "the object");
    objects::GameObjectApplyTypeWord(object, Bits::kPlaced | Bits::kFullTransform);
    objects::GameObject& o = GuestRef<objects::GameObject>(object);
    if (o.transform == 0) program.Fail("no transform for the object");
    if (o.ext == 0) o.ext = Zeroed(sizeof(objects::ObjectExtension), "the object's extension");
    o.type = o.type | Bits::kPhysicsSide;
    const uint32_t list = Zeroed(sizeof(ShapeList), "the shape list");
    const uint32_t entries = Zeroed(4 * kActors, "the shape list's entries");
    for (uint32_t i = 0; i < kActors; ++i) {
      const uint32_t entry = Zeroed(sizeof(ShapeEntry), "a shape entry");
      ShapeEntry& e = GuestRef<ShapeEntry>(entry);
      e.kind = ShapeEntryKind::kSphere;
      for (auto& id : e.ids) id = kShapeEntryNoId;
      const float sphere[4] = {kSpacing * float(i), 0, 0, kRadius};
      for (int k = 0; k < 4; ++k) e.geometry[k] = std::bit_cast<uint32_t>(sphere[k]);
      GuestRef<be<uint32_t>>(entries + 4 * i) = entry;
    }
    GuestRef<ShapeList>(list).entry_count = kActors;
    GuestRef<ShapeList>(list).entries = entries;
    GuestRef<objects::ObjectExtension>(o.ext).physics_side = list;
  }

  // One variant: actor i takes its mass from shape entry i and carries shape i; joint k ties
  // actors k and k + 1.
  void MakeDefinition() {
    definition = Entry20ArrayCreate(1);
    if (definition == 0) program.Fail("no definition");
    const uint32_t variant = GuestRef<BodyDefinition>(definition).variants;
    VariantRecordInit(variant, kActors, kActors, kJoints);
    const BodyVariant& v = GuestRef<BodyVariant>(variant);
    if (v.actor_count != kActors || v.shape_count != kActors || v.joint_count != kJoints) {
      program.Fail("no room for the variant's entries");
    }
    for (uint8_t i = 0; i < kActors; ++i) {
      GuestRef<ActorDescriptor>(v.actor_entries + uint32_t(sizeof(ActorDescriptor)) * i).mass_entry = i;
      ShapeDescriptorEntry& s = GuestRef<ShapeDescriptorEntry>(v.shape_entries + uint32_t(sizeof(ShapeDescriptorEntry)) * i);
      s.actor = i;
      s.argument = i;
    }
    for (uint8_t k = 0; k < kJoints; ++k) {
      JointDescriptor& j = GuestRef<JointDescriptor>(v.joint_entries + uint32_t(sizeof(JointDescriptor)) * k);
      j.kind = kEntryKinds[k % std::size(kEntryKinds)];
      j.first_actor = k;
      j.second_actor = uint8_t(k + 1);
      math::Store(j.anchor, {kSpacing * float(k) + kSpacing / 2, 0, 0});
    }
  }

  // The direct side's inertia of a sphere body: that of the box of its bounds, as the kit weighs it.
  static btVector3 DirectInertia(const btSphereShape& sphere) {
    btVector3 low, high;
    sphere.getAabb(btTransform::getIdentity(), low, high);
    const btVector3 l = high - low;
    return kMass / 12.0f *
           btVector3(l.y() * l.y() + l.z() * l.z(), l.x() * l.x() + l.z() * l.z(), l.x() * l.x() + l.y() * l.y());
  }

  void Body() { PhysicsBodyBuildVariant(body + kBodyVariantSlotsOffset, definition, 0, object); }
  void Release() { PhysicsBodyRelease(body); }

  void BodyBuiltAndReleased() {
    Body();
    Release();
    benchmark::ClobberMemory();
  }

  // What the kit ends with, made directly: per actor its sphere on a body of its mass that
  // collides through the sphere itself (a lone shape at the mass frame has no compound) and is
  // weighed as the kit weighs it, by the box of the sphere's bounds; per joint Bullet's six-axis
  // spring constraint with the axes of its kind.
  void DirectBuiltAndReleased() {
    struct Actor {
      std::unique_ptr<btSphereShape> sphere;
      std::unique_ptr<btRigidBody> body;
    };
    Actor actors[kActors];
    std::unique_ptr<btGeneric6DofSpring2Constraint> joints[kJoints];
    for (uint32_t i = 0; i < kActors; ++i) {
      Actor& a = actors[i];
      a.sphere = std::make_unique<btSphereShape>(kRadius);
      const btVector3 centre(kSpacing * float(i), 0, 0);
      btRigidBody::btRigidBodyConstructionInfo info(kMass, nullptr, a.sphere.get(), DirectInertia(*a.sphere));
      a.body = std::make_unique<btRigidBody>(info);
      a.body->setWorldTransform(btTransform(btMatrix3x3::getIdentity(), centre));
      a.body->setDamping(0, 0.05f);
      a.body->setSleepingThresholds(0.15f, 0.15f);
      world.addRigidBody(a.body.get());
    }
    for (uint32_t k = 0; k < kJoints; ++k) {
      const uint8_t kind = kEntryKinds[k % std::size(kEntryKinds)];
      if (kind == JointDescriptorKind::kDistance) continue;
      const btTransform fa(btMatrix3x3::getIdentity(), btVector3(kSpacing / 2, 0, 0));
      const btTransform fb(btMatrix3x3::getIdentity(), btVector3(-kSpacing / 2, 0, 0));
      auto c = std::make_unique<btGeneric6DofSpring2Constraint>(*actors[k].body, *actors[k + 1].body, fa, fb);
      btVector3 linear_low(0, 0, 0), linear_high(0, 0, 0), angular_low(0, 0, 0), angular_high(0, 0, 0);
      auto free_linear = [&](int axis) { linear_low[axis] = 1, linear_high[axis] = 0; };
      auto free_angular = [&](int axis) { angular_low[axis] = 1, angular_high[axis] = 0; };
      switch (kind) {
        case JointDescriptorKind::kSpherical:
          free_angular(0), free_angular(1), free_angular(2);
          break;
        case JointDescriptorKind::kRevolute:
          free_angular(0);
          break;
        case JointDescriptorKind::kCylindrical:
          free_linear(0), free_angular(0);
          break;
        case JointDescriptorKind::kPointOnLine:
          free_linear(0), free_angular(0), free_angular(1), free_angular(2);
          break;
        default:  // prismatic, and the fixed kind, a prismatic joint held at no travel
          free_linear(0);
      }
      for (int axis = 0; axis < 6; ++axis) c->setParam(BT_CONSTRAINT_STOP_ERP, 0.9f, axis);
      c->setLinearLowerLimit(linear_low);
      c->setLinearUpperLimit(linear_high);
      c->setAngularLowerLimit(angular_low);
      c->setAngularUpperLimit(angular_high);
      world.addConstraint(c.get(), true);
      joints[k] = std::move(c);
    }
    for (auto& c : joints) {
      if (c) world.removeConstraint(c.get());
    }
    for (Actor& a : actors) world.removeRigidBody(a.body.get());
    benchmark::ClobberMemory();
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_BodyBuiltAndReleased(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.BodyBuiltAndReleased();
  state.SetItemsProcessed(int64_t(state.iterations()) * kActors);
}
BENCHMARK(BM_BodyBuiltAndReleased);

void BM_DirectBullet(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.DirectBuiltAndReleased();
  state.SetItemsProcessed(int64_t(state.iterations()) * kActors);
}
BENCHMARK(BM_DirectBullet);

void ReportRatio() {
  Setup& s = Shared();
  const auto t = orvix::bench::TimeAlternated([&] { s.BodyBuiltAndReleased(); }, [&] { s.DirectBuiltAndReleased(); }, 201);
  orvix::bench::PrintAgainstFloor("15-actor, 14-joint body built and released", t.first_median, kActors, "actor",
                                  "the same Bullet bodies and constraints made directly", t.second_median);
  // Bullet's bodies and constraints are the floor; the records, entries, commands and the kit's
  // bookkeeping on top of them should stay within three times it.
  constexpr double kDirectGoal = 3.0;
  orvix::bench::ReportGoal("15-actor, 14-joint body built and released, time over direct Bullet",
                           t.first_median / t.second_median, orvix::bench::Goal::kAtMost, kDirectGoal);
}

}  // namespace
}  // namespace tarn::physics

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::physics::ReportRatio); }
