// The physics frame of 500 boxes falling into a pile and 16 character controllers walking:
// ControllerMovePass, PhysicsSimulateStep and PhysicsStepComplete through the kit, against
// Bullet's own stepSimulation of the same boxes and 16 kinematic capsules of the controllers' size
// in a dynamics world built directly with the kit's settings: its gravity, solver iterations,
// contact points per pair, damping, sleep thresholds and the steps it takes for a frame (checked
// at set-up: one kit step and one Bullet substep a frame on both sides). Both timed in one run, so that the
// ratio holds on whatever machine runs it.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "game/app/static_globals.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/controllers.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_step.h"
#include "game/physics/physics_system.h"
#include "game/physics/step_completion.h"
#include "orvix/physics/kit.h"
#include "orvix/physics/kit_controllers.h"
#include "orvix/physics/kit_counters.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;

constexpr const char* kBench = "physics frame bench";
constexpr int kColumns = 10;  // kColumns × kColumns × kLayers boxes
constexpr int kLayers = 5;
constexpr int kControllers = 16;
constexpr float kSpacing = 1.5f;
constexpr float kHalf = 0.5f;
constexpr float kDt = 1.0f / 30.0f;
constexpr int kFrames = 30;  // per timed run

// The kit's collision configuration: several contact points from one convex-plane or
// convex-convex test. Set before the dispatcher takes its algorithms from it.
struct MultipointConfiguration : btDefaultCollisionConfiguration {
  MultipointConfiguration() {
    setPlaneConvexMultipointIterations();
    setConvexConvexMultipointIterations();
  }
};

// The kit's solver iterations per step.
constexpr int kKitSolverIterations = 20;

struct Setup {
  test::GuestProgram program{kBench};
  uint32_t system = 0, world = 0;
  std::vector<uint32_t> controllers;
  float sleep_linear = 0, sleep_angular = 0;  // the kit's, read off its first box
  float linear_damping = 0, angular_damping = 0;

  MultipointConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld bullet{&dispatcher, &broadphase, &solver, &configuration};
  btBoxShape box{btVector3(kHalf, kHalf, kHalf)};
  btBoxShape ground{btVector3(100, 100, 1)};
  std::unique_ptr<btCapsuleShapeZ> capsule;  // the kit controllers' radius and height
  std::vector<std::unique_ptr<btDefaultMotionState>> states;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<btRigidBody*> walkers;
  std::vector<uint32_t> kit_boxes;
  int substeps = 0;  // Bullet's, counted by BulletStep

  uint32_t Vec(float x, float y, float z) {
    const uint32_t address = orvix::bench::GuestZeroed(sizeof(math::Vec3), kBench);
    math::Store(core::GuestRef<math::Vec3>(address), {x, y, z});
    return address;
  }
  btRigidBody* AddBullet(btCollisionShape* shape, float mass, const btVector3& at) {
    btVector3 inertia(0, 0, 0);
    if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    states.push_back(std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), at)));
    bodies.push_back(std::make_unique<btRigidBody>(mass, states.back().get(), shape, inertia));
    if (mass > 0) {
      bodies.back()->setSleepingThresholds(sleep_linear, sleep_angular);
      bodies.back()->setDamping(linear_damping, angular_damping);
    }
    bullet.addRigidBody(bodies.back().get());
    return bodies.back().get();
  }
  btVector3 BoxCentre(int i) const {
    return {kSpacing * float(i % kColumns), kSpacing * float((i / kColumns) % kColumns),
            2.0f + kSpacing * float(i / (kColumns * kColumns))};
  }
  btVector3 WalkerFoot(int k) const { return {-5.0f - 2.0f * float(k % 4), -5.0f - 2.0f * float(k / 4), 0}; }

  Setup() {
    bullet.setGravity(btVector3(0, 0, kPhysicsGravity));
    bullet.getSolverInfo().m_numIterations = kKitSolverIterations;
    kit::KitReset();
    app::PhysicsLockTableStaticInit();
    *g_physics_command_list = orvix::bench::GuestZeroed(sizeof(PhysicsCommandList), kBench);
    system = PhysicsSystemCreate(kActorPoolSlots, kShapePoolSlots, kElementPoolSlots);
    if (system == 0) orvix::bench::SetupFail(kBench, "no physics system");
    *g_physics_system = system;
    world = orvix::bench::GuestZeroed(sizeof(app::WorldRecord), kBench);
    const uint32_t scene = core::GuestRef<PhysicsSystem>(system).scene;
    const kit::KitGroupsMask all{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    {
      kit::KitShapeDesc shape;
      shape.type = kit::KitShapeType::kBox;
      shape.dimensions = {100, 100, 1};
      shape.group = 1;
      shape.groups_mask = all;
      kit::KitActorDesc desc;
      desc.global_pose.position = {0, 0, -1};
      desc.shapes = {shape};
      if (kit::KitSceneCreateActor(scene, desc) == 0) orvix::bench::SetupFail(kBench, "no kit ground");
    }
    for (int i = 0; i < kColumns * kColumns * kLayers; ++i) {
      const btVector3 c = BoxCentre(i);
      kit::KitShapeDesc shape;
      shape.type = kit::KitShapeType::kBox;
      shape.dimensions = {kHalf, kHalf, kHalf};
      shape.group = 2;
      shape.groups_mask = all;
      kit::KitActorDesc desc;
      desc.global_pose.position = {c.x(), c.y(), c.z()};
      desc.shapes = {shape};
      desc.body = kit::KitBodyDesc{};
      desc.body->mass = 1;
      const uint32_t actor = kit::KitSceneCreateActor(scene, desc);
      if (actor == 0) orvix::bench::SetupFail(kBench, "no kit box");
      kit_boxes.push_back(actor);
      if (i == 0) {
        sleep_linear = kit::KitActorGetSleepLinearVelocity(actor);
        sleep_angular = kit::KitActorGetSleepAngularVelocity(actor);
        linear_damping = kit::KitActorGetLinearDamping(actor);
        angular_damping = kit::KitActorGetAngularDamping(actor);
      }
      AddBullet(&box, 1, c);
    }
    AddBullet(&ground, 0, {0, 0, -1});
    for (int k = 0; k < kControllers; ++k) {
      const btVector3 foot = WalkerFoot(k);
      const uint32_t object = orvix::bench::GuestZeroed(sizeof(objects::GameObject), kBench);
      objects::GameObjectApplyTypeWord(object, objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
      core::GuestRef<objects::GameObject>(object).flags8 = objects::ObjectFlagBits::kBoundsEligible;
      const uint32_t record = ControllerRecordCreate(system, Vec(foot.x(), foot.y(), foot.z()), Vec(0.6f, 0, 1.0f),
                                                     object, 0, 0, ControllerKind::kCapsule, 0.4f, 0.7f);
      if (record == 0) orvix::bench::SetupFail(kBench, "no controller record");
      ControllerRecord& r = core::GuestRef<ControllerRecord>(record);
      const uint32_t index = r.index;
      if (ControllerTableEntry(index) == 0) {
        const math::Vec3f p = math::Load(r.reference_position);
        const math::Vec3f o = math::Load(r.offset);
        ControllerCreateCommand(system, index, Vec(p.x + o.x, p.y + o.y, p.z + o.z), Vec(0.6f, 0, 1.0f), 0,
                                ControllerKind::kCapsule, ControllerKind::kCapsule, 0.4f, 0.7f);
      }
      if (ControllerTableEntry(index) == 0) orvix::bench::SetupFail(kBench, "no kit controller");
      math::Store(r.target, {1.0f, 0.5f, 0});
      if (!capsule) {
        const uint32_t controller = ControllerTableEntry(index);
        capsule = std::make_unique<btCapsuleShapeZ>(kit::KitCapsuleControllerGetRadius(controller),
                                                    kit::KitCapsuleControllerGetHeight(controller));
      }
      btRigidBody* walker = AddBullet(capsule.get(), 0, foot + btVector3(0, 0, 0.8f));
      walker->setCollisionFlags(walker->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
      walker->setActivationState(DISABLE_DEACTIVATION);
      walkers.push_back(walker);
    }
    // Both sides take the same steps: one kit step a frame, one Bullet substep a frame.
    const uint64_t steps = kit::KitStepsTaken();
    Game();
    if (kit::KitStepsTaken() - steps != uint64_t(kFrames)) orvix::bench::SetupFail(kBench, "not one kit step a frame");
    substeps = 0;
    Bullet();
    if (substeps != kFrames) orvix::bench::SetupFail(kBench, "not one Bullet substep a frame");
  }
  void Game() {
    for (int f = 0; f < kFrames; ++f) {
      ControllerMovePass(system, kDt);
      PhysicsSimulateStep(system, kDt);
      PhysicsStepComplete(world, kDt);
    }
    benchmark::ClobberMemory();
  }
  // The steps PhysicsSimulateStep asks of the kit: a frame shorter than the threshold is one step
  // of its length, a longer one whole steps of the threshold.
  void BulletStep() {
    if (kDt < kPhysicsStepThreshold) {
      substeps += bullet.stepSimulation(kDt, 0, kDt);
    } else {
      substeps += bullet.stepSimulation(kDt, int(kPhysicsDefaultSubSteps), kPhysicsStepThreshold * kPhysicsTimeScale);
    }
  }
  void Bullet() {
    for (int f = 0; f < kFrames; ++f) {
      for (btRigidBody* w : walkers) {
        btTransform t;
        w->getMotionState()->getWorldTransform(t);
        t.setOrigin(t.getOrigin() + btVector3(1.0f, 0.5f, 0) * kDt);
        w->getMotionState()->setWorldTransform(t);
      }
      BulletStep();
    }
    benchmark::ClobberMemory();
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_PhysicsFrame(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Game();
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_PhysicsFrame);

void BM_BulletStepSimulation(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Bullet();
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_BulletStepSimulation);

// Run before the benchmarks, whose iteration counts differ: both worlds have then taken the same
// frames from the same start, and each round steps both by the same frames.
void ReportRatio() {
  Setup& s = Shared();
  const auto t = orvix::bench::TimeAlternated([&] { s.Game(); }, [&] { s.Bullet(); }, 21);
  orvix::bench::PrintAgainstFloor("30 frames of 500 boxes and 16 controllers", t.first_median, kFrames, "frame",
                                  "Bullet's stepSimulation of the same world and settings", t.second_median);
  int kit_awake = 0, bullet_awake = 0;
  for (const uint32_t box : s.kit_boxes) kit_awake += kit::KitActorIsSleeping(box) ? 0 : 1;
  for (const auto& body : s.bodies) bullet_awake += body->getInvMass() > 0 && body->isActive() ? 1 : 0;
  std::printf("boxes awake after the timed rounds: %d through the kit, %d in Bullet\n", kit_awake, bullet_awake);
  constexpr double kBulletGoal = 1.3;
  orvix::bench::ReportGoal("physics frame of 500 boxes and 16 controllers, time over Bullet's stepSimulation",
                           t.first_median / t.second_median, orvix::bench::Goal::kAtMost, kBulletGoal);
}

}  // namespace
}  // namespace tarn::physics

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tarn::physics::ReportRatio();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
