// The physics frame of 500 tilted boxes tumbling into a pile and 16 character controllers walking
// away from it: ControllerMovePass, PhysicsSimulateStep and PhysicsStepComplete through the kit,
// against Bullet's own stepSimulation of the same boxes and its own sweeps of 16 capsules of the
// controllers' size, in a dynamics world built directly with the kit's settings: its gravity,
// solver iterations, contact points per pair, damping, sleep thresholds, angular speed cap, no
// gyroscopic term and the steps it takes for a frame (checked at set-up: one kit step and one
// Bullet substep a frame on both sides).
//
// Each side moves its walkers over its own world: every frame's moves (the game's displacements,
// read off the kit's ControllerMove calls) are swept on Bullet's side by convexSweepTest, up by
// the step offset, sideways with slides and down again as the kit sweeps them, and its capsules
// stand where their own sweeps left them. The walkers keep off the pile, so no box is pushed (a
// push fails the bench) and the pile is the same in both worlds, box for box and contact for
// contact, settling and sleeping alike. That is checked: the touching pairs after every frame, the
// same count on both sides; the walkers after every frame, and every box after each of the first
// 60 and the last 30 frames, where the other side's stand, to a tenth of a millimetre. Both timed
// in one run, so that the ratio holds on whatever machine runs it.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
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
constexpr int kBoxes = kColumns * kColumns * kLayers;
constexpr int kControllers = 16;
constexpr float kSpacing = 1.5f;
constexpr float kHalf = 0.5f;
constexpr float kDt = 1.0f / 30.0f;
constexpr uint16_t kPushedGroup = 2;  // the group whose boxes a controller's move pushes
constexpr int kFrames = 30;  // per timed run
constexpr int kRounds = 21;  // timed runs of each side
constexpr size_t kPathFrames = size_t(kFrames) * (kRounds + 8);
// How far apart the two sides may hold a box or a walker, in metres: a pile that parts is
// millimetres apart within a few frames of its first difference.
constexpr double kPlaceTolerance = 1e-4;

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

// The touching pairs of the world that steps now: Bullet calls these when a pair's contact
// manifold gains its first point and when it loses its last (or goes with its pair).
int* g_touching = nullptr;
void TouchStarted(btPersistentManifold* const&) {
  if (g_touching != nullptr) ++*g_touching;
}
void TouchEnded(btPersistentManifold* const&) {
  if (g_touching != nullptr) --*g_touching;
}

// The moves' rule on Bullet's side, as the kit sweeps a controller: sideways sweeps of a move
// (each touch turns the rest along what it touched), and the facing a touch needs to stop it.
constexpr int kSlideSweeps = 4;
constexpr float kFacingCosine = 1.0e-4f;

// The closest touch of a sweep that faces its motion, anything but the walker itself.
struct FacingSweep : btCollisionWorld::ConvexResultCallback {
  const btCollisionObject* self = nullptr;
  btVector3 direction{0, 0, 0};
  float length = 0;
  bool hit = false;
  float distance = 0;  // along the sweep
  btVector3 normal{0, 0, 0};
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return proxy->m_clientObject != self && ConvexResultCallback::needsCollision(proxy);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normal_in_world) override {
    btVector3 n = normal_in_world ? r.m_hitNormalLocal
                                  : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    if (n.length2() == 0) return m_closestHitFraction;
    n.normalize();
    if (n.dot(direction) > -kFacingCosine || r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    hit = true;
    distance = float(r.m_hitFraction) * length;
    normal = n;
    return r.m_hitFraction;
  }
};

struct Setup {
  test::GuestProgram program{kBench};
  uint32_t system = 0, world = 0;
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
  std::unique_ptr<btCapsuleShapeZ> capsule;  // the controllers' volume, as the kit sweeps it
  std::vector<std::unique_ptr<btRigidBody>> bodies;

  // The controllers' settings, which Bullet's walkers sweep by.
  float skin = 0, step_offset = 0, walkable = 0;
  std::vector<uint32_t> kit_controllers;
  std::unordered_map<uint32_t, int> walker_of;  // a kit controller -> its walker
  std::vector<btRigidBody*> walkers;
  std::array<btVector3, kControllers> walker_at;  // Bullet's walkers' centres

  // Each frame's moves of the kit's controllers, in order: frame n's are
  // moves[move_starts[n] .. move_starts[n + 1]).
  struct Move {
    int walker = 0;
    btVector3 displacement{0, 0, 0};
    float min_distance = 0;
  };
  std::vector<Move> moves;
  std::vector<size_t> move_starts{0};

  // What each side did at each frame, up to kPathFrames frames (the benchmarks' own runs go on
  // past them): the touching pairs after the frame and where the walkers stood.
  struct Frames {
    size_t run = 0;  // frames run so far
    int touching = 0;
    std::vector<int> touching_at;
    std::vector<std::array<btVector3, kControllers>> walkers_at;
    // Every box's place at the frames run while `boxes_kept` is set.
    bool boxes_kept = false;
    std::map<size_t, std::vector<btVector3>> boxes_at;
  };
  Frames kit_frames, bullet_frames;
  std::vector<uint32_t> kit_boxes;
  int substeps = 0;  // Bullet's, counted by BulletStep

  uint32_t Vec(float x, float y, float z) {
    const uint32_t address = orvix::bench::GuestZeroed(sizeof(math::Vec3), kBench);
    math::Store(core::GuestRef<math::Vec3>(address), {x, y, z});
    return address;
  }
  enum class Kind { kBody, kWalker };
  btRigidBody* AddBullet(btCollisionShape* shape, float mass, const btTransform& at, Kind kind = Kind::kBody) {
    btVector3 inertia(0, 0, 0);
    if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    // No motion state, as the kit's bodies have none: a kinematic body is placed by its transform.
    bodies.push_back(std::make_unique<btRigidBody>(mass, nullptr, shape, inertia));
    bodies.back()->setWorldTransform(at);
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
  btRigidBody& BulletBox(int i) const { return *bodies[size_t(1 + i)]; }  // after the ground
  btVector3 BoxCentre(int i) const {
    return {kSpacing * float(i % kColumns), kSpacing * float((i / kColumns) % kColumns),
            2.0f + kSpacing * float(i / (kColumns * kColumns))};
  }
  // Each box tilted its own way, so that it lands on an edge and the columns tumble into a pile.
  static btMatrix3x3 BoxTilt(int i) {
    const btVector3 axis(std::sin(float(i)), std::cos(float(i)), 0.5f);
    return btMatrix3x3(btQuaternion(axis.normalized(), 0.3f + 0.05f * float(i % 7)));
  }
  // Behind the pile's corner, walking away from it.
  btVector3 WalkerFoot(int k) const { return {-5.0f - 2.0f * float(k % 4), -5.0f - 2.0f * float(k / 4), 0}; }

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
    gContactStartedCallback = &TouchStarted;
    gContactEndedCallback = &TouchEnded;
    bullet.setGravity(btVector3(0, 0, kPhysicsGravity));
    bullet.setInternalTickCallback(&CapAngularSpeeds, this, true);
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
    AddBullet(&ground, 0, btTransform(btMatrix3x3::getIdentity(), btVector3(0, 0, -1)));
    for (int i = 0; i < kBoxes; ++i) {
      const btVector3 c = BoxCentre(i);
      kit::KitShapeDesc shape;
      shape.type = kit::KitShapeType::kBox;
      shape.dimensions = {kHalf, kHalf, kHalf};
      shape.group = kPushedGroup;
      shape.groups_mask = all;
      kit::KitActorDesc desc;
      desc.global_pose.position = {c.x(), c.y(), c.z()};
      const btMatrix3x3 tilt = BoxTilt(i);
      for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col) desc.global_pose.rotation[r][col] = tilt[r][col];
      }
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
        max_angular_velocity = kit::KitActorGetMaxAngularVelocity(actor);
      }
      // Where the kit stood its box, to the bit.
      const kit::KitPose pose = kit::KitActorGetGlobalPose(actor);
      AddBullet(&box, 1,
                btTransform(btMatrix3x3(pose.rotation[0][0], pose.rotation[0][1], pose.rotation[0][2],
                                        pose.rotation[1][0], pose.rotation[1][1], pose.rotation[1][2],
                                        pose.rotation[2][0], pose.rotation[2][1], pose.rotation[2][2]),
                            btVector3(pose.position.x, pose.position.y, pose.position.z)));
    }
    for (int k = 0; k < kControllers; ++k) AddController(k);
    kit_frames.touching_at.reserve(kPathFrames);
    kit_frames.walkers_at.reserve(kPathFrames);
    bullet_frames.touching_at.reserve(kPathFrames);
    bullet_frames.walkers_at.reserve(kPathFrames);
    move_starts.reserve(kPathFrames + 1);
    // Both sides take the same steps: one kit step a frame, one Bullet substep a frame. The kit
    // runs a round ahead, so that Bullet has its walkers' moves whichever side a round times first.
    kit_frames.boxes_kept = bullet_frames.boxes_kept = true;
    const uint64_t steps = kit::KitStepsTaken();
    Game();
    if (kit::KitStepsTaken() - steps != uint64_t(kFrames)) orvix::bench::SetupFail(kBench, "not one kit step a frame");
    Game();
    substeps = 0;
    Bullet();
    if (substeps != kFrames) orvix::bench::SetupFail(kBench, "not one Bullet substep a frame");
  }

  // A controller through the game's records, and Bullet's walker of the kit's proxy's size where
  // the kit placed it.
  void AddController(int k) {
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
    // A walking speed in metres a second, away from the pile.
    math::Store(r.target, {-1.0f, -0.5f, 0});
    const uint32_t controller = ControllerTableEntry(index);
    if (!capsule) {
      capsule = std::make_unique<btCapsuleShapeZ>(kit::KitCapsuleControllerGetRadius(controller),
                                                  kit::KitCapsuleControllerGetHeight(controller));
      skin = kit::KitControllerGetSkinWidth(controller);
      step_offset = kit::KitControllerGetStepOffset(controller);
      walkable = kit::KitControllerGetSlopeLimit(controller);
    }
    walker_of[controller] = k;
    kit_controllers.push_back(controller);
    double at[3];
    if (!kit::KitControllerGetPosition(controller, at)) orvix::bench::SetupFail(kBench, "a controller without a place");
    walker_at[size_t(k)] = btVector3(btScalar(at[0]), btScalar(at[1]), btScalar(at[2]));
    walkers.push_back(
        AddBullet(capsule.get(), 0, btTransform(btMatrix3x3::getIdentity(), walker_at[size_t(k)]), Kind::kWalker));
  }

  // The moves that the kit received in one frame's ControllerMovePass. A wake-up or an impulse
  // means a walker reached a box, which Bullet's walkers, kept off the pile, would not repeat.
  void RecordMoves() {
    if (move_starts.size() > kPathFrames) return;
    for (const kit::KitCall& call : kit::KitCalls()) {
      const std::string_view name = call.call;
      if (name == "ActorWakeUp" || name == "ActorAddForce") orvix::bench::SetupFail(kBench, "a walker pushed a box");
      if (name != "ControllerMove") continue;
      // Displacement, active groups, least distance, sharpness.
      const auto walker = walker_of.find(call.object);
      if (walker == walker_of.end() || call.args.size() != 6) orvix::bench::SetupFail(kBench, "a move of no walker");
      Move& move = moves.emplace_back();
      move.walker = walker->second;
      move.displacement = btVector3(btScalar(call.args[0]), btScalar(call.args[1]), btScalar(call.args[2]));
      move.min_distance = float(call.args[4]);
    }
    move_starts.push_back(moves.size());
  }
  // What one side's frame left: its touching pairs and walkers, and its boxes when kept.
  template <typename WalkerPlace, typename BoxPlace>
  static void RecordFrame(Frames& frames, WalkerPlace walker_place, BoxPlace box_place) {
    if (frames.touching_at.size() < kPathFrames) {
      frames.touching_at.push_back(frames.touching);
      std::array<btVector3, kControllers>& walkers = frames.walkers_at.emplace_back();
      for (int k = 0; k < kControllers; ++k) walkers[size_t(k)] = walker_place(k);
    }
    if (frames.boxes_kept) {
      std::vector<btVector3>& boxes = frames.boxes_at[frames.run];
      for (int i = 0; i < kBoxes; ++i) boxes.push_back(box_place(i));
    }
    ++frames.run;
  }
  void Game() {
    g_touching = &kit_frames.touching;
    for (int f = 0; f < kFrames; ++f) {
      // Only the moves' calls are recorded: the rest of the frame pays nothing for the record.
      kit::KitCallsClear();
      kit::KitCallsRecord(true);
      ControllerMovePass(system, kDt);
      kit::KitCallsRecord(false);
      RecordMoves();
      PhysicsSimulateStep(system, kDt);
      PhysicsStepComplete(world, kDt);
      RecordFrame(
          kit_frames,
          [&](int k) {
            double at[3];
            kit::KitControllerGetPosition(kit_controllers[size_t(k)], at);
            return btVector3(btScalar(at[0]), btScalar(at[1]), btScalar(at[2]));
          },
          [&](int i) {
            const kit::KitVec3 p = kit::KitActorGetGlobalPosition(kit_boxes[size_t(i)]);
            return btVector3(p.x, p.y, p.z);
          });
    }
    benchmark::ClobberMemory();
  }

  // The closest touch facing the motion of walker k's capsule swept from `from`.
  FacingSweep Sweep(int k, const btVector3& from, const btVector3& direction, float length) const {
    FacingSweep sweep;
    sweep.self = walkers[size_t(k)];
    sweep.direction = direction;
    sweep.length = length;
    bullet.convexSweepTest(capsule.get(), btTransform(btMatrix3x3::getIdentity(), from),
                           btTransform(btMatrix3x3::getIdentity(), from + direction * length), sweep);
    return sweep;
  }
  // Moves pos by motion in up to `sweeps` sweeps, keeping the skin to what it touches; with
  // `slide`, the rest of the motion turns along each touch (sideways only against slopes too steep
  // to walk). Whether anything was touched.
  bool Pass(int k, btVector3& pos, btVector3 motion, int sweeps, bool slide, float min_distance) const {
    bool touched = false;
    for (int i = 0; i < sweeps; ++i) {
      const float length = float(motion.length());
      if (!(length >= min_distance) || length == 0) break;
      const btVector3 direction = motion / length;
      const FacingSweep hit = Sweep(k, pos, direction, length + skin);
      if (!hit.hit) {
        pos += motion;
        break;
      }
      const float travel = std::min(std::max(hit.distance - skin, 0.0f), length);
      pos += direction * travel;
      touched = true;
      if (!slide) break;
      btVector3 n = hit.normal;
      if (n.z() < walkable) {
        n.setZ(0);
        if (n.length2() < 1.0e-8f) break;
        n.normalize();
      }
      const btVector3 rest = direction * (length - travel);
      motion = rest - n * rest.dot(n);
    }
    return touched;
  }
  // Up by the rise and the step offset, sideways, then down by the step and the fall. The ground
  // beside the pile is flat: no landing is refused for a slope or a height.
  void MoveWalker(const Move& move) {
    btVector3& pos = walker_at[size_t(move.walker)];
    const btVector3& d = move.displacement;
    const float step = d.x() != 0 || d.y() != 0 ? step_offset : 0.0f;
    const float up = std::max(float(d.z()), 0.0f);
    const float start_z = float(pos.z());
    float stepped = 0;
    if (up + step > 0) {
      Pass(move.walker, pos, btVector3(0, 0, up + step), 1, false, move.min_distance);
      stepped = std::max(float(pos.z()) - start_z - up, 0.0f);
    }
    const btVector3 side(d.x(), d.y(), 0);
    if (side.length2() > 0) Pass(move.walker, pos, side, kSlideSweeps, true, move.min_distance);
    const float drop = stepped - std::min(float(d.z()), 0.0f);
    if (drop > 0) Pass(move.walker, pos, btVector3(0, 0, -drop), 1, false, move.min_distance);
    btRigidBody& walker = *walkers[size_t(move.walker)];
    // Placed, as the kit places its proxies: no velocity of their own into their contacts.
    const btTransform at(btMatrix3x3::getIdentity(), pos);
    walker.setWorldTransform(at);
    walker.setInterpolationWorldTransform(at);
    bullet.updateSingleAabb(&walker);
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
    g_touching = &bullet_frames.touching;
    for (int f = 0; f < kFrames; ++f) {
      // The kit's frame's moves, swept here. Past the recorded frames the walkers stand still.
      const size_t frame = bullet_frames.run;
      if (frame + 1 < move_starts.size()) {
        for (size_t i = move_starts[frame]; i < move_starts[frame + 1]; ++i) MoveWalker(moves[i]);
      }
      BulletStep();
      RecordFrame(
          bullet_frames, [&](int k) { return walker_at[size_t(k)]; },
          [&](int i) { return BulletBox(i).getWorldTransform().getOrigin(); });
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

// How far apart the two sides held the same box at the frames both kept, at most, in metres; then
// the frames' record is let go.
double LargestBoxApart(Setup& s) {
  if (s.kit_frames.boxes_at.size() != s.bullet_frames.boxes_at.size()) {
    orvix::bench::SetupFail(kBench, "the two sides kept their boxes at different frames");
  }
  double largest = 0;
  for (const auto& [frame, kit_boxes] : s.kit_frames.boxes_at) {
    const auto bullet_boxes = s.bullet_frames.boxes_at.find(frame);
    if (bullet_boxes == s.bullet_frames.boxes_at.end()) orvix::bench::SetupFail(kBench, "a frame Bullet did not keep");
    for (int i = 0; i < kBoxes; ++i) {
      largest = std::max(largest, double((kit_boxes[size_t(i)] - bullet_boxes->second[size_t(i)]).length()));
    }
  }
  s.kit_frames.boxes_at.clear();
  s.bullet_frames.boxes_at.clear();
  s.kit_frames.boxes_kept = s.bullet_frames.boxes_kept = false;
  return largest;
}

// The frames both sides recorded: how many had another count of touching pairs, and how far apart
// the two sides' walkers stood at most, in metres.
struct FramesApart {
  size_t frames = 0;
  uint64_t touching_differs = 0;
  double walkers_apart = 0;
};
FramesApart CompareFrames(const Setup& s) {
  FramesApart apart;
  apart.frames = std::min(s.kit_frames.touching_at.size(), s.bullet_frames.touching_at.size());
  for (size_t f = 0; f < apart.frames; ++f) {
    apart.touching_differs += s.kit_frames.touching_at[f] != s.bullet_frames.touching_at[f] ? 1 : 0;
    for (int k = 0; k < kControllers; ++k) {
      const btVector3 gap = s.kit_frames.walkers_at[f][size_t(k)] - s.bullet_frames.walkers_at[f][size_t(k)];
      apart.walkers_apart = std::max(apart.walkers_apart, double(gap.length()));
    }
  }
  return apart;
}

// Run before the benchmarks, whose iteration counts differ: each round steps both worlds by the
// same frames, Bullet's the ones the kit took a round before (with the walkers' recorded moves).
void ReportRatio() {
  Setup& s = Shared();
  // Untimed: Bullet catches up with the kit's round ahead, so that both stand at the same frame,
  // having kept every box at each of their first frames: the fall and the pile's first settling.
  s.Bullet();
  const double first_apart = LargestBoxApart(s);
  orvix::bench::RequireAgreement(kBench, "every box at each of the first 60 frames, in metres", first_apart,
                                 kPlaceTolerance);
  s.Game();  // the kit a round ahead again
  const auto t = orvix::bench::TimeAlternated([&] { s.Game(); }, [&] { s.Bullet(); }, kRounds);
  s.Bullet();  // both at the same frame again
  // A last round of each, every box kept at each frame.
  s.kit_frames.boxes_kept = s.bullet_frames.boxes_kept = true;
  s.Game();
  s.Bullet();
  const double last_apart = LargestBoxApart(s);
  const FramesApart apart = CompareFrames(s);
  orvix::bench::PrintAgainstFloor("30 frames of 500 boxes and 16 controllers", t.first_median, kFrames, "frame",
                                  "Bullet's stepSimulation and sweeps of the same world and settings", t.second_median);
  std::printf("%zu frames compared: %llu with another count of touching pairs (%d at the last); boxes apart by up to"
              " %.2g m in the first 60 frames and %.2g m in the last 30, walkers %.2g m (tolerance %.0e m)\n",
              apart.frames, static_cast<unsigned long long>(apart.touching_differs), s.kit_frames.touching_at.back(),
              first_apart, last_apart, apart.walkers_apart, kPlaceTolerance);
  std::fflush(stdout);
  if (apart.frames < size_t(kFrames) * (kRounds + 4)) orvix::bench::SetupFail(kBench, "fewer frames compared than run");
  orvix::bench::RequireAgreement(kBench, "every box at each of the last 30 frames, in metres", last_apart,
                                 kPlaceTolerance);
  orvix::bench::RequireSameResult(kBench, "touching pairs, frames with another count", apart.touching_differs);
  orvix::bench::RequireAgreement(kBench, "walkers at each frame, in metres", apart.walkers_apart, kPlaceTolerance);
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
