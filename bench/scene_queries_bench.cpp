// 1,000 segment queries through a field of 400 game boxes, each segment meeting a few of them:
// PhysicsSegmentRaycast (the kit's all-shapes ray, each hit built into the game's record by the
// ray report, masks and ignore list tested, the hits sorted) against Bullet's own rayTest with an
// all-hits callback over the same boxes in a collision world built directly. Both timed in one
// run, so that the ratio holds on whatever machine runs it.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bridge/guest_global.h"
#include "game/app/static_globals.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/physics/physics_reports.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_system.h"
#include "game/physics/scene_queries.h"
#include "game/objects/game_object.h"
#include "orvix/physics/kit.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"
#include "tests/support/kit_scene.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;

constexpr const char* kBench = "scene queries bench";
constexpr int kGrid = 20;          // kGrid × kGrid boxes
constexpr float kSpacing = 3.0f;   // between box centres
constexpr float kHalf = 0.5f;      // unit boxes
constexpr uint32_t kSegments = 1000;
constexpr float kSegmentLength = 10.0f;

struct Segment {
  btVector3 from, to;
};

struct Setup {
  test::GuestProgram program{kBench};
  std::vector<Segment> segments;
  std::vector<uint32_t> ends;  // guest Vec3 pairs
  uint32_t system = 0;
  uint64_t game_hits = 0, bullet_hits = 0;

  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btCollisionWorld world{&dispatcher, &broadphase, &configuration};
  btBoxShape box{btVector3(kHalf, kHalf, kHalf)};
  std::vector<std::unique_ptr<btCollisionObject>> objects;

  uint32_t Vec(const btVector3& v) {
    const uint32_t address = orvix::bench::GuestZeroed(sizeof(math::Vec3), kBench);
    math::Store(core::GuestRef<math::Vec3>(address), {v.x(), v.y(), v.z()});
    return address;
  }

  Setup() {
    kit::KitReset();
    app::PhysicsLockTableStaticInit();
    system = orvix::bench::GuestZeroed(sizeof(PhysicsSystem), kBench);
    *g_physics_system = system;
    const uint32_t scene = test::NewKitScene();
    if (scene == 0) orvix::bench::SetupFail(kBench, "no kit scene");
    core::GuestRef<PhysicsSystem>(system).scene = scene;
    for (int i = 0; i < kGrid; ++i) {
      for (int j = 0; j < kGrid; ++j) {
        const btVector3 c(kSpacing * float(i), kSpacing * float(j), kHalf);
        const btVector3 h(kHalf, kHalf, kHalf);
        const uint32_t shape =
            test::AddKitStaticBox(scene, {c.x() - h.x(), c.y() - h.y(), 0}, {c.x() + h.x(), c.y() + h.y(), 1}, 0);
        if (shape == 0) orvix::bench::SetupFail(kBench, "no kit box");
        const uint32_t record = orvix::bench::GuestZeroed(sizeof(PhysicsShapeRecord), kBench);
        PhysicsShapeRecord& r = core::GuestRef<PhysicsShapeRecord>(record);
        r.kit_shape = shape;
        r.object = orvix::bench::GuestZeroed(sizeof(objects::GameObject), kBench);
        r.masks[0] = 1;
        r.list_entry = 0xFF;
        r.mesh_index = 0xFF;
        kit::KitShapeSetUserData(shape, record);
        auto object = std::make_unique<btCollisionObject>();
        object->setCollisionShape(&box);
        object->setWorldTransform(btTransform(btMatrix3x3::getIdentity(), c));
        world.addCollisionObject(object.get());
        objects.push_back(std::move(object));
      }
    }
    world.updateAabbs();
    // Segments at box height in every direction of the plane, from points spread over the field.
    uint32_t seed = 12345;
    auto next = [&] {
      seed = seed * 1664525u + 1013904223u;
      return float(seed >> 8) / float(1u << 24);
    };
    const float extent = kSpacing * float(kGrid - 1);
    // A segment that starts inside a box is a hit for Bullet, not for the kit: starts keep clear.
    auto inside = [](float c) {
      const float offset = c - kSpacing * std::round(c / kSpacing);
      return std::fabs(offset) < kHalf + 0.1f;
    };
    while (segments.size() < kSegments) {
      const btVector3 from(next() * extent, next() * extent, kHalf);
      if (inside(from.x()) && inside(from.y())) continue;
      const float turn = next() * SIMD_2_PI;
      const btVector3 to = from + btVector3(btCos(turn), btSin(turn), 0) * kSegmentLength;
      segments.push_back({from, to});
      ends.push_back(Vec(from));
      ends.push_back(Vec(to));
    }
  }

  void Game() {
    uint64_t hits = 0;
    for (uint32_t i = 0; i < kSegments; ++i) hits += PhysicsSegmentRaycast(system, ends[2 * i], ends[2 * i + 1], 0, 1, 0, 0);
    game_hits = hits;
    benchmark::ClobberMemory();
  }

  void Bullet() {
    uint64_t hits = 0;
    for (const Segment& s : segments) {
      btCollisionWorld::AllHitsRayResultCallback callback(s.from, s.to);
      world.rayTest(s.from, s.to, callback);
      hits += uint64_t(callback.m_collisionObjects.size());
    }
    bullet_hits = hits;
    benchmark::ClobberMemory();
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_PhysicsSegmentRaycast(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Game();
  state.SetItemsProcessed(int64_t(state.iterations()) * kSegments);
}
BENCHMARK(BM_PhysicsSegmentRaycast);

void BM_BulletRayTest(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Bullet();
  state.SetItemsProcessed(int64_t(state.iterations()) * kSegments);
}
BENCHMARK(BM_BulletRayTest);

void ReportRatio() {
  Setup& s = Shared();
  s.Game();
  s.Bullet();
  if (s.game_hits == 0) orvix::bench::SetupFail(kBench, "no segment meets a box");
  // Bullet's convex cast and the kit's exact box test part on a few grazing segments.
  orvix::bench::RequireAgreement(kBench, "hits found by the game against Bullet's, over the game's",
                                 std::fabs(double(s.game_hits) - double(s.bullet_hits)) / double(s.game_hits), 0.02);
  const auto t = orvix::bench::TimeAlternated([&] { s.Game(); }, [&] { s.Bullet(); }, 51);
  orvix::bench::PrintAgainstFloor("1,000 segment queries through 400 boxes", t.first_median, kSegments, "segment",
                                  "Bullet's rayTest of the same segments", t.second_median);
  constexpr double kBulletGoal = 1.5;
  orvix::bench::ReportGoal("PhysicsSegmentRaycast of 1,000 segments, time over Bullet's rayTest",
                           t.first_median / t.second_median, orvix::bench::Goal::kAtMost, kBulletGoal);
}

}  // namespace
}  // namespace tarn::physics

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::physics::ReportRatio); }
