#include <gtest/gtest.h>

#include <bit>

#include "game/core/heap.h"
#include "game/math/types.h"
#include "game/physics/physics_posting.h"
#include "orvix/physics/kit.h"
#include "game/physics/physics_body.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/kit_scene.h"

namespace tarn::physics {
namespace {

class SceneRaycastTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    orvix::physics::KitReset();
    vectors_ = core::NewLockedZeroed(4 * sizeof(math::Vec3));
    state_ = core::NewLockedZeroed(sizeof(PhysicsSystem));
    At<PhysicsSystem>(state_).scene = test::NewKitScene();
    *g_physics_system = state_;
  }
  void TearDown() override {
    *g_physics_system = 0;
    orvix::physics::KitReset();
    GameHeapTest::TearDown();
  }
  uint32_t Vec(uint32_t i) { return vectors_ + i * uint32_t(sizeof(math::Vec3)); }
  uint32_t Scene() { return At<PhysicsSystem>(state_).scene; }
  uint32_t vectors_ = 0;
  uint32_t state_ = 0;
};

TEST_F(SceneRaycastTest, TheNearestBoxOfTheMaskIsHit) {
  ASSERT_NE(test::AddKitStaticBox(Scene(), {-10, -10, -1}, {10, 10, 0}, 0), 0u);  // the floor, group 0
  ASSERT_NE(test::AddKitStaticBox(Scene(), {-10, -10, 2}, {10, 10, 3}, 4), 0u);   // a shelf, group 4
  EXPECT_EQ(test::AddKitStaticBox(Scene(), {0, 0, 0}, {0, 1, 1}, 0), 0u) << "an empty box";
  const float nan = std::bit_cast<float>(0x7FC00000u);
  const struct {
    const char* name;
    math::Vec3f a, b;
    uint32_t mask;
    bool hit;
    math::Vec3f point, normal;
  } cases[] = {
      {"down onto the floor", {1, 2, 1}, {1, 2, -0.5f}, 1, true, {1, 2, 0}, {0, 0, 1}},
      {"up from below the shelf, both groups", {0, 0, 1}, {0, 0, 5}, 0x11, true, {0, 0, 2}, {0, 0, -1}},
      {"the shelf's group left out", {0, 0, 1}, {0, 0, 5}, 1, false, {}, {}},
      {"short of the floor", {0, 0, 1}, {0, 0, 0.5f}, 1, false, {}, {}},
      {"starting inside the floor", {0, 0, -0.5f}, {0, 0, -2}, 1, false, {}, {}},
      {"too short to cast", {0, 0, 0}, {0, 0, 0}, 1, false, {}, {}},
      {"a NaN end", {0, 0, 1}, {nan, 0, -1}, 1, false, {}, {}},
      {"sideways into the floor's edge", {-20, 0, -0.5f}, {0, 0, -0.5f}, 1, true, {-10, 0, -0.5f}, {-1, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    math::Store(At<math::Vec3>(Vec(0)), c.a);
    math::Store(At<math::Vec3>(Vec(1)), c.b);
    math::Store(At<math::Vec3>(Vec(2)), {7, 7, 7});
    EXPECT_EQ(PhysicsSceneRaycast(Vec(0), Vec(1), 0, c.mask, Vec(2), Vec(3)), c.hit ? 1u : 0u);
    const math::Vec3f point = math::Load(At<math::Vec3>(Vec(2)));
    if (!c.hit) {
      EXPECT_EQ(point.x, 7.0f) << "nothing is written on a miss";
      continue;
    }
    const math::Vec3f normal = math::Load(At<math::Vec3>(Vec(3)));
    // Bullet's casts are exact to a few millionths.
    EXPECT_NEAR(point.x, c.point.x, 1e-4f);
    EXPECT_NEAR(point.y, c.point.y, 1e-4f);
    EXPECT_NEAR(point.z, c.point.z, 1e-4f);
    EXPECT_NEAR(normal.x, c.normal.x, 1e-5f);
    EXPECT_NEAR(normal.y, c.normal.y, 1e-5f);
    EXPECT_NEAR(normal.z, c.normal.z, 1e-5f);
  }
  // The counting query and the sphere find the same boxes.
  math::Store(At<math::Vec3>(Vec(0)), {0, 0, 10});
  math::Store(At<math::Vec3>(Vec(1)), {0, 0, -0.5f});
  EXPECT_EQ(CommandTargetUpdate(state_, Vec(0), Vec(1), 0x10, 0x01, 0, 0, 3, 1), 2u);
  math::Store(At<math::Vec3>(Vec(0)), {0, 0, 1});
  EXPECT_EQ(PhysicsSceneSphereQuery(state_, Vec(0), 1.0f, 1, 0, 1), 2u);
  EXPECT_EQ(PhysicsSceneSphereQuery(state_, Vec(0), 0.5f, 1, 0, 1), 0u);
}

}  // namespace
}  // namespace tarn::physics
