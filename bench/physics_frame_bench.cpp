// The physics frame of 500 boxes falling into a pile and 16 character controllers walking:
// ControllerMovePass, PhysicsSimulateStep and PhysicsStepComplete through the kit, against
// Bullet's own stepSimulation of the same boxes and 16 kinematic capsules of the controllers' size
// in a dynamics world built directly with the kit's settings: its gravity, solver iterations,
// contact points per pair, damping, sleep thresholds, angular speed cap, no gyroscopic term and
// the steps it takes for a frame (checked at set-up: one kit step and one Bullet substep a frame on
// both sides). Bullet's capsules stand, frame by frame, where the kit's controllers stood after
// their moves (which slide along the boxes), placed without a velocity of their own as the kit
// places its proxies, but meeting nothing in the step, where the kit's proxies meet the boxes they
// touch (see WalkersMeetNothing). The boxes are of the group the game's controllers push: each
// wake-up and impulse that a move gave a box through the kit, Bullet gives the same box at the
// same point of its frame. So both worlds simulate the same motions (checked before the timed
// rounds: the same box positions to a millimetre; and after them: as many boxes awake, within a
// few per cent). Both timed in one run, so that the ratio holds on whatever machine runs it.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <unordered_map>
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
constexpr uint16_t kPushedGroup = 2;  // the group whose boxes a controller's move pushes
constexpr int kFrames = 30;  // per timed run
constexpr int kRounds = 21;  // timed runs of each side
constexpr size_t kPathFrames = size_t(kFrames) * (kRounds + 8);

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
  float max_angular_velocity = -1;  // the kit's cap, read off its first box

  MultipointConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld bullet{&dispatcher, &broadphase, &solver, &configuration};
  btBoxShape box{btVector3(kHalf, kHalf, kHalf)};
  btBoxShape ground{btVector3(100, 100, 1)};
  std::unique_ptr<btCapsuleShape> capsule;  // the kit controllers' proxy capsule, along its local y
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<btRigidBody*> walkers;
  std::vector<uint32_t> proxy_shapes;  // the kit controllers' capsules
  // Where each controller's capsule stood after each kit frame: Bullet's walkers stand there in
  // the same frame of their own.
  std::vector<std::array<btTransform, kControllers>> kit_path;
  // The kit's calls that a frame's controller moves made on a box, in order: a wake-up, or an
  // impulse at the centre of mass. Frame n's are pushes[push_starts[n] .. push_starts[n + 1]).
  struct Push {
    uint32_t box = 0;  // into bodies[]
    bool wake = false;
    btVector3 impulse{0, 0, 0};
  };
  std::vector<Push> pushes;
  std::vector<size_t> push_starts{0};
  size_t bullet_frames = 0;
  std::vector<uint32_t> kit_boxes;
  std::unordered_map<uint32_t, uint32_t> box_bodies;  // a kit box's actor -> its body in bodies[]
  int substeps = 0;  // Bullet's, counted by BulletStep

  uint32_t Vec(float x, float y, float z) {
    const uint32_t address = orvix::bench::GuestZeroed(sizeof(math::Vec3), kBench);
    math::Store(core::GuestRef<math::Vec3>(address), {x, y, z});
    return address;
  }
  enum class Kind { kBody, kWalker };
  btRigidBody* AddBullet(btCollisionShape* shape, float mass, const btVector3& at, Kind kind = Kind::kBody) {
    btVector3 inertia(0, 0, 0);
    if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    // No motion state, as the kit's bodies have none: a kinematic body is placed by its transform.
    bodies.push_back(std::make_unique<btRigidBody>(mass, nullptr, shape, inertia));
    bodies.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
    bodies.back()->setInterpolationWorldTransform(bodies.back()->getWorldTransform());
    if (mass > 0) {
      bodies.back()->setSleepingThresholds(sleep_linear, sleep_angular);
      bodies.back()->setDamping(linear_damping, angular_damping);
      // No gyroscopic term: the kit gives a body with gravity no flags.
      bodies.back()->setFlags(0);
    }
    if (kind == Kind::kWalker) {
      btRigidBody& walker = *bodies.back();
      walker.setCollisionFlags(walker.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
      walker.setActivationState(DISABLE_DEACTIVATION);
    }
    bullet.addRigidBody(bodies.back().get());
    return bodies.back().get();
  }
  btVector3 BoxCentre(int i) const {
    return {kSpacing * float(i % kColumns), kSpacing * float((i / kColumns) % kColumns),
            2.0f + kSpacing * float(i / (kColumns * kColumns))};
  }
  btVector3 WalkerFoot(int k) const { return {-5.0f - 2.0f * float(k % 4), -5.0f - 2.0f * float(k / 4), 0}; }

  // The kit's proxies meet the boxes in its step (the scene's filter passes their groups mask
  // against the boxes'), but only where the moves left them touching the kit's own boxes: about
  // two contact points a frame. Bullet's pile parts from the kit's once the moves push it, so
  // walkers on the kit's path would go through boxes that stand elsewhere, with many times the
  // kit's contacts, and their impulses and wake-ups would part the piles further. Their pairs are
  // made by the broadphase, so that the pairs keep the kit's order, and dropped before the
  // narrowphase: this side leaves out the kit's proxy contacts.
  static void WalkersMeetNothing(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                                 const btDispatcherInfo& info) {
    const auto* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    const auto* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    if (a->isKinematicObject() || b->isKinematicObject()) return;
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
  }

  // The kit caps each moving body's angular speed before every substep.
  static void CapAngularSpeeds(btDynamicsWorld* world, btScalar) {
    const Setup& s = *static_cast<const Setup*>(world->getWorldUserInfo());
    if (!(s.max_angular_velocity >= 0)) return;
    for (const auto& body : s.bodies) {
      if (body->getInvMass() == 0) continue;
      const btVector3 w = body->getAngularVelocity();
      const float speed = w.length();
      if (speed > s.max_angular_velocity && speed > 0) body->setAngularVelocity(w * (s.max_angular_velocity / speed));
    }
  }

  Setup() {
    bullet.setGravity(btVector3(0, 0, kPhysicsGravity));
    bullet.setInternalTickCallback(&CapAngularSpeeds, this, true);
    dispatcher.setNearCallback(&WalkersMeetNothing);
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
    // Bullet's bodies in the kit's order (the ground, the boxes, the controllers' capsules): the
    // solver meets them in that order.
    AddBullet(&ground, 0, {0, 0, -1});
    for (int i = 0; i < kColumns * kColumns * kLayers; ++i) {
      const btVector3 c = BoxCentre(i);
      kit::KitShapeDesc shape;
      shape.type = kit::KitShapeType::kBox;
      shape.dimensions = {kHalf, kHalf, kHalf};
      shape.group = kPushedGroup;
      shape.groups_mask = all;
      kit::KitActorDesc desc;
      desc.global_pose.position = {c.x(), c.y(), c.z()};
      desc.shapes = {shape};
      desc.body = kit::KitBodyDesc{};
      desc.body->mass = 1;
      const uint32_t actor = kit::KitSceneCreateActor(scene, desc);
      if (actor == 0) orvix::bench::SetupFail(kBench, "no kit box");
      kit_boxes.push_back(actor);
      box_bodies[actor] = uint32_t(bodies.size());  // the body AddBullet adds below
      if (i == 0) {
        sleep_linear = kit::KitActorGetSleepLinearVelocity(actor);
        sleep_angular = kit::KitActorGetSleepAngularVelocity(actor);
        linear_damping = kit::KitActorGetLinearDamping(actor);
        angular_damping = kit::KitActorGetAngularDamping(actor);
        max_angular_velocity = kit::KitActorGetMaxAngularVelocity(actor);
      }
      AddBullet(&box, 1, c);
    }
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
      const uint32_t controller = ControllerTableEntry(index);
      if (!capsule) {
        capsule = std::make_unique<btCapsuleShape>(kit::KitCapsuleControllerGetRadius(controller),
                                                   kit::KitCapsuleControllerGetHeight(controller));
      }
      const std::vector<uint32_t> shapes = kit::KitActorGetShapes(kit::KitControllerGetActor(controller));
      if (shapes.size() != 1) orvix::bench::SetupFail(kBench, "a controller without its one capsule");
      proxy_shapes.push_back(shapes.front());
      walkers.push_back(AddBullet(capsule.get(), 0, {0, 0, 0}, Kind::kWalker));
    }
    kit_path.reserve(kPathFrames);
    push_starts.reserve(kPathFrames + 1);
    // Both sides take the same steps: one kit step a frame, one Bullet substep a frame. The kit
    // runs a round ahead, so that Bullet has its walkers' places whichever side a round times first.
    const uint64_t steps = kit::KitStepsTaken();
    Game();
    if (kit::KitStepsTaken() - steps != uint64_t(kFrames)) orvix::bench::SetupFail(kBench, "not one kit step a frame");
    Game();
    substeps = 0;
    Bullet();
    if (substeps != kFrames) orvix::bench::SetupFail(kBench, "not one Bullet substep a frame");
  }
  // Each capsule as it stands after the kit's frame, up to kPathFrames frames (the benchmarks'
  // own runs go on past them).
  void RecordPath() {
    if (kit_path.size() == kPathFrames) return;
    std::array<btTransform, kControllers>& frame = kit_path.emplace_back();
    for (int k = 0; k < kControllers; ++k) {
      const kit::KitPose p = kit::KitShapeGetGlobalPose(proxy_shapes[size_t(k)]);
      frame[size_t(k)].setBasis(btMatrix3x3(p.rotation[0][0], p.rotation[0][1], p.rotation[0][2], p.rotation[1][0],
                                            p.rotation[1][1], p.rotation[1][2], p.rotation[2][0], p.rotation[2][1],
                                            p.rotation[2][2]));
      frame[size_t(k)].setOrigin(btVector3(p.position.x, p.position.y, p.position.z));
    }
  }
  // The pushes that the kit received from one frame's moves, as recorded calls.
  void RecordPushes() {
    if (push_starts.size() > kPathFrames) return;
    for (const kit::KitCall& call : kit::KitCalls()) {
      const std::string_view name = call.call;
      if (name != "ActorWakeUp" && name != "ActorAddForce") continue;
      const auto box = box_bodies.find(call.object);
      if (box == box_bodies.end()) orvix::bench::SetupFail(kBench, "a controller pushed what is not a box");
      Push& push = pushes.emplace_back();
      push.box = box->second;
      push.wake = name == "ActorWakeUp";
      if (!push.wake) {
        // Force, point (none: the centre of mass), mode.
        if (call.args.size() != 7 || call.args[6] != double(kit::KitForceMode::kImpulse)) {
          orvix::bench::SetupFail(kBench, "a controller's push that is not an impulse");
        }
        push.impulse = btVector3(btScalar(call.args[0]), btScalar(call.args[1]), btScalar(call.args[2]));
      }
    }
    push_starts.push_back(pushes.size());
  }
  void Game() {
    for (int f = 0; f < kFrames; ++f) {
      // Only the moves' calls are recorded: the rest of the frame pays nothing for the record.
      kit::KitCallsClear();
      kit::KitCallsRecord(true);
      ControllerMovePass(system, kDt);
      kit::KitCallsRecord(false);
      RecordPushes();
      PhysicsSimulateStep(system, kDt);
      PhysicsStepComplete(world, kDt);
      RecordPath();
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
  // What the kit's wake-up and impulse do to a body.
  static void ApplyPush(btRigidBody& body, const Push& push) {
    if (push.wake) {
      body.forceActivationState(ACTIVE_TAG);
      body.setDeactivationTime(0);
    } else {
      body.activate(true);
      body.applyImpulse(push.impulse, btVector3(0, 0, 0));
    }
  }
  void Bullet() {
    for (int f = 0; f < kFrames; ++f) {
      // Placed, as the kit places its proxies: no velocity of their own into their contacts; then
      // the boxes pushed as the moves pushed the kit's, before the step. Past the recorded frames
      // the walkers stand still and push nothing.
      if (bullet_frames < kit_path.size()) {
        for (int k = 0; k < kControllers; ++k) {
          btRigidBody* w = walkers[size_t(k)];
          w->setWorldTransform(kit_path[bullet_frames][size_t(k)]);
          w->setInterpolationWorldTransform(kit_path[bullet_frames][size_t(k)]);
          bullet.updateSingleAabb(w);
        }
      }
      if (bullet_frames + 1 < push_starts.size()) {
        for (size_t i = push_starts[bullet_frames]; i < push_starts[bullet_frames + 1]; ++i) {
          ApplyPush(*bodies[pushes[i].box], pushes[i]);
        }
      }
      ++bullet_frames;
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

// How far apart the two worlds hold the same box, at most, in metres.
double LargestBoxApart(const Setup& s) {
  double largest = 0;
  for (const uint32_t box : s.kit_boxes) {
    const kit::KitVec3 p = kit::KitActorGetGlobalPosition(box);
    const btVector3 q = s.bodies[s.box_bodies.at(box)]->getWorldTransform().getOrigin();
    largest = std::max(largest, double((btVector3(p.x, p.y, p.z) - q).length()));
  }
  return largest;
}

// Run before the benchmarks, whose iteration counts differ: each round steps both worlds by the
// same frames, Bullet's the ones the kit took a round before (with the walkers' recorded places).
void ReportRatio() {
  Setup& s = Shared();
  // Untimed: Bullet catches up with the kit's round ahead, so that both stand at the same frame;
  // the boxes have fallen the same way, to a millimetre, before the walkers first reach them.
  s.Bullet();
  orvix::bench::RequireAgreement(kBench, "box positions before the timed rounds, in metres", LargestBoxApart(s), 1e-3);
  s.Game();  // the kit a round ahead again
  const auto t = orvix::bench::TimeAlternated([&] { s.Game(); }, [&] { s.Bullet(); }, kRounds);
  s.Bullet();  // both at the same frame again
  orvix::bench::PrintAgainstFloor("30 frames of 500 boxes and 16 controllers", t.first_median, kFrames, "frame",
                                  "Bullet's stepSimulation of the same world and settings", t.second_median);
  int kit_awake = 0, bullet_awake = 0;
  for (const uint32_t box : s.kit_boxes) kit_awake += kit::KitActorIsSleeping(box) ? 0 : 1;
  for (const auto& body : s.bodies) bullet_awake += body->getInvMass() > 0 && body->isActive() ? 1 : 0;
  std::printf("boxes awake after the timed rounds: %d through the kit, %d in Bullet; %zu wake-ups and impulses in"
              " %zu frames\n",
              kit_awake, bullet_awake, s.pushes.size(), s.push_starts.size() - 1);
  // Worlds that drifted apart do different work, and their ratio would compare nothing. By now the
  // pushes have parted the two piles box by box, rounding by rounding, but as many boxes stay awake.
  const double awake_apart =
      std::abs(kit_awake - bullet_awake) / std::max(1.0, double(std::max(kit_awake, bullet_awake)));
  std::fflush(stdout);
  orvix::bench::RequireAgreement(kBench, "boxes awake after the timed rounds, apart over the larger count", awake_apart,
                                 0.05);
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
