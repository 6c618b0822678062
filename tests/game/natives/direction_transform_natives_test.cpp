// The direction transform natives, called as the script VM calls them.
#include "game/natives/direction_transform_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "game/math/types.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;
using math::Mat4f;
using math::Vec3f;

// Rows 0 to 2 are the images of the x, y and z axes and row 3 is the translation, the layout kTurn
// shares.
constexpr Mat4f kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// A turn about z by 0.6 rad with a translation that no native may use.
const Mat4f kTurn = {{{std::cos(0.6f), std::sin(0.6f), 0, 0}, {-std::sin(0.6f), std::cos(0.6f), 0, 0}, {0, 0, 1, 0},
                      {100, 200, 300, 1}}};

// Builds matrices in guest memory and runs the natives on them, reading results back through the
// output vector.
class DirectionTest : public test::NativeTest {
 protected:
  // Copies a host matrix into the guest's format and returns the address, since the natives take
  // matrices by pointer.
  uint32_t NewMatrix(const Mat4f& m) {
    const uint32_t a = NewZeroed(sizeof(math::Matrix44));
    math::Store(At<math::Matrix44>(a), m);
    return a;
  }
  // The output address must be the first argument, because the result is read back from there. If
  // the native writes nothing, this returns what the vector held before.
  Vec3f Turned(uint32_t routine, std::vector<test::NativeArg> args) {
    Call(routine, args);
    return Vec(args[0].bits);
  }
  // The tolerance covers the rounding of sines, cosines and a turn there and back. Results that
  // must be exact are compared with EXPECT_EQ instead.
  void ExpectNear(Vec3f a, Vec3f b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
  }
};

TEST_F(DirectionTest, ScriptMatricesTurnBothWays) {
  const uint32_t identity = NewMatrix(kIdentity), turn = NewMatrix(kTurn);
  const Vec3f v{1.5f, -2, 3};
  const uint32_t out = NewVec({});
  EXPECT_EQ(Turned(TARN_GUEST_ADDRESS(NativeVec3MulMatrix), {out, identity, NewVec(v)}), v);
  EXPECT_EQ(Turned(TARN_GUEST_ADDRESS(NativeVec3MulMatrixTransposed), {out, identity, NewVec(v)}), v);
  // The x component is 1.5·cos 0.6 + 2·sin 0.6, about 2.37. Had the translation row been added, it
  // would be 100 more.
  const Vec3f w = Turned(TARN_GUEST_ADDRESS(NativeVec3MulMatrix), {out, turn, NewVec(v)});
  EXPECT_NEAR(w.x, 1.5f * std::cos(0.6f) + 2 * std::sin(0.6f), 1e-5f) << "no translation";
  // The transpose of a pure rotation is its inverse, so turning w back must give v.
  ExpectNear(Turned(TARN_GUEST_ADDRESS(NativeVec3MulMatrixTransposed), {out, turn, NewVec(w)}), v);
  // The x component: m10·y rounded, then m20·z and m00·x fused.
  const float t = 1.0f / 3.0f;
  // One third has no exact float value, so rounding a product on its own or fusing it into the sum
  // can change the last bit. That is why the next check compares bit patterns and not values.
  const uint32_t odd = NewMatrix({{{t, 0, 0, 0}, {3, 0, 0, 0}, {t, 0, 0, 0}, {0, 0, 0, 1}}});
  const Vec3f x = Turned(TARN_GUEST_ADDRESS(NativeVec3MulMatrix), {out, odd, NewVec({3, t, 3})});
  EXPECT_EQ(std::bit_cast<uint32_t>(x.x), std::bit_cast<uint32_t>(std::fma(t, 3.0f, std::fma(t, 3.0f, 3 * t))));
}

// With one vector as input and output, x is written before y is computed, so y uses the turned x.
// For (1, 2, 3) x becomes about -0.30 in both calls, but y is about 2.22 with a separate output
// and 1.48 in place.
TEST_F(DirectionTest, AnOutputOverItsInputReadsTheTurnedComponents) {
  const uint32_t turn = NewMatrix(kTurn);
  const Vec3f v{1, 2, 3};
  const uint32_t separate = NewVec({}), same = NewVec(v);
  Call(TARN_GUEST_ADDRESS(NativeVec3MulMatrix), {separate, turn, NewVec(v)});
  Call(TARN_GUEST_ADDRESS(NativeVec3MulMatrix), {same, turn, same});
  EXPECT_EQ(Vec(same).x, Vec(separate).x);
  EXPECT_NE(Vec(same).y, Vec(separate).y);
}

TEST_F(DirectionTest, TheCurrentObjectsAxesTurnDirections) {
  const Vec3f v{1, 2, 3};
  // The nines differ from both v and zero, so a native that left the output alone would be
  // noticed.
  const uint32_t out = NewVec({9, 9, 9});
  EXPECT_EQ(Turned(TARN_GUEST_ADDRESS(NativeCurrentObjectDirToWorld), {out, NewVec(v)}), v)
      << "no axis rows: no turn";
  EXPECT_EQ(Turned(TARN_GUEST_ADDRESS(NativeCurrentObjectDirToLocal), {out, NewVec(v)}), v);
  // The full-transform type gives this object axis rows to turn by, which the fixture's own object
  // lacks. SetCurrent then makes it the one the natives look up.
  const uint32_t turned = NewObject(Bits::kPlaced | Bits::kFullTransform);
  math::Store(Matrix(turned), kTurn);
  SetCurrent(turned);
  const Vec3f w = Turned(TARN_GUEST_ADDRESS(NativeCurrentObjectDirToWorld), {out, NewVec(v)});
  // The input is a row vector: x = 1·cos - 2·sin and y = 1·sin + 2·cos, with z untouched by a turn
  // about z.
  ExpectNear(w, {std::cos(0.6f) - 2 * std::sin(0.6f), std::sin(0.6f) + 2 * std::cos(0.6f), 3});
  ExpectNear(Turned(TARN_GUEST_ADDRESS(NativeCurrentObjectDirToLocal), {out, NewVec(w)}), v);
}

// The auxiliary pair takes its axes from the bounds record's matrix. Without that record the
// output becomes zero, unlike the plain pair, which copies the input when the object has no axis
// rows.
TEST_F(DirectionTest, TheBoundsMatrixTurnsTheAuxiliaryDirections) {
  const Vec3f v{1, 2, 3};
  const uint32_t out = NewVec({9, 9, 9});
  EXPECT_EQ(Turned(TARN_GUEST_ADDRESS(NativeCurrentObjectAuxDirToWorld), {out, NewVec(v)}), (Vec3f{0, 0, 0}))
      << "no bounds record: zero";
  // The record must exist before the matrix is stored, because the store goes through the object's
  // bounds address. The type bit then marks the bounds as oriented.
  SetBounds(current_, sizeof(objects::ObjectBounds));
  Object(current_).type = Object(current_).type | Bits::kOrientedBounds;
  math::Store(At<objects::ObjectBounds>(Object(current_).bounds).matrix, kTurn);
  const Vec3f w = Turned(TARN_GUEST_ADDRESS(NativeCurrentObjectAuxDirToWorld), {out, NewVec(v)});
  ExpectNear(Turned(TARN_GUEST_ADDRESS(NativeCurrentObjectAuxDirToLocal), {out, NewVec(w)}), v);
  // Without a current object the four natives write zero. The output still holds a turned vector
  // from above, so a skipped write would show.
  SetCurrent(0);
  for (uint32_t routine : {TARN_GUEST_ADDRESS(NativeCurrentObjectDirToWorld), TARN_GUEST_ADDRESS(NativeCurrentObjectDirToLocal),
                           TARN_GUEST_ADDRESS(NativeCurrentObjectAuxDirToWorld),
                           TARN_GUEST_ADDRESS(NativeCurrentObjectAuxDirToLocal)}) {
    EXPECT_EQ(Turned(routine, {out, NewVec(v)}), (Vec3f{0, 0, 0})) << "no current object";
  }
}

// Takes turns at making the output, the matrix and the input the bad address. Where v is the
// output it must keep its value, so an unreadable input may not lead to a partial write.
TEST_F(DirectionTest, BadAddressesWriteNothing) {
  const uint32_t m = NewMatrix(kTurn), v = NewVec({1, 2, 3});
  // Address 0 is the null case. From 0xFFFFFFF8 just eight bytes remain before the 32-bit space
  // ends, so a twelve-byte vector would run past it.
  for (uint32_t bad : {0u, 0xFFFFFFF8u}) {
    Call(TARN_GUEST_ADDRESS(NativeVec3MulMatrix), {bad, m, v});
    Call(TARN_GUEST_ADDRESS(NativeVec3MulMatrix), {v, bad, v});
    Call(TARN_GUEST_ADDRESS(NativeVec3MulMatrixTransposed), {v, m, bad});
    Call(TARN_GUEST_ADDRESS(NativeCurrentObjectDirToWorld), {bad, v});
    Call(TARN_GUEST_ADDRESS(NativeCurrentObjectDirToLocal), {v, bad});
    Call(TARN_GUEST_ADDRESS(NativeCurrentObjectAuxDirToWorld), {bad, v});
    Call(TARN_GUEST_ADDRESS(NativeCurrentObjectAuxDirToLocal), {v, bad});
  }
  EXPECT_EQ(Vec(v), (Vec3f{1, 2, 3}));
}

}  // namespace
}  // namespace tarn::natives
