// The vector rotation natives, called as the script VM calls them.
#include "game/natives/vector_rotation_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/math/types.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;
using math::Vec3f;

// Turns vectors about the coordinate axes, about a given axis and about the axes of the current
// object, then compares the vector at the output address. The axis-angle natives are measured
// against the plain z rotation, which is itself pinned by quarter turns. An axis passed in is used
// at the length it has, while an axis taken from the object is normalised first. The object tests
// depend on SetCurrent, which must come before the calls that should see that object.
constexpr float kQuarter = float(M_PI / 2);

class VectorRotationTest : public test::NativeTest {
 protected:
  // The first argument must be the output address, because its bits are used again to read the
  // result.
  Vec3f Rotated(uint32_t routine, std::vector<test::NativeArg> args) {
    Call(routine, args);
    return Vec(args[0].bits);
  }
  void ExpectNear(Vec3f a, Vec3f b, float tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
  }
};

TEST_F(VectorRotationTest, CoordinateAxesTurnAsTheirBuilders) {
  const uint32_t out = NewVec({});
  // Positive angles are right-handed: x turns to y about z, y to z about x, and x to -z about y.
  ExpectNear(Rotated(TARN_GUEST_ADDRESS(NativeVec3RotateZ), {out, NewVec({1, 0, 0}), kQuarter}), {0, 1, 0});
  ExpectNear(Rotated(TARN_GUEST_ADDRESS(NativeVec3RotateX), {out, NewVec({0, 1, 0}), kQuarter}), {0, 0, 1});
  ExpectNear(Rotated(TARN_GUEST_ADDRESS(NativeVec3RotateY), {out, NewVec({1, 0, 0}), kQuarter}), {0, 0, -1});
  const Vec3f v{1.5f, -2, 3};
  for (uint32_t routine : {TARN_GUEST_ADDRESS(NativeVec3RotateX), TARN_GUEST_ADDRESS(NativeVec3RotateY),
                           TARN_GUEST_ADDRESS(NativeVec3RotateZ), TARN_GUEST_ADDRESS(NativeVec3RotateAboutObjectX),
                           TARN_GUEST_ADDRESS(NativeVec3RotateAboutObjectZ)}) {
    // Compared exactly, since a zero angle has sine 0 and cosine 1 and leaves nothing to round.
    EXPECT_EQ(Rotated(routine, {out, NewVec(v), 0.0f}), v) << "a zero angle";
  }
  EXPECT_EQ(Rotated(TARN_GUEST_ADDRESS(NativeVec3RotateAxisAngle), {out, NewVec(v), NewVec({0, 0, 1}), 0.0f}), v);
  EXPECT_TRUE(std::isnan(Rotated(TARN_GUEST_ADDRESS(NativeVec3RotateZ),
                                 {out, NewVec(v), std::numeric_limits<float>::quiet_NaN()}).x));
}

TEST_F(VectorRotationTest, AnyAxisAsItIsGiven) {
  const uint32_t out = NewVec({});
  const Vec3f v{1, 2, 3};
  // The z rotation serves as the reference for the axis-angle calls below.
  const Vec3f z = Rotated(TARN_GUEST_ADDRESS(NativeVec3RotateZ), {out, NewVec(v), 0.7f});
  ExpectNear(Rotated(TARN_GUEST_ADDRESS(NativeVec3RotateAxisAngle), {out, NewVec(v), NewVec({0, 0, 1}), 0.7f}), z);
  const Vec3f skewed = Rotated(TARN_GUEST_ADDRESS(NativeVec3RotateAxisAngle), {out, NewVec(v), NewVec({0, 0, 2}), 0.7f});
  // The input has length √14, and a true rotation would keep it; the change shows that the axis is
  // not normalised.
  EXPECT_GT(std::fabs(std::sqrt(skewed.x * skewed.x + skewed.y * skewed.y + skewed.z * skewed.z) -
                      std::sqrt(14.0f)), 0.1f) << "an axis of length 2 scales";
  // The offset comes before the axis in the arguments and is added after the turn, so the expected
  // value is the turned vector plus (10, 20, 30).
  ExpectNear(Rotated(TARN_GUEST_ADDRESS(NativeVec3RotateAxisAngleOffset),
                     {out, NewVec(v), NewVec({10, 20, 30}), NewVec({0, 0, 1}), 0.7f}),
             {z.x + 10, z.y + 20, z.z + 30});
  ExpectNear(Rotated(TARN_GUEST_ADDRESS(NativeVec3RotateAxisAngle), {out, NewVec(v), NewVec({0, 0, 0}), 0.7f}),
             {1, 2, 3});  // a zero axis: no turn
}

TEST_F(VectorRotationTest, AnOutputOverItsInputReadsTheTurnedComponents) {
  const uint32_t separate = NewVec({}), same = NewVec({1, 2, 3});
  Call(TARN_GUEST_ADDRESS(NativeVec3RotateZ), {separate, NewVec({1, 2, 3}), 0.7f});
  Call(TARN_GUEST_ADDRESS(NativeVec3RotateZ), {same, same, 0.7f});
  EXPECT_EQ(Vec(same).x, Vec(separate).x);
  // In place, x is stored first and y is then worked out from the new x. From (1, 2, 3) with angle
  // 0.7, x becomes about -0.52, and y comes to about 1.19 instead of 2.17.
  EXPECT_NE(Vec(same).y, Vec(separate).y);
}

TEST_F(VectorRotationTest, TheCurrentObjectsAxesAreNormalised) {
  const uint32_t out = NewVec({});
  const Vec3f v{1, 0, 0};
  // No axis rows: the plain axis.
  ExpectNear(Rotated(TARN_GUEST_ADDRESS(NativeVec3RotateAboutObjectZ), {out, NewVec(v), kQuarter}), {0, 1, 0});
  // The full-transform bit gives the object axis rows of its own; the call above ran without them.
  const uint32_t turned = NewObject(Bits::kPlaced | Bits::kFullTransform);
  // Rows 0 to 2 are the object's x, y and z axes, here +x, +z and -y at scale 3. Used without
  // normalising, that length would scale the result. The position in row 3 plays no part in the
  // turn.
  math::Store(Matrix(turned), {{{3, 0, 0, 0}, {0, 0, 3, 0}, {0, -3, 0, 0}, {5, 5, 5, 1}}});  // scaled: z is -y
  SetCurrent(turned);
  // About -y: x turns to +z; about +z (row 1): x turns to y.
  ExpectNear(Rotated(TARN_GUEST_ADDRESS(NativeVec3RotateAboutObjectZ), {out, NewVec(v), kQuarter}), {0, 0, 1});
  ExpectNear(Rotated(TARN_GUEST_ADDRESS(NativeVec3RotateAboutObjectY), {out, NewVec(v), kQuarter}), {0, 1, 0});
  ExpectNear(Rotated(TARN_GUEST_ADDRESS(NativeVec3RotateAboutObjectX), {out, NewVec(v), kQuarter}), v);
  // The -3 was the only nonzero entry of row 2. With no direction left to normalise, the native
  // falls back to the plain z axis, so x turns to y again.
  Matrix(turned).m[2][1] = 0.0f;  // a row of no length
  ExpectNear(Rotated(TARN_GUEST_ADDRESS(NativeVec3RotateAboutObjectZ), {out, NewVec(v), kQuarter}), {0, 1, 0});
  SetCurrent(0);
  // The output held about (0, 1, 0) from the call before, so with no current object zeros are
  // written rather than the output being left alone.
  EXPECT_EQ(Rotated(TARN_GUEST_ADDRESS(NativeVec3RotateAboutObjectX), {out, NewVec(v), 1.0f}), (Vec3f{0, 0, 0}));
}

TEST_F(VectorRotationTest, BadAddressesWriteNothing) {
  const uint32_t v = NewVec({1, 2, 3});
  for (uint32_t bad : {0u, 0xFFFFFFF8u}) {
    for (uint32_t routine : {TARN_GUEST_ADDRESS(NativeVec3RotateX), TARN_GUEST_ADDRESS(NativeVec3RotateY),
                             TARN_GUEST_ADDRESS(NativeVec3RotateZ), TARN_GUEST_ADDRESS(NativeVec3RotateAboutObjectX),
                             TARN_GUEST_ADDRESS(NativeVec3RotateAboutObjectY),
                             TARN_GUEST_ADDRESS(NativeVec3RotateAboutObjectZ)}) {
      Call(routine, {bad, v, 1.0f});
      // The good vector is the output here, and the nonzero angle means that a turn made anyway
      // would change it.
      Call(routine, {v, bad, 1.0f});
    }
    Call(TARN_GUEST_ADDRESS(NativeVec3RotateAxisAngle), {v, v, bad, 1.0f});
    Call(TARN_GUEST_ADDRESS(NativeVec3RotateAxisAngleOffset), {v, v, bad, v, 1.0f});
    Call(TARN_GUEST_ADDRESS(NativeVec3RotateAxisAngleOffset), {bad, v, v, v, 1.0f});
  }
  EXPECT_EQ(Vec(v), (Vec3f{1, 2, 3}));
}

}  // namespace
}  // namespace tarn::natives
