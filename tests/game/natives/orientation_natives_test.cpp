// The orientation natives, called through the VM's native-call path.
#include "game/natives/orientation_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/physics/physics_body.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using math::Vec3f;
using Bits = objects::ObjectTypeBits;

class OrientationNativesTest : public test::NativeTest {
 protected:
  void SetTransform(math::Mat4f m) {
    // The type word comes first because it gives the object a full transform; the store then has a
    // whole 4x4 matrix to write into.
    objects::GameObjectApplyTypeWord(current_, Bits::kPlaced | Bits::kFullTransform);
    math::Store(Matrix(current_), m);
  }
  void ExpectRows(const float (&expected)[3][3]) {
    const math::Mat4f m = math::Load(Matrix(current_));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(m[i][j], expected[i][j], 1e-6f) << i << "," << j;
  }
};

// The direction's length does not matter: (0, 0, 5) gives row 1 its old length 2, as (0, 0, 2).
// One other row keeps its direction and the last comes from a cross product: in the X case row 2
// stays (0, 0, 3) and row 0 is (1, 0, 0) × (0, 0, 1) = (0, -1, 0) at length 1.
TEST_F(OrientationNativesTest, AlignAxisYKeepsScaleFourthColumnAndPosition) {
  struct Case {
    const char* name;
    math::Mat4f before;
    Vec3f direction;
    float rows[3][3];
  } cases[] = {
      {"along the old Z axis", {{{2, 0, 0, 7}, {0, 2, 0, 8}, {0, 0, 2, 9}, {1, 2, 3, 1}}}, {0, 0, 5},
       {{2, 0, 0}, {0, 0, 2}, {0, -2, 0}}},
      {"along the present Y axis", {{{1, 0, 0, 7}, {0, 1, 0, 8}, {0, 0, 1, 9}, {1, 2, 3, 1}}}, {0, 3, 0},
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      {"along X, rows of lengths 1, 2, 3", {{{1, 0, 0, 7}, {0, 2, 0, 8}, {0, 0, 3, 9}, {1, 2, 3, 1}}}, {4, 0, 0},
       {{0, -1, 0}, {2, 0, 0}, {0, 0, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetTransform(c.before);  // may drop the physics bit, and with it the last case's body
    const uint32_t linked = NewZeroed(sizeof(physics::PhysicsBody));
    Object(current_).physics = linked;
    Object(current_).type = Object(current_).type | Bits::kPhysicsRep;
    // Cleared by hand so that the 1 read below comes from the call.
    At<objects::LinkedRecordHead>(linked).moved = 0;
    Call(TARN_GUEST_ADDRESS(NativeObjectAlignAxisY), {NewVec(c.direction)});
    ExpectRows(c.rows);
    const math::Mat4f m = math::Load(Matrix(current_));
    EXPECT_EQ(m[0][3], 7.0f);
    EXPECT_EQ(m[1][3], 8.0f);
    EXPECT_EQ(m[2][3], 9.0f);
    EXPECT_EQ(Position(current_), (Vec3f{1, 2, 3}));
    EXPECT_EQ(At<objects::LinkedRecordHead>(linked).moved, 1);
  }
}

TEST_F(OrientationNativesTest, BasisFromADirectionAndAReference) {
  SetTransform({{{3, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 2, 0}, {5, 5, 5, 1}}});
  // In numbers, row 1 is (0, 0, 1) at length 1, row 0 is (0, 0, 1) × (0, 1, 0) = (-1, 0, 0) at
  // length 3, and row 2 is (-1, 0, 0) × (0, 0, 1) = (0, 1, 0) at length 2.
  Call(TARN_GUEST_ADDRESS(NativeObjectSetBasisFromDirection), {NewVec({0, 0, 2}), NewVec({0, 1, 0})});
  // Row 1 along the direction, row 0 = row 1 × reference, row 2 = row 0 × row 1; lengths kept.
  ExpectRows({{-3, 0, 0}, {0, 0, 1}, {0, 2, 0}});
  EXPECT_EQ(Position(current_), (Vec3f{5, 5, 5}));
}

TEST_F(OrientationNativesTest, APositionOnlyObjectGetsAFullTransformFirst) {
  // Here the transform is just a position vector, so the call must make the matrix and carry (1,
  // 1, 1) over before it turns the axes.
  math::Store(At<math::Vec3>(Object(current_).transform), {1, 1, 1});
  Call(TARN_GUEST_ADDRESS(NativeObjectAlignAxisY), {NewVec({0, 0, 1})});
  EXPECT_NE(Object(current_).type & Bits::kFullTransform, 0u);
  ExpectRows({{1, 0, 0}, {0, 0, 1}, {0, -1, 0}});
  EXPECT_EQ(Position(current_), (Vec3f{1, 1, 1}));
}

}  // namespace
}  // namespace tarn::natives
