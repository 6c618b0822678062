// The segment native, called through the VM's native-call path.
#include "game/natives/segment_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/math/matrix_point.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using math::Vec3f;
using Bits = objects::ObjectTypeBits;

// Gives the current object a segment table of two zeroed entries and calls the native on it by
// guest address. The tests read the entries back through the addresses kept in entries_, so they
// can still check them after the table has been emptied or detached.
class SegmentNativesTest : public test::NativeTest {
 protected:
  static constexpr uint32_t kEntryCount = 2;

  void SetUp() override {
    NativeTest::SetUp();
    // The tolerances sit at a fixed guest address, so the page around it has to be committed
    // before the next line can write there. Clearing the low 12 bits rounds the address down to
    // the start of that page.
    CommitOrFail(math::kRowScaleToleranceAddress & ~0xFFFu, 0x1000);
    for (auto& t : At<math::RowScaleTolerance>(math::kRowScaleToleranceAddress).row) t = 0.01f;
    const uint32_t table = NewZeroed(sizeof(SegmentTable));
    const uint32_t array = NewZeroed(4 * (kEntryCount + 1));
    At<SegmentTable>(table).count = kEntryCount;
    At<SegmentTable>(table).entries = array;
    for (uint32_t i = 0; i < kEntryCount; ++i) {
      entries_[i] = NewZeroed(sizeof(SegmentEntry));
      At<orvix::be<uint32_t>>(array + 4 * i) = entries_[i];
    }
    // A word past the count that a missing index check would write through.
    At<orvix::be<uint32_t>>(array + 4 * kEntryCount) = NewZeroed(sizeof(SegmentEntry));
    past_ = At<orvix::be<uint32_t>>(array + 4 * kEntryCount);
    Extension(current_).physics_side = table;
  }
  // The type word is applied first, so the object is already marked as holding a full transform
  // when Matrix resolves the address to store to.
  void Place(math::Mat4f m) {
    objects::GameObjectApplyTypeWord(current_, Bits::kPlaced | Bits::kFullTransform);
    math::Store(Matrix(current_), m);
  }
  SegmentEntry& Entry(uint32_t i) { return At<SegmentEntry>(entries_[i]); }
  void Set(uint32_t index, Vec3f a, Vec3f b, uint32_t local, float value) {
    Call(TARN_GUEST_ADDRESS(NativeObjectSetSegment), {index, NewVec(a), NewVec(b), local, value});
  }

  uint32_t entries_[kEntryCount] = {};
  uint32_t past_ = 0;
};

TEST_F(SegmentNativesTest, WorldPointsAreStoredInTheObjectsFrame) {
  struct Case {
    const char* name;
    math::Mat4f transform;
    // Bits above the low byte do not count: 0x10000 in the last case still means world points,
    // while 0x10001 in the second means local ones.
    uint32_t local;
    Vec3f a, b;
    Vec3f stored_a, stored_b;
  } cases[] = {
      {"rigid", {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}}}, 0, {11, 2, 3}, {10, 0, -1}, {1, 2, 3}, {0, 0, -1}},
      {"local points as they are", {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}}}, 0x10000 | 1, {11, 2, 3},
       {4, 5, 6}, {11, 2, 3}, {4, 5, 6}},
      {"scaled rows: the affine inverse", {{{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}}}, 0x10000, {12, 0, 0},
       {10, 3, 0}, {1, 0, 0}, {0, 3, 0}},
  };
  // In the scaled case x = 12 loses the translation of 10 and is divided by the row length 2,
  // giving 1. A transpose used as the inverse would multiply instead and give 4.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Place(c.transform);
    Set(0x301, c.a, c.b, c.local, 0.25f);  // index: the low byte
    EXPECT_EQ(math::Load(Entry(1).a), c.stored_a);
    EXPECT_EQ(math::Load(Entry(1).b), c.stored_b);
    EXPECT_EQ(Entry(1).value, 0.25f);
  }
}

TEST_F(SegmentNativesTest, APositionOnlyObjectTakesItsTranslationOut) {
  // Without a full transform only the position is subtracted: (2, 2, 2) - (1, 2, 3) = (1, 0, -1).
  math::Store(At<math::Vec3>(Object(current_).transform), {1, 2, 3});
  Set(0, {2, 2, 2}, {1, 2, 3}, 0, -1.0f);
  EXPECT_EQ(math::Load(Entry(0).a), (Vec3f{1, 0, -1}));
  EXPECT_EQ(math::Load(Entry(0).b), (Vec3f{0, 0, 0}));
  EXPECT_EQ(Entry(0).value, -1.0f);
}

TEST_F(SegmentNativesTest, AnIndexPastTheTableOrAnEmptyEntryChangesNothing) {
  // Index 2 equals the count, so it is the first one refused. The array does hold an entry address
  // there, which is why a write would show up in past_.
  Set(kEntryCount, {1, 1, 1}, {1, 1, 1}, 1, 5.0f);
  Set(0xFF, {1, 1, 1}, {1, 1, 1}, 1, 5.0f);
  EXPECT_EQ(At<SegmentEntry>(past_).value, 0.0f);
  At<orvix::be<uint32_t>>(At<SegmentTable>(Extension(current_).physics_side).entries) = 0;
  Set(0, {1, 1, 1}, {1, 1, 1}, 1, 5.0f);  // empty entry
  // Entry 1 is still intact in memory; only the way to it from the object is gone, so its value
  // has to stay at zero.
  Extension(current_).physics_side = 0;
  Set(1, {1, 1, 1}, {1, 1, 1}, 1, 5.0f);  // no table
  EXPECT_EQ(Entry(1).value, 0.0f);
}

}  // namespace
}  // namespace tarn::natives
