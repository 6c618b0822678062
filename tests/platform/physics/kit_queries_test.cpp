// Scene ray and sphere queries: what they find, in what order, and what the scene's filter and the
// shapes' flags keep out.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "orvix/physics/kit_hold.h"
#include "orvix/physics/kit_records.h"
#include "tests/platform/physics/kit_fixture.h"

namespace orvix::physics {
namespace {

class KitQueriesTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    scene_ = NewScene();
    // The game's filter: the first two words of one mask meet the last two of the other.
    KitSceneSetFilterOps(scene_, KitFilterOp::kOr, KitFilterOp::kOr, KitFilterOp::kSwapAnd);
    KitSceneSetFilterBool(scene_, true);
  }
  uint32_t BoxAt(float x, KitGroupsMask mask, uint16_t group = 0) {
    KitShapeDesc box = BoxDesc({0.5f, 0.5f, 0.5f});
    box.groups_mask = mask;
    box.group = group;
    box.material = 3;
    return KitActorGetShapes(StaticActor(scene_, {x, 0, 0}, box))[0];
  }
  struct Hit {
    uint32_t shape;
    float distance, impact_x, normal_x;
  };
  // The all-shapes ray along +x from x = -10, with a query mask {0, 0, b, a}.
  std::vector<Hit> CastAll(uint32_t a, uint32_t b, uint32_t stop_after = 0) {
    std::vector<Hit> hits;
    const uint32_t report = Report(0, [&](PPCContext& ctx) {
      const auto& r = *memory().At<KitRaycastHitRecord>(ctx.r4.u32);
      hits.push_back({r.shape, r.distance, r.world_impact[0], r.world_normal[0]});
      return uint32_t(stop_after == 0 || hits.size() < stop_after);
    });
    const KitGroupsMask mask{0, 0, b, a};
    const uint32_t delivered = KitSceneRaycastAllShapes(scene_, {{-10, 0, 0}, {1, 0, 0}}, report, KitShapesType::kAll,
                                                        0xFFFFFFFF, 100, 0x17F, &mask);
    EXPECT_EQ(delivered, hits.size());
    return hits;
  }
  static std::vector<uint32_t> Sorted(std::vector<uint32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  uint32_t scene_ = 0;
};

TEST_F(KitQueriesTest, RayReportsEveryShapeItMeetsNearestFirst) {
  const uint32_t far = BoxAt(5, {1, 0, 0, 0});
  const uint32_t near = BoxAt(-2, {1, 0, 0, 0});
  const uint32_t middle = BoxAt(2, {0, 2, 0, 0});
  std::vector<Hit> hits = CastAll(2, 1);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].shape, near);
  EXPECT_EQ(hits[1].shape, middle);
  EXPECT_EQ(hits[2].shape, far);
  EXPECT_NEAR(hits[0].distance, 7.5f, 1e-3f);
  EXPECT_NEAR(hits[0].impact_x, -2.5f, 1e-3f);
  EXPECT_NEAR(hits[0].normal_x, -1.0f, 1e-3f);
  // Mask B meets the shapes' word 0, mask A their word 1.
  hits = CastAll(0, 1);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[1].shape, far);
  hits = CastAll(2, 0);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].shape, middle);
  EXPECT_TRUE(CastAll(0, 0).empty());
  // The report stops the query.
  EXPECT_EQ(CastAll(2, 1, 1).size(), 1u);
}

TEST_F(KitQueriesTest, HitsSayWhichFieldsTheyHave) {
  // A box at x = 2, and a mesh square in the plane x = 6 facing the ray.
  const uint32_t box = BoxAt(2, {1, 0, 0, 0});
  const uint32_t positions = PlaceFloats({0, -5, -5, 0, 5, -5, 0, 5, 5, 0, -5, 5});
  const uint32_t indices = Place({0, 1, 2, 0, 2, 3});
  KitShapeDesc wall;
  wall.type = KitShapeType::kMesh;
  wall.mesh = KitTriangleMeshCreate({2, indices, 4, positions});
  wall.groups_mask = {1, 0, 0, 0};
  ASSERT_NE(wall.mesh, 0u);
  const uint32_t mesh = KitActorGetShapes(StaticActor(scene_, {6, 0, 0}, wall))[0];
  constexpr uint32_t kEvery = KitRaycastBit::kShape | KitRaycastBit::kImpact | KitRaycastBit::kNormal |
                              KitRaycastBit::kDistance | KitRaycastBit::kMaterial | KitRaycastBit::kFaceNormal;
  constexpr uint32_t kFace = KitRaycastBit::kFaceIndex | KitRaycastBit::kBarycentric;
  std::vector<std::pair<uint32_t, uint32_t>> seen;  // shape, flags
  const uint32_t report = Report(0, [&](PPCContext& ctx) {
    const auto& r = *memory().At<KitRaycastHitRecord>(ctx.r4.u32);
    seen.push_back({r.shape, r.flags});
    return 1u;
  });
  const KitGroupsMask mask{0, 0, 1, 0};
  const KitRay ray{{-10, 0.2f, 0.1f}, {1, 0, 0}};
  ASSERT_EQ(KitSceneRaycastAllShapes(scene_, ray, report, KitShapesType::kAll, 0xFFFFFFFF, 100, 0x17F, &mask), 2u);
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{box, kEvery}, {mesh, kEvery | kFace}}))
      << "a face index only on a mesh's triangle";
  seen.clear();
  KitSceneRaycastAllShapes(scene_, ray, report, KitShapesType::kAll, 0xFFFFFFFF, 100, 0x47, &mask);
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{box, 0x47u & kEvery}, {mesh, 0x47u & kEvery}}))
      << "masked by the hint flags";

  KitRaycastHit hit;
  EXPECT_EQ(KitSceneRaycastClosestShape(scene_, {{4, 0.2f, 0.1f}, {1, 0, 0}}, KitShapesType::kAll, &hit, 0xFFFFFFFF,
                                        100, 0x7F, &mask),
            mesh);
  EXPECT_EQ(hit.flags, 0x7Fu & (kEvery | kFace));
  EXPECT_NEAR(hit.distance, 2.0f, 1e-4f);

  // The any-shape ray: the same filter, no record.
  EXPECT_TRUE(KitSceneRaycastAnyShape(scene_, ray, KitShapesType::kAll, 0xFFFFFFFF, 100, &mask));
  EXPECT_FALSE(KitSceneRaycastAnyShape(scene_, ray, KitShapesType::kAll, 0xFFFFFFFF, 5, &mask)) << "out of reach";
  const KitGroupsMask other{0, 0, 2, 0};
  EXPECT_FALSE(KitSceneRaycastAnyShape(scene_, ray, KitShapesType::kAll, 0xFFFFFFFF, 100, &other));
  EXPECT_FALSE(KitSceneRaycastAnyShape(scene_, ray, KitShapesType::kDynamic, 0xFFFFFFFF, 100, &mask));
  EXPECT_FALSE(KitSceneRaycastAnyShape(scene_, {{-10, 0.2f, 0.1f}, {0, 0, 0}}, KitShapesType::kAll, 0xFFFFFFFF, 100,
                                       &mask))
      << "no direction";
}

TEST_F(KitQueriesTest, RaysPassShapesThatDoNotCastAndGroupsOutsideTheQuery) {
  const uint32_t hidden = BoxAt(-2, {1, 0, 0, 0});
  const uint32_t other_group = BoxAt(0, {1, 0, 0, 0}, 5);
  const uint32_t seen = BoxAt(2, {1, 0, 0, 0});
  KitShapeSetFlag(hidden, KitShapeFlag::kDisableRaycasting, true);
  KitRaycastHit hit;
  const KitGroupsMask mask{0, 0, 1, 0};
  EXPECT_EQ(KitSceneRaycastClosestShape(scene_, {{-10, 0, 0}, {1, 0, 0}}, KitShapesType::kAll, &hit, ~(1u << 5), 100,
                                        0x17F, &mask),
            seen);
  EXPECT_EQ(hit.material_index, 3u);
  EXPECT_EQ(KitSceneRaycastClosestShape(scene_, {{-10, 0, 0}, {1, 0, 0}}, KitShapesType::kAll, &hit, 0xFFFFFFFF, 100,
                                        0x17F, &mask),
            other_group);
  // Too short to reach, or only dynamic shapes asked for.
  EXPECT_EQ(KitSceneRaycastClosestShape(scene_, {{-10, 0, 0}, {1, 0, 0}}, KitShapesType::kAll, &hit, 0xFFFFFFFF, 5,
                                        0x17F, &mask),
            0u);
  EXPECT_EQ(KitSceneRaycastClosestShape(scene_, {{-10, 0, 0}, {1, 0, 0}}, KitShapesType::kDynamic, &hit, 0xFFFFFFFF,
                                        100, 0x17F, &mask),
            0u);
}

TEST_F(KitQueriesTest, SphereFindsTheShapesItTouchesThroughItsMask) {
  const uint32_t a = BoxAt(0, {0, 0, 1, 0});
  const uint32_t b = BoxAt(1.5f, {0, 0, 0, 2});
  BoxAt(10, {0, 0, 1, 0});
  std::vector<uint32_t> reported;
  const uint32_t report = Report(1, [&](PPCContext& ctx) {
    for (uint32_t i = 0; i < ctx.r4.u32; ++i) reported.push_back(Word(ctx.r5.u32 + 4 * i));
    return 1u;
  });
  // Query mask {A, B, 0, 0}: shapes pass by word 2 against A or word 3 against B.
  const KitGroupsMask both{1, 2, 0, 0};
  const uint32_t out = Place(std::vector<uint32_t>(4, 0));
  EXPECT_EQ(
      KitSceneOverlapSphereShapes(scene_, {{0.8f, 0, 0}, 0.5f}, KitShapesType::kAll, 4, out, report, 0xFFFFFFFF, &both),
      2u);
  // In no particular order.
  const std::vector<uint32_t> expected = Sorted({a, b});
  EXPECT_EQ(Sorted({Word(out), Word(out + 4)}), expected);
  EXPECT_EQ(Sorted(reported), expected);
  const KitGroupsMask only_a{1, 0, 0, 0};
  EXPECT_EQ(
      KitSceneOverlapSphereShapes(scene_, {{0.8f, 0, 0}, 0.5f}, KitShapesType::kAll, 0, 0, 0, 0xFFFFFFFF, &only_a), 1u);
  EXPECT_EQ(KitSceneOverlapSphereShapes(scene_, {{0.8f, 0, 3}, 0.5f}, KitShapesType::kAll, 0, 0, 0, 0xFFFFFFFF, &both),
            0u);

  // A capsule over the same boxes, standing above them: it reaches down to the first box only.
  reported.clear();
  const uint32_t far = BoxAt(4, {0, 0, 1, 0});
  EXPECT_EQ(KitSceneOverlapCapsuleShapes(scene_, {{0, 0, 0.9f}, {0, 0, 3}, 0.5f}, KitShapesType::kAll, 4, out, report,
                                         0xFFFFFFFF, &both),
            1u);
  EXPECT_EQ(reported, (std::vector<uint32_t>{a}));
  // Lying along x from the first box to the far one, it touches the three boxes of its mask.
  reported.clear();
  EXPECT_EQ(KitSceneOverlapCapsuleShapes(scene_, {{0, 0, 0}, {4, 0, 0}, 0.2f}, KitShapesType::kAll, 4, out, report,
                                         0xFFFFFFFF, &both),
            3u);
  EXPECT_EQ(Sorted(reported), Sorted({a, b, far}));
  EXPECT_EQ(KitSceneOverlapCapsuleShapes(scene_, {{0, 0, 0}, {4, 0, 0}, 0.2f}, KitShapesType::kAll, 0, 0, 0,
                                         0xFFFFFFFF, &only_a),
            2u);
  EXPECT_EQ(KitSceneOverlapCapsuleShapes(scene_, {{0, 0, 0}, {4, 0, 0}, -1.0f}, KitShapesType::kAll, 0, 0, 0,
                                         0xFFFFFFFF, &both),
            0u)
      << "a negative radius";
}

}  // namespace
}  // namespace orvix::physics

namespace orvix::physics {
namespace {

// Readers on other threads query while the scene steps and changes: the kit's one lock keeps each
// call whole (the thread sanitizer judges this test).
TEST_F(KitQueriesTest, ShapeCapsuleOverlapTestsTheOneShapeWhereItStands) {
  // A unit box turned 45 degrees about z at x = 5: its corners reach x = 5.707, its faces'
  // middles x = 5.354.
  KitShapeDesc turned = BoxDesc({0.5f, 0.5f, 0.5f});
  const float c = std::sqrt(0.5f);
  const float rotation[3][3] = {{c, -c, 0}, {c, c, 0}, {0, 0, 1}};
  std::memcpy(turned.local_pose.rotation, rotation, sizeof(rotation));
  turned.flags |= KitShapeFlag::kDisableCollision | KitShapeFlag::kTriggerEnable;  // not read
  const uint32_t box = KitActorGetShapes(DynamicActor(scene_, {5, 0, 0}, turned))[0];
  const uint32_t beside = BoxAt(5, {}, 3);  // an upright box at the same place: not asked
  struct Case {
    const char* name;
    KitCapsule capsule;
    bool overlaps;
  };
  const Case cases[] = {
      {"standing by the corner", {{5.65f, 0, -2}, {5.65f, 0, 2}, 0.1f}, true},
      {"past the corner", {{5.85f, 0, -2}, {5.85f, 0, 2}, 0.1f}, false},
      {"lying across the top", {{5, -3, 0.55f}, {5, 3, 0.55f}, 0.1f}, true},
      {"lying above it", {{5, -3, 0.7f}, {5, 3, 0.7f}, 0.1f}, false},
      {"a sphere inside", {{5, 0, 0}, {5, 0, 0}, 0.05f}, true},
      {"a slanted segment through it", {{3, -2, -2}, {7, 2, 2}, 0.01f}, true},
      {"no radius", {{5, 0, 0}, {5, 0, 0}, 0}, false},
      {"an end that is not a number", {{5, 0, 0}, {std::nanf(""), 0, 0}, 1}, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(KitShapeCheckOverlapCapsule(box, k.capsule), k.overlaps) << k.name;
  }
  EXPECT_FALSE(KitShapeCheckOverlapCapsule(beside, cases[0].capsule)) << "the upright box's face is at 5.5";
  KitActorReleaseShape(KitShapeGetActor(beside), beside);
  EXPECT_FALSE(KitShapeCheckOverlapCapsule(beside, cases[4].capsule)) << "a released shape";
  EXPECT_FALSE(KitShapeCheckOverlapCapsule(0, cases[4].capsule));
}

TEST_F(KitQueriesTest, QueriesFromOtherThreadsMeetWholeSteps) {
  const uint32_t floor = BoxAt(0, {1, 0, 1, 0});
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> misses{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        KitRaycastHit hit;
        if (KitSceneRaycastClosestShape(scene_, {{-10, 0, 0}, {1, 0, 0}}, KitShapesType::kAll, &hit, 0xFFFFFFFF, 100,
                                        0x17F, nullptr) != floor) {
          ++misses;
        }
        KitSceneOverlapSphereShapes(scene_, {{0, 0, 3}, 1}, KitShapesType::kAll, 0, 0, 0, 0xFFFFFFFF, nullptr);
      }
    });
  }
  for (int i = 0; i < 30; ++i) {
    const uint32_t ball = DynamicActor(scene_, {0, 0, 3}, SphereDesc(0.25f));
    Step(scene_, 1);
    KitSceneReleaseActor(scene_, ball);
  }
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(misses.load(), 0u) << "the floor answers every ray";
}

// A hold lets its own thread's calls through and keeps another thread's out until it ends, so
// that the other thread sees both settings made under it or neither.
TEST_F(KitQueriesTest, AHoldKeepsOtherThreadsCallsOutUntilItEnds) {
  const uint32_t ball = DynamicActor(scene_, {0, 0, 3}, SphereDesc(0.25f));
  std::atomic<bool> read{false};
  float linear = -1, angular = -1;
  std::thread reader;
  {
    KitHold hold;
    KitActorSetLinearDamping(ball, 1);
    reader = std::thread([&] {
      linear = KitActorGetLinearDamping(ball);
      angular = KitActorGetAngularDamping(ball);
      read = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(read.load()) << "the reader waits for the hold";
    KitActorSetAngularDamping(ball, 2);
  }
  reader.join();
  EXPECT_EQ(linear, 1.0f);
  EXPECT_EQ(angular, 2.0f);
}

}  // namespace
}  // namespace orvix::physics
