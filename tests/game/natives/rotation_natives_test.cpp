// The rotation natives, called through the VM's native-call path.
#include "game/natives/rotation_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "bridge/guest_function.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using math::Vec3f;
using Bits = objects::ObjectTypeBits;

constexpr float kQuarter = std::numbers::pi_v<float> / 2;

class RotationNativesTest : public test::NativeTest {
 protected:
  // Reads whichever object `current_` names at that moment, so a test must set `current_` before
  // it compares rows.
  math::Mat4f Rows() { return math::Load(Matrix(current_)); }
  // Compares the upper 3 x 3 block and leaves the fourth row and column to other checks. The
  // tolerance is needed because a float quarter turn has a cosine near zero, not exactly zero.
  void ExpectBlock(const float (&expected)[3][3]) {
    const math::Mat4f m = Rows();
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(m[i][j], expected[i][j], 1e-6f) << i << "," << j;
  }
};

// From the identity, a local and a parent turn about the same axis give the same rows, so the
// expected blocks repeat; the next test tells the two orders apart.
TEST_F(RotationNativesTest, QuarterTurnsOfTheIdentity) {
  struct Case {
    const char* name;
    uint32_t routine;
    float rows[3][3];
  } cases[] = {
      {"local X", TARN_GUEST_ADDRESS(NativeObjectRotateLocalX), {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
      {"local Y", TARN_GUEST_ADDRESS(NativeObjectRotateLocalY), {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
      {"local Z", TARN_GUEST_ADDRESS(NativeObjectRotateLocalZ), {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}},
      {"parent X", TARN_GUEST_ADDRESS(NativeObjectRotateParentX), {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
      {"parent Y", TARN_GUEST_ADDRESS(NativeObjectRotateParentY), {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
      {"parent Z", TARN_GUEST_ADDRESS(NativeObjectRotateParentZ), {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    current_ = NewObject(Bits::kPlaced);  // position only: the native gives it a full transform
    math::Store(At<math::Vec3>(Object(current_).transform), {4, 5, 6});
    SetCurrent(current_);
    // The linked record starts zeroed, so a `moved` of 1 after the call must come from the native.
    const uint32_t linked = NewZeroed(sizeof(objects::LinkedRecordHead));
    Object(current_).physics = linked;
    Object(current_).type = Object(current_).type | Bits::kPhysicsRep;
    Call(c.routine, {kQuarter});
    EXPECT_NE(Object(current_).type & Bits::kFullTransform, 0u);
    ExpectBlock(c.rows);
    EXPECT_EQ(Position(current_), (Vec3f{4, 5, 6}));
    EXPECT_EQ(At<objects::LinkedRecordHead>(linked).moved, 1);
  }
}

TEST_F(RotationNativesTest, LocalAndParentTurnsDifferOnATurnedObject) {
  // Each call starts from a new object and replaces `current_`, so the two results share no state.
  auto turned_then = [&](uint32_t routine) {
    current_ = NewObject(Bits::kPlaced | Bits::kFullTransform);
    SetCurrent(current_);
    Call(TARN_GUEST_ADDRESS(NativeObjectRotateLocalX), {kQuarter});
    Call(routine, {kQuarter});
    return Rows();
  };
  // After the X turn the rows are (1,0,0), (0,0,1), (0,-1,0). A local Z turn moves row 1 into row
  // 0, giving (0,0,1); a parent Z turn instead turns row 0 within the parent's XY plane, giving
  // (0,1,0).
  const math::Mat4f local = turned_then(TARN_GUEST_ADDRESS(NativeObjectRotateLocalZ));
  const math::Mat4f parent = turned_then(TARN_GUEST_ADDRESS(NativeObjectRotateParentZ));
  // Local Z turns about the object's own Z, now the parent's -Y; parent Z about the parent's Z.
  EXPECT_NEAR(local[0][1], 0.0f, 1e-6f);
  EXPECT_NEAR(local[0][2], 1.0f, 1e-6f);
  EXPECT_NEAR(parent[0][1], 1.0f, 1e-6f);
  EXPECT_NEAR(parent[0][2], 0.0f, 1e-6f);
  // `current_` is still the object of the second `turned_then` call, the parent case.
  EXPECT_EQ(Matrix(current_).m[0][3], 0.0f) << "the fourth column stays";
}

}  // namespace
}  // namespace tarn::natives
