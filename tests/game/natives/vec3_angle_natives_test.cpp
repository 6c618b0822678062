// The vector angle and spherical coordinate natives, called as the script VM calls them.
#include "game/natives/vec3_angle_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "orvix/console/crt_math.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using math::Vec3f;

// Puts vectors into guest memory, calls the natives by guest address and checks the returned float
// or the vector written at the output address. The signed natives take a third vector whose
// direction settles the sign, while the spherical pair is checked at the -z pole and by a round
// trip. Zero vectors, parallels, an infinity and addresses that cannot hold a vector are pinned
// beside the ordinary inputs.
constexpr float kPi = float(M_PI);

class Vec3AngleTest : public test::NativeTest {
 protected:
  // The normal defaults to +z, so a turn from x to y counts as positive; with -z the same pair
  // gives -π/2.
  float Angle(uint32_t routine, Vec3f a, Vec3f b, Vec3f n = {0, 0, 1}) {
    return CallFloat(routine, {NewVec(a), NewVec(b), NewVec(n)});
  }
};

TEST_F(Vec3AngleTest, AnglesBetweenVectors) {
  const uint32_t cos = TARN_GUEST_ADDRESS(NativeVec3AngleCos);
  const uint32_t sine = TARN_GUEST_ADDRESS(NativeVec3SignedSine);
  const uint32_t angle = TARN_GUEST_ADDRESS(NativeVec3SignedAngle);
  EXPECT_NEAR(CallFloat(cos, {NewVec({1, 0, 0}), NewVec({1, 1, 0})}), std::sqrt(0.5f), 1e-6f);
  EXPECT_EQ(CallFloat(cos, {NewVec({2, 0, 0}), NewVec({3, 0, 0})}), 1.0f);
  EXPECT_TRUE(std::isnan(CallFloat(cos, {NewVec({0, 0, 0}), NewVec({1, 0, 0})}))) << "0/0 is not clamped";
  EXPECT_NEAR(Angle(angle, {1, 0, 0}, {0, 1, 0}), kPi / 2, 1e-5f);
  EXPECT_NEAR(Angle(angle, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}), -kPi / 2, 1e-5f);
  EXPECT_NEAR(Angle(sine, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}), -1.0f, 1e-6f);
  EXPECT_EQ(Angle(sine, {0, 0, 0}, {0, 1, 0}), 0.0f) << "a zero vector";
  EXPECT_EQ(Angle(sine, {1, 2, 3}, {2, 4, 6}), 0.0f) << "parallel";
  // The tolerance is wide because the arccosine is steep near 1: a cosine low by 6e-8 already
  // gives an angle of about 3.5e-4.
  EXPECT_NEAR(Angle(angle, {1, 2, 3}, {2, 4, 6}), 0.0f, 1e-3f);
  EXPECT_NEAR(Angle(angle, {0, 0, 0}, {0, 1, 0}), 0.0f, 1e-6f) << "NaN cosine counts as 1";
  EXPECT_EQ(Angle(sine, {1, 0, 0}, {-1, 0, 0}), 0.0f) << "antiparallel";
  EXPECT_NEAR(Angle(angle, {1, 0, 0}, {-1, 0, 0}), kPi, 1e-5f);
}

TEST_F(Vec3AngleTest, SphericalTriplesAndBack) {
  const uint32_t to = TARN_GUEST_ADDRESS(NativeVec3ToSpherical), from = TARN_GUEST_ADDRESS(NativeVec3FromSpherical);
  const uint32_t s = NewVec({}), back = NewVec({});
  Call(to, {s, NewVec({0, 0, -2})});
  EXPECT_EQ(Vec(s).x, 2.0f);
  EXPECT_EQ(Vec(s).y, float(orvix::console::GuestAtan2(0, 0)));
  EXPECT_NEAR(Vec(s).z, kPi, 1e-6f);
  const Vec3f v{1.5f, -2.0f, 0.5f};
  Call(to, {s, NewVec(v)});
  Call(from, {back, s});
  EXPECT_NEAR(Vec(back).x, v.x, 1e-5f);
  EXPECT_NEAR(Vec(back).y, v.y, 1e-5f);
  EXPECT_NEAR(Vec(back).z, v.z, 1e-5f);
  const uint32_t same = NewVec(v);
  Call(to, {same, same});  // in place: the azimuth reads the radius as x
  // This needs s to hold the triple of v from the separate call, so nothing may write s in
  // between. In place, x has become the radius, √6.5 or about 2.55, instead of 1.5.
  EXPECT_NE(Vec(same).y, Vec(s).y);
  Call(to, {s, NewVec({std::numeric_limits<float>::infinity(), 0, 0})});
  EXPECT_EQ(Vec(s).x, std::numeric_limits<float>::infinity());
  Call(to, {s, NewVec({0, 0, 0})});
  EXPECT_EQ(Vec(s), (Vec3f{0, 0, 0})) << "a zero vector";
}

TEST_F(Vec3AngleTest, BadAddressesGiveZeroOrNoWrite) {
  const uint32_t v = NewVec({1, 2, 3});
  // A vector takes 12 bytes, so one at 0xFFFFFFF8 would end 4 bytes past the 32-bit address space.
  for (uint32_t bad : {0u, 0xFFFFFFF8u}) {
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeVec3AngleCos), {bad, v}), 0.0f);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeVec3SignedSine), {v, v, bad}), 0.0f);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeVec3SignedAngle), {v, bad, v}), 0.0f);
    Call(TARN_GUEST_ADDRESS(NativeVec3ToSpherical), {bad, v});
    Call(TARN_GUEST_ADDRESS(NativeVec3FromSpherical), {v, bad});
  }
  EXPECT_EQ(Vec(v), (Vec3f{1, 2, 3}));
}

}  // namespace
}  // namespace tarn::natives
