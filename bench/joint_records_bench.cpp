// Fourteen joints of the variant build's kinds chaining fifteen actors, each made as a joint
// record, placed, limited, given break limits and a spring, then returned; against the same kit
// calls made directly with the values in hand. The records' cost is the pool's list moves, the
// guest reads of records and vectors and the kind branches, on top of kit calls that take the
// kit's lock and look their objects up. Both timed in one run, so that the ratio holds on whatever
// machine runs it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/guest_blocks.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/joint_records.h"
#include "game/physics/joint_settings.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_system.h"
#include "orvix/physics/kit.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"
#include "tests/support/kit_scene.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;
using kit::KitVec3;

constexpr const char* kBench = "joint records bench";
constexpr uint32_t kActors = 15;
constexpr uint32_t kJoints = kActors - 1;
// The kinds the variant build makes, in turn.
constexpr uint32_t kKinds[] = {3, 1, 2, 0, 4, 6, 8};

constexpr KitVec3 kLow{-20, 5, -0.5f}, kHigh{30, 15, 1.5f}, kRest{0.5f, 1, 1.5f}, kDamperVelocities{2, 2, 3};
constexpr float kBreakForce = 500, kBreakTorque = 700;
constexpr float kSpring[4] = {40, 12, 30, 4};  // compress force, strength, damper compress force, damping

struct Setup {
  test::GuestProgram program{kBench};
  uint32_t system = 0;
  uint32_t scene = 0;
  std::vector<uint32_t> records;  // actor records
  std::vector<uint32_t> actors;
  uint32_t low = 0, high = 0, rest = 0, velocities = 0;
  std::vector<uint32_t> anchors;
  std::vector<KitVec3> anchor_points;

  uint32_t Vec(KitVec3 v) {
    const uint32_t address = orvix::bench::GuestZeroed(sizeof(math::Vec3), kBench);
    math::Store(core::GuestRef<math::Vec3>(address), {v.x, v.y, v.z});
    return address;
  }

  Setup() {
    kit::KitReset();
    system = orvix::bench::GuestZeroed(sizeof(PhysicsSystem), kBench);
    *g_physics_system = system;
    PhysicsSystem& s = core::GuestRef<PhysicsSystem>(system);
    scene = test::NewKitScene();
    s.scene = scene;
    s.element_pool = FixedPoolCreate(64, kElementPoolSlotBytes);
    if (scene == 0 || s.element_pool == 0) orvix::bench::SetupFail(kBench, "no scene or element pool");
    for (uint32_t i = 0; i < kActors; ++i) {
      const uint32_t actor = test::AddKitDynamicActor(scene, 1);
      kit::KitActorSetGlobalPosition(actor, {2.0f * float(i), 0, 5});
      const uint32_t record = orvix::bench::GuestZeroed(sizeof(PhysicsActorRecord), kBench);
      core::GuestRef<PhysicsActorRecord>(record).actor = actor;
      kit::KitActorSetUserData(actor, record);
      actors.push_back(actor);
      records.push_back(record);
    }
    low = Vec(kLow), high = Vec(kHigh), rest = Vec(kRest), velocities = Vec(kDamperVelocities);
    for (uint32_t i = 0; i < kJoints; ++i) {
      anchor_points.push_back({2.0f * float(i) + 1, 0, 5});
      anchors.push_back(Vec(anchor_points.back()));
    }
  }

  void Records() {
    uint32_t made[kJoints];
    for (uint32_t i = 0; i < kJoints; ++i) {
      const uint32_t r = PoolAlloc84Init(system, kKinds[i % std::size(kKinds)], records[i], records[i + 1]);
      PhysicsHandleSetVectorB(r, anchors[i]);
      PhysicsHandleSetLimits(r, low, high);
      PhysicsHandleSetFloatE(r, kBreakForce);
      PhysicsHandleSetFloatF(r, kBreakTorque);
      PhysicsHandleSetFlagA(r, 1);
      PhysicsHandleSetFloatA(r, kSpring[0]);
      PhysicsHandleSetFloatB(r, kSpring[1]);
      PhysicsHandleSetFloatC(r, kSpring[2]);
      PhysicsHandleSetFloatD(r, kSpring[3]);
      PhysicsHandleSetBlock(r, rest);
      PhysicsHandleSetVectorA(r, velocities);
      made[i] = r;
    }
    for (const uint32_t r : made) PoolFree84(0, r);
    benchmark::ClobberMemory();
  }

  // The kit calls the records make, in the same order, with the values in hand.
  void Direct() {
    uint32_t joints[kJoints], effectors[kJoints];
    for (uint32_t i = 0; i < kJoints; ++i) {
      const uint32_t kind = kKinds[i % std::size(kKinds)];
      const uint32_t a = actors[i], b = actors[i + 1];
      const bool b_first = kind == 4 || kind == 6;
      kit::KitJointDesc d;
      d.type = kind == 8 ? kit::KitJointType::kPrismatic : kind;
      d.actor[0] = b_first ? b : a;
      d.actor[1] = b_first ? a : b;
      if (kind == 3 || kind == 6) d.flags = 3;
      const uint32_t j = kit::KitSceneCreateJoint(scene, d);
      uint32_t e = 0;
      if (kind == 0 || kind == 2 || kind == 4) {
        kit::KitSpringAndDamperEffectorDesc ed;
        ed.body[0] = a;
        ed.body[1] = b;
        e = kit::KitSceneCreateSpringAndDamperEffector(scene, ed);
      }
      kit::KitJointSetUserData(j, 1);
      kit::KitJointSetGlobalAnchor(j, anchor_points[i]);
      constexpr float F = kJointAngleIn;
      switch (d.type) {
        case kit::KitJointType::kRevolute:
          kit::KitRevoluteJointSetLimits(j, {{kLow.x * F, 0, 1}, {kHigh.x * F, 0, 1}});
          break;
        case kit::KitJointType::kSpherical:
        case kit::KitJointType::kDistance: {
          kit::KitJointDesc s;
          if (d.type == kit::KitJointType::kSpherical) {
            kit::KitSphericalJointSaveToDesc(j, &s);
            s.twist_limit.low.value = kLow.x * F;
            s.twist_limit.high.value = kHigh.x * F;
            s.swing_limit.value = kHigh.y * F;
            kit::KitSphericalJointLoadFromDesc(j, s);
          } else {
            kit::KitDistanceJointSaveToDesc(j, &s);
            s.min_distance = 0;
            s.max_distance = kHigh.z;
            kit::KitDistanceJointLoadFromDesc(j, s);
          }
          break;
        }
        default: {
          const KitVec3 p = kit::KitJointGetGlobalAnchor(j), x = kit::KitJointGetGlobalAxis(j);
          kit::KitJointSetLimitPoint(j, p, true);
          kit::KitJointAddLimitPlane(j, {-x.x, -x.y, -x.z}, {p.x + kHigh.z * x.x, p.y + kHigh.z * x.y, p.z + kHigh.z * x.z}, 0);
          const KitVec3 lo{p.x + kLow.z * x.x, p.y + kLow.z * x.y, p.z + kLow.z * x.z};
          kit::KitJointAddLimitPlane(j, x, lo, 0);
          if (e != 0) kit::KitSpringAndDamperEffectorSetBodies(e, d.actor[0], lo, d.actor[1], p);
        }
      }
      float force = 0, torque = 0;
      kit::KitJointGetBreakable(j, &force, &torque);
      kit::KitJointSetBreakable(j, kBreakForce, torque);
      kit::KitJointGetBreakable(j, &force, &torque);
      kit::KitJointSetBreakable(j, force, kBreakTorque);
      // The spring in the records' order: the flag, then strength, damping and target in the
      // joint's own spring where the kind has one, else forces and ranges in the effector's.
      if (d.type == kit::KitJointType::kRevolute) {
        kit::KitRevoluteJointSetFlags(j, kit::KitRevoluteJointGetFlags(j) | 4);
        const auto spring = [j](auto change) {
          kit::KitSpringDesc s = kit::KitRevoluteJointGetSpring(j);
          change(s);
          kit::KitRevoluteJointSetSpring(j, s);
        };
        spring([](kit::KitSpringDesc& s) { s.spring = kSpring[1]; });
        spring([](kit::KitSpringDesc& s) { s.damper = kSpring[3]; });
        spring([](kit::KitSpringDesc& s) { s.target_value = kRest.y * F; });
      } else if (d.type == kit::KitJointType::kSpherical || d.type == kit::KitJointType::kDistance) {
        const bool spherical = d.type == kit::KitJointType::kSpherical;
        const auto desc = [j, spherical](auto change) {
          kit::KitJointDesc s;
          spherical ? kit::KitSphericalJointSaveToDesc(j, &s) : kit::KitDistanceJointSaveToDesc(j, &s);
          change(s, spherical ? s.twist_spring : s.spring);
          spherical ? kit::KitSphericalJointLoadFromDesc(j, s) : kit::KitDistanceJointLoadFromDesc(j, s);
        };
        desc([](kit::KitJointDesc& s, kit::KitSpringDesc&) { s.flags |= 4; });
        desc([](kit::KitJointDesc&, kit::KitSpringDesc& s) { s.spring = kSpring[1]; });
        desc([](kit::KitJointDesc&, kit::KitSpringDesc& s) { s.damper = kSpring[3]; });
        // The distance joint's target is a length; the others' an angle.
        desc([spherical](kit::KitJointDesc&, kit::KitSpringDesc& s) {
          s.target_value = spherical ? kRest.y * F : kRest.y;
        });
      }
      if (e != 0) {
        const auto spring = [e](auto change) {
          kit::KitLinearSpring s = kit::KitSpringAndDamperEffectorGetLinearSpring(e);
          change(s);
          kit::KitSpringAndDamperEffectorSetLinearSpring(e, s);
        };
        const auto damper = [e](auto change) {
          kit::KitLinearDamper s = kit::KitSpringAndDamperEffectorGetLinearDamper(e);
          change(s);
          kit::KitSpringAndDamperEffectorSetLinearDamper(e, s);
        };
        spring([](kit::KitLinearSpring& s) { s.max_compress_force = kSpring[0]; });
        spring([](kit::KitLinearSpring& s) { s.max_stretch_force = kSpring[1]; });
        damper([](kit::KitLinearDamper& s) { s.max_compress_force = kSpring[2]; });
        damper([](kit::KitLinearDamper& s) { s.max_stretch_force = kSpring[3]; });
        spring([](kit::KitLinearSpring& s) {
          s.dist_compress_saturate = kRest.x;
          s.dist_relaxed = kRest.y;
          s.dist_stretch_saturate = kRest.z;
        });
        damper([](kit::KitLinearDamper& s) {
          s.vel_compress_saturate = kDamperVelocities.x;
          s.vel_stretch_saturate = kDamperVelocities.z;
        });
      }
      joints[i] = j;
      effectors[i] = e;
    }
    for (uint32_t i = 0; i < kJoints; ++i) {
      kit::KitSceneReleaseJoint(scene, joints[i]);
      if (effectors[i] != 0) kit::KitSceneReleaseEffector(scene, effectors[i]);
    }
    benchmark::ClobberMemory();
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

// The kit calls one run of f makes, with their arguments.
template <typename F>
std::vector<kit::KitCall> CallsOf(F&& f) {
  kit::KitCallsClear();
  kit::KitCallsRecord(true);
  f();
  kit::KitCallsRecord(false);
  return kit::KitCalls();
}

// The calls of the records against the direct ones, by name, object and arguments; each side's
// joints and effectors are new objects, known, as objects and as arguments, by the order in which
// its calls first name them. A missing or extra call counts as one.
uint64_t DifferingCalls(Setup& s) {
  std::vector<kit::KitCall> sides[2] = {CallsOf([&] { s.Records(); }), CallsOf([&] { s.Direct(); })};
  for (std::vector<kit::KitCall>& calls : sides) {
    std::unordered_map<uint32_t, uint32_t> order;
    for (kit::KitCall& c : calls) {
      c.object = order.try_emplace(c.object, uint32_t(order.size())).first->second;
      for (double& a : c.args) {
        if (a < 0 || a > double(UINT32_MAX) || a != double(uint32_t(a))) continue;
        if (const auto known = order.find(uint32_t(a)); known != order.end()) a = known->second;
      }
    }
  }
  const std::vector<kit::KitCall> &records = sides[0], &direct = sides[1];
  uint64_t differing = records.size() > direct.size() ? records.size() - direct.size() : direct.size() - records.size();
  for (size_t i = 0; i < std::min(records.size(), direct.size()); ++i) {
    const kit::KitCall &a = records[i], &b = direct[i];
    differing += std::string_view(a.call) != b.call || a.object != b.object || a.args != b.args;
  }
  return differing;
}

void BM_JointRecords(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Records();
  state.SetItemsProcessed(int64_t(state.iterations()) * kJoints);
}
BENCHMARK(BM_JointRecords);

void BM_DirectKitCalls(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Direct();
  state.SetItemsProcessed(int64_t(state.iterations()) * kJoints);
}
BENCHMARK(BM_DirectKitCalls);

void ReportRatio() {
  Setup& s = Shared();
  orvix::bench::RequireSameResult(kBench, "kit calls of the records against the direct calls", DifferingCalls(s));
  const auto t = orvix::bench::TimeAlternated([&] { s.Records(); }, [&] { s.Direct(); }, 101);
  orvix::bench::PrintAgainstFloor("14 joint records made, set and returned", t.first_median, kJoints, "joint",
                                  "the same kit calls made directly", t.second_median);
  // Each joint costs dozens of kit calls that rebuild its constraint; the records add list moves
  // and guest reads, which should stay under a third of that.
  constexpr double kDirectGoal = 1.3;
  orvix::bench::ReportGoal("14 joint records made, set and returned, time over direct kit calls",
                           t.first_median / t.second_median, orvix::bench::Goal::kAtMost, kDirectGoal);
}

}  // namespace
}  // namespace tarn::physics

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::physics::ReportRatio); }
