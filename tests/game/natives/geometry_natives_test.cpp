// The geometry natives through the VM's native call, and the box centre that other areas call:
// moving spheres that touch at the start, during the step or never, and spheres against cones at
// the range, on the axis, behind the apex and near it.
#include "game/natives/geometry_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/math/aabb.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using math::Vec3f;

class GeometryNativesTest : public test::NativeTest {
 protected:
  uint32_t Touch(Vec3f ca, float ra, Vec3f da, Vec3f cb, float rb, Vec3f db) {
    return Call(TARN_GUEST_ADDRESS(NativeMovingSpheresTouch), {NewVec(ca), ra, NewVec(da), NewVec(cb), rb, NewVec(db)});
  }
  Vec3f Cone(Vec3f p, Vec3f d, float range, float slope, Vec3f q, float w) {
    const uint32_t out = NewVec({7, 7, 7});
    const uint32_t s = NewZeroed(sizeof(ConeParameters));
    At<ConeParameters>(s) = {range, slope};
    Call(TARN_GUEST_ADDRESS(NativeConeSphereTest), {out, NewVec(p), NewVec(d), s, NewVec(q), w});
    return Vec(out);
  }
};

TEST_F(GeometryNativesTest, MovingSpheres) {
  const Vec3f still{0, 0, 0};
  EXPECT_EQ(Touch({0, 0, 0}, 1, still, {3, 0, 0}, 2, still), 1u) << "touching at the start";
  EXPECT_EQ(Touch({0, 0, 0}, 1, still, {3.01f, 0, 0}, 2, still), 0u);
  EXPECT_EQ(Touch({0, 0, 0}, 1, {10, 0, 0}, {5, 0.5f, 0}, 1, still), 1u) << "passing through mid-step";
  EXPECT_EQ(Touch({0, 0, 0}, 1, {2, 0, 0}, {10, 0, 0}, 1, still), 0u) << "short of it at t = 1";
  EXPECT_EQ(Touch({0, 0, 0}, 1, {8, 0, 0}, {10, 0, 0}, 1, still), 1u) << "touching at t = 1";
  EXPECT_EQ(Touch({0, 0, 0}, 1, {-5, 0, 0}, {4, 0, 0}, 1, still), 0u) << "moving away";
  EXPECT_EQ(Touch({0, 0, 0}, 1, {5, 0, 0}, {10, 0, 0}, 1, {-5, 0, 0}), 1u) << "both moving";
  EXPECT_EQ(Touch({0, 0, 0}, std::numeric_limits<float>::quiet_NaN(), still, {1, 0, 0}, 1, still), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeMovingSpheresTouch), {0u, 1.0f, NewVec({}), NewVec({}), 1.0f, NewVec({})}), 0u)
      << "an address of 0";
}

TEST_F(GeometryNativesTest, SpheresAgainstCones) {
  const Vec3f apex{0, 0, 0}, axis{1, 0, 0};
  EXPECT_EQ(Cone(apex, axis, 5, 0.5f, {5, 0, 0}, 1), (Vec3f{0, 0, kConeMissValue})) << "at the range";
  EXPECT_EQ(Cone(apex, axis, 5, 0.5f, {-2, 0, 0}, 1), (Vec3f{0, 0, kConeMissValue})) << "behind the apex";
  EXPECT_EQ(Cone(apex, axis, 5, 0.5f, {0, 2, 0}, 1), (Vec3f{-1, 0, 1})) << "beside the apex: depth 0";
  EXPECT_EQ(Cone(apex, axis, 5, 0.5f, {4, 0, 0}, 1), (Vec3f{-1 - 0.5f * 4, -0.25f, 1})) << "on the axis";
  const Vec3f off = Cone(apex, axis, 10, 0.5f, {4, 3, 0}, 1);
  EXPECT_NEAR(off.x, 2 - 0.5f * 4, 1e-5f);
  EXPECT_NEAR(off.y, 0.5f, 1e-5f);
  EXPECT_EQ(off.z, 1.0f);
  const Vec3f scaled = Cone(apex, {2, 0, 0}, 10, 0.5f, {4, 0, 0}, 1);
  // The axis is not normalised: the depth doubles and |dist² − depth²| no longer vanishes on it.
  EXPECT_EQ(scaled.x, (std::sqrt(48.0f) - 1) - 0.5f * 8);
  const uint32_t out = NewVec({7, 7, 7});
  Call(TARN_GUEST_ADDRESS(NativeConeSphereTest), {out, NewVec({}), NewVec(axis), 0u, NewVec({1, 0, 0}), 1.0f});
  EXPECT_EQ(Vec(out), (Vec3f{7, 7, 7})) << "cone parameters at 0";
}

TEST_F(GeometryNativesTest, BoxCentre) {
  math::Aabb box;
  math::Store(box.min, {-2, 0, 4});
  math::Store(box.max, {4, 1, 8});
  math::Vec3 c;
  math::AabbCentre(&box, &c);
  EXPECT_EQ(math::Load(c), (Vec3f{1, 0.5f, 6}));
}

}  // namespace
}  // namespace tarn::natives
