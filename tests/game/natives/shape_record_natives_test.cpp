// The natives that read the current object's saved position, axes, shape vectors, bounds and
// children, called through the VM's native-call path.
#include "game/natives/shape_record_natives.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bridge/guest_function.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using math::Vec3f;
using Bits = objects::ObjectTypeBits;

// Calls the getters on the current object after giving it the transform form or bounds record each
// one depends on. The float at each word of the oriented record equals the word's index, so a
// value read back shows the offset it came from.
class ShapeRecordNativesTest : public test::NativeTest {
 protected:
  // An oriented bounds record whose six vectors are (k, k + 0.25, k + 0.5) for k = 1 to 6, in
  // offset order.
  void FillOrientedBounds() {
    Object(current_).type = Object(current_).type | Bits::kOrientedBounds;
    // The record is attached first because the loop writes through the object's bounds address.
    objects::ObjectBounds& b = SetBounds(current_);
    for (uint32_t k = 0; k < sizeof(objects::ObjectBounds) / 4; ++k) {
      At<orvix::be<float>>(Object(current_).bounds + 4 * k) = float(k);
    }
    (void)b;
  }
  // The vector expected at a given word of the filled record: Words(12) is (12, 13, 14).
  Vec3f Words(uint32_t first) { return {float(first), float(first + 1), float(first + 2)}; }
};

TEST_F(ShapeRecordNativesTest, SavedPositionFollowsTheTransformForm) {
  // The -1 values mark the output as untouched: without a saved transform the native must not
  // write at all.
  const uint32_t out = NewVec({-1, -1, -1});
  Call(TARN_GUEST_ADDRESS(NativeObjectGetSavedPosition), {out});
  EXPECT_EQ(Vec(out), (Vec3f{-1, -1, -1})) << "no saved half";
  objects::GameObjectApplyTypeWord(current_, Bits::kPlaced | Bits::kSavedTransform);
  math::Store(At<math::Vec3>(Object(current_).transform + 12), {7, 8, 9});
  Call(TARN_GUEST_ADDRESS(NativeObjectGetSavedPosition), {out});
  EXPECT_EQ(Vec(out), (Vec3f{7, 8, 9})) << "position-only: the three floats after the position";
  objects::GameObjectApplyTypeWord(current_, Bits::kPlaced | Bits::kFullTransform | Bits::kSavedTransform);
  // The saved matrix follows the 64-byte current one, and its translation row starts 48 bytes in:
  // 64 + 48 = 112.
  math::Store(At<math::Vec3>(Object(current_).transform + 112), {4, 5, 6});
  Call(TARN_GUEST_ADDRESS(NativeObjectGetSavedPosition), {out});
  EXPECT_EQ(Vec(out), (Vec3f{4, 5, 6}));
}

TEST_F(ShapeRecordNativesTest, AxesAreScaledToUnitLength) {
  const uint32_t out = NewVec({});
  // A nonzero position, so that an axis read from the position floats by mistake would show.
  math::Store(At<math::Vec3>(Object(current_).transform), {5, 6, 7});
  Call(TARN_GUEST_ADDRESS(NativeObjectGetAxisY), {out});
  EXPECT_EQ(Vec(out), (Vec3f{0, 1, 0})) << "a position-only object is not turned";
  objects::GameObjectApplyTypeWord(current_, Bits::kPlaced | Bits::kFullTransform);
  math::Matrix44& m = Matrix(current_);
  // The fourth column must not enter the length. Row 0 is (3, 0, 4) with length 5, giving (0.6, 0,
  // 0.8); counting the 9 would make it the root of 106.
  math::Store(m, {{{3, 0, 4, 9}, {0, 2, 0, 9}, {0, 0, 0, 9}, {1, 1, 1, 1}}});
  struct Case {
    uint32_t routine;
    Vec3f expected;
  } cases[] = {
      {TARN_GUEST_ADDRESS(NativeObjectGetAxisX), {0.6f, 0, 0.8f}},
      {TARN_GUEST_ADDRESS(NativeObjectGetAxisY), {0, 1, 0}},
  };
  for (const Case& c : cases) {
    Call(c.routine, {out});
    EXPECT_EQ(Vec(out), c.expected);
  }
  Call(TARN_GUEST_ADDRESS(NativeObjectGetAxisZ), {out});
  // Scaling a row of length zero divides by zero, and the result is passed on as it is, not
  // replaced by a default axis.
  EXPECT_FALSE(std::isfinite(Vec(out).x)) << "a zero row has no direction";
}

TEST_F(ShapeRecordNativesTest, ShapeVectorsAreCopiedAsTheRecordHoldsThem) {
  FillOrientedBounds();
  struct Case {
    uint32_t routine;
    // The byte offset divided by four: offset 48 is word 12, offset 112 is word 28.
    uint32_t first_word;
  } cases[] = {
      {TARN_GUEST_ADDRESS(NativeShapeGetMin), 0},       {TARN_GUEST_ADDRESS(NativeShapeGetMax), 3},
      {TARN_GUEST_ADDRESS(NativeShapeGetVector48), 12}, {TARN_GUEST_ADDRESS(NativeShapeGetVector64), 16},
      {TARN_GUEST_ADDRESS(NativeShapeGetVector80), 20}, {TARN_GUEST_ADDRESS(NativeShapeGetVector112), 28},
      {TARN_GUEST_ADDRESS(NativeShapeGetPoint96), 24},
  };
  const uint32_t out = NewVec({});
  // Cleared so that the point at offset 96 comes out raw as (24, 25, 26). For a placed object it
  // would have the position added, as the end of the test shows.
  Object(current_).type = Object(current_).type & ~Bits::kPlaced;
  for (const Case& c : cases) {
    Call(c.routine, {out});
    EXPECT_EQ(Vec(out), Words(c.first_word)) << c.first_word;
  }
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeShapeGetX112)), 28.0f);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeShapeGetY112)), 29.0f);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeShapeGetZ112)), 30.0f);

  Object(current_).type = Object(current_).type | Bits::kPlaced;
  math::Store(At<math::Vec3>(Object(current_).transform), {100, 200, 300});
  Call(TARN_GUEST_ADDRESS(NativeShapeGetPoint96), {out});
  EXPECT_EQ(Vec(out), (Vec3f{124, 225, 326})) << "a placed object adds its position";
}

TEST_F(ShapeRecordNativesTest, VectorsPastTheBoxOfAShortRecordAreNotRead) {
  Object(current_).type = Object(current_).type | Bits::kBoundsBox;
  // The record is only as long as the box, so offsets 48, 96 and 112 lie past its end and must not
  // be read.
  SetBounds(current_, objects::kBoundsBoxBytes);
  const uint32_t out = NewVec({-1, -1, -1});
  for (uint32_t routine : {TARN_GUEST_ADDRESS(NativeShapeGetVector48), TARN_GUEST_ADDRESS(NativeShapeGetVector112),
                           TARN_GUEST_ADDRESS(NativeShapeGetPoint96)}) {
    Call(routine, {out});
    EXPECT_EQ(Vec(out), (Vec3f{-1, -1, -1}));
  }
  // A getter that returns a float has no output to leave alone, so it answers 0 where the vector
  // getters write nothing.
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeShapeGetX112)), 0.0f);
  Object(current_).bounds = 0;
  Call(TARN_GUEST_ADDRESS(NativeShapeGetMin), {out});
  EXPECT_EQ(Vec(out), (Vec3f{-1, -1, -1})) << "no shape record";
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeBoundsSizeX)), 0.0f);
}

TEST_F(ShapeRecordNativesTest, SizesAndSettingTheBounds) {
  Object(current_).type = Object(current_).type | Bits::kBoundsBox;
  SetBounds(current_, objects::kBoundsBoxBytes);
  const uint32_t min = NewVec({2, -1, 0.5f});
  const uint32_t max = NewVec({5, 3, 0.75f});
  // Cleared so that the mark seen after the call can only come from it.
  Object(current_).box_written = 0;
  Call(TARN_GUEST_ADDRESS(NativeObjectSetBounds), {min, max});
  EXPECT_EQ(Object(current_).box_written, objects::kBoxWritten);
  // Each size is maximum minus minimum: 5 - 2, 3 - (-1) and 0.75 - 0.5.
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeBoundsSizeX)), 3.0f);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeBoundsSizeY)), 4.0f);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeBoundsSizeZ)), 0.25f);

  // Only the type bit goes; the bounds record stays attached, so the last check can read it and
  // find the earlier maximum.
  Object(current_).type = Object(current_).type & ~Bits::kBoundsBox;
  Object(current_).box_written = 0;
  const uint32_t far = NewVec({50, 50, 50});
  Call(TARN_GUEST_ADDRESS(NativeObjectSetBounds), {min, far});
  EXPECT_EQ(Object(current_).box_written, 0u) << "no bounds box: nothing written";
  EXPECT_EQ(math::Load(At<math::Aabb>(Object(current_).bounds).max), (Vec3f{5, 3, 0.75f}));
}

TEST_F(ShapeRecordNativesTest, ChildrenByIndex) {
  const uint32_t a = NewObject(Bits::kPlaced);
  const uint32_t b = NewObject(Bits::kPlaced);
  const uint32_t count = TARN_GUEST_ADDRESS(NativeObjectGetChildCount);
  const uint32_t child = TARN_GUEST_ADDRESS(NativeObjectGetChild);
  EXPECT_EQ(Call(count, {}), 0u) << "no component record";
  EXPECT_EQ(Call(child, {0}), 0u);
  SetChildren(current_, {a, b});
  EXPECT_EQ(Call(count, {}), 2u);
  struct Case {
    // The index is signed. 2 is the first past the children and -1 must not pass as small.
    // 0x7FFFFFFF times four wraps to -4 in 32 bits, so the range has to be checked before an
    // offset is formed.
    int32_t index;
    uint32_t expected;
  } cases[] = {{0, a}, {1, b}, {2, 0}, {-1, 0}, {0x7FFFFFFF, 0}};
  for (const Case& c : cases) EXPECT_EQ(Call(child, {c.index}), c.expected) << c.index;
}

}  // namespace
}  // namespace tarn::natives
