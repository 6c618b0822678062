// The natives that scale the current object and read its axis lengths, called through the VM's
// native-call path, with hostile scales beside the ordinary ones.
#include "game/natives/object_scale_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/natives/current_object.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;
using math::Vec3f;

// Gives the current object known axis rows and reads the scales back through the script natives,
// so setters and readers are tested together.
class ObjectScaleTest : public test::NativeTest {
 protected:
  void SetRows(math::Mat4f rows) {
    // The full-transform bit is applied first because that step builds the matrix form; the rows
    // are stored over it afterwards.
    objects::GameObjectApplyTypeWord(current_, Object(current_).type | Bits::kPlaced | Bits::kFullTransform);
    math::Store(Matrix(current_), rows);
  }
  Vec3f Row(int r) { return math::LoadRow3(Matrix(current_), r); }
  // The setter's ratio comes from an estimated row length: near, not exact.
  void ExpectScales(Vec3f expected) {
    const Vec3f s = Scales();
    // The margin is relative: an expected 5 allows 5e-5. An expected 0 would leave no margin and a
    // negative one could never pass, so zero scales are compared exactly instead.
    EXPECT_NEAR(s.x, expected.x, 1e-5f * expected.x);
    EXPECT_NEAR(s.y, expected.y, 1e-5f * expected.y);
    EXPECT_NEAR(s.z, expected.z, 1e-5f * expected.z);
  }
  Vec3f Scales() {
    return {CallFloat(TARN_GUEST_ADDRESS(NativeObjectGetScaleX)), CallFloat(TARN_GUEST_ADDRESS(NativeObjectGetScaleY)),
            CallFloat(TARN_GUEST_ADDRESS(NativeObjectGetScaleZ))};
  }
};

TEST_F(ObjectScaleTest, ReadersMeasureTheAxisRows) {
  EXPECT_EQ(Scales(), (Vec3f{kOne, kOne, kOne})) << "no full transform";
  SetRows({{{2, 0, 0, 0}, {0, 3, 4, 0}, {0, 0, 1, 0}, {7, 8, 9, 1}}});
  // A scale is the length of its row: (0, 3, 4) gives sqrt(9 + 16) = 5. The fourth row is the
  // position and is not measured.
  EXPECT_EQ(Scales(), (Vec3f{2, 5, 1}));
  SetCurrent(0);
  EXPECT_EQ(Scales(), (Vec3f{0, 0, 0}));
}

TEST_F(ObjectScaleTest, AUniformScaleWithinTheToleranceChangesNothing) {
  // A row that a rescale would change in its last bits: left as it is.
  SetRows({{{0.6f, 0.8f, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 0}, {7, 8, 9, 1}}});
  const math::Mat4f before = math::Load(Matrix(current_));
  Call(TARN_GUEST_ADDRESS(NativeObjectSetUniformScale), {1.0f});
  // This is the next float above 1, so the tolerance covers at least one last-place step. The z
  // row has length 0.5 and is still left alone, so a uniform scale is not compared with each axis
  // in turn.
  Call(TARN_GUEST_ADDRESS(NativeObjectSetUniformScale), {1.0f + 0x1p-23f});
  EXPECT_EQ(math::Load(Matrix(current_)), before);
  Call(TARN_GUEST_ADDRESS(NativeObjectSetUniformScale), {2.0f});
  // Past the tolerance every axis is set to the new length, so z goes from 0.5 to 2 and the old
  // proportions are lost.
  ExpectScales({2, 2, 2});
  EXPECT_EQ(Row(3), (Vec3f{7, 8, 9})) << "the position stays";
}

TEST_F(ObjectScaleTest, WithoutAMatrixTheUniformScaleComparesWithOne) {
  Call(TARN_GUEST_ADDRESS(NativeObjectSetUniformScale), {1.0f});
  EXPECT_FALSE(Object(current_).type & Bits::kFullTransform) << "the scale is 1 already";
  // Read before the matrix exists, to show that building it for the scale of 3 does not move the
  // object.
  const Vec3f position = Position(current_);
  Call(TARN_GUEST_ADDRESS(NativeObjectSetUniformScale), {3.0f});
  ASSERT_TRUE(Object(current_).type & Bits::kFullTransform);
  ExpectScales({3, 3, 3});
  EXPECT_EQ(Position(current_), position);
}

TEST_F(ObjectScaleTest, OneAxisSettersGiveTheOthersOne) {
  struct Case {
    const char* name;
    uint32_t routine;
    Vec3f scales;
  } cases[] = {
      {"x", TARN_GUEST_ADDRESS(NativeObjectSetScaleX), {2, 1, 1}},
      {"y", TARN_GUEST_ADDRESS(NativeObjectSetScaleY), {1, 2, 1}},
      {"z", TARN_GUEST_ADDRESS(NativeObjectSetScaleZ), {1, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All axes start at 3, so an axis that reads 1 afterwards was set to 1 and not just left as it
    // was. The rows are restored for each case.
    SetRows({{{3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 1}}});
    Call(c.routine, {2.0f});
    ExpectScales(c.scales);
  }
  Call(TARN_GUEST_ADDRESS(NativeObjectSetScale), {4.0f, 5.0f, 6.0f});
  ExpectScales({4, 5, 6});
}

// Zero, negative and non-finite scales go to GameObjectSetScale unchanged; a later ordinary scale
// must still find usable rows.
TEST_F(ObjectScaleTest, HostileScalesLeaveTheObjectScalable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The x row (1.2, 1.6, 0) has length 2, and a scale multiplies it by scale / length. For -1 that
  // is -0.5, giving (-0.6, -0.8, 0). NaN and both infinities leave the row unchanged.
  struct Case {
    const char* name;
    float first;
    Vec3f after_first;  // the x row after the first scale
  } cases[] = {
      {"0", 0.0f, {0, 0, 0}},
      {"-0", -0.0f, {-0.0f, -0.0f, -0.0f}},
      {"-1", -1.0f, {-0.6f, -0.8f, 0}},
      {"NaN", nan, {1.2f, 1.6f, 0}},
      {"infinity", inf, {1.2f, 1.6f, 0}},
      {"-infinity", -inf, {1.2f, 1.6f, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRows({{{1.2f, 1.6f, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {7, 8, 9, 1}}});
    Call(TARN_GUEST_ADDRESS(NativeObjectSetScale), {c.first, 2.0f, 2.0f});
    const Vec3f x = Row(0);
    EXPECT_NEAR(x.x, c.after_first.x, 1e-6f);
    EXPECT_NEAR(x.y, c.after_first.y, 1e-6f);
    EXPECT_EQ(x.z, c.after_first.z);
    // After a scale of 0 the row is all zeros and has no direction left, yet this call must still
    // give it length 4. The y axis goes from 2 to 1, as with any one-axis setter.
    Call(TARN_GUEST_ADDRESS(NativeObjectSetScaleX), {4.0f});
    const Vec3f s = Scales();
    EXPECT_NEAR(s.x, 4.0f, 1e-5f) << "the axis can be scaled again";
    EXPECT_EQ(s.y, 1.0f);
    EXPECT_TRUE(std::isfinite(Row(0).x) && std::isfinite(Row(0).y) && std::isfinite(Row(0).z));
    EXPECT_EQ(Row(3), (Vec3f{7, 8, 9}));
  }
  SetRows({{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}});
  Call(TARN_GUEST_ADDRESS(NativeObjectSetUniformScale), {nan});
  ExpectScales({2, 2, 2});  // a NaN uniform scale reaches the setter, which keeps the axes
  Call(TARN_GUEST_ADDRESS(NativeObjectSetUniformScale), {0.0f});
  EXPECT_EQ(Scales(), (Vec3f{0, 0, 0}));
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeObjectGetMaxScale)), 0.0f);
  // The current scale of 0 differs from 1, so the call is not skipped by the tolerance check, and
  // rows of length 0 must come back with length 1.
  Call(TARN_GUEST_ADDRESS(NativeObjectSetUniformScale), {1.0f});
  ExpectScales({1, 1, 1});  // back from 0
}

TEST_F(ObjectScaleTest, WithoutACurrentObjectNothingIsScaled) {
  SetRows({{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}});
  // Only the VM's target is cleared; current_ keeps the object, so it can be made current again
  // and measured. Scales read while the target is 0 would be 0 and prove nothing.
  SetCurrent(0);
  for (uint32_t routine : {TARN_GUEST_ADDRESS(NativeObjectSetUniformScale), TARN_GUEST_ADDRESS(NativeObjectSetScaleX),
                           TARN_GUEST_ADDRESS(NativeObjectSetScaleY), TARN_GUEST_ADDRESS(NativeObjectSetScaleZ)}) {
    Call(routine, {5.0f});
  }
  Call(TARN_GUEST_ADDRESS(NativeObjectSetScale), {5.0f, 5.0f, 5.0f});
  SetCurrent(current_);
  EXPECT_EQ(Scales(), (Vec3f{2, 2, 2}));
}

}  // namespace
}  // namespace tarn::natives
