// The path natives through the VM's native call: paths through objects' positions, moved, measured,
// evaluated at clamped parameters and segments, and released from the slot table.
#include "game/natives/path_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/core/core_math.h"
#include "game/math/curves/spline_path.h"
#include "game/math/object_transform.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using math::Vec3f;

// Each test gets its own zeroed slot table through the global pointer. TearDown clears that
// pointer before the base fixture goes, so the global does not keep an address from a finished
// test.
class PathNativesTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    table_ = NewZeroed(sizeof(core::CurveSlotTable));
    *core::g_curve_slot_table = table_;
  }
  void TearDown() override {
    *core::g_curve_slot_table = 0;
    NativeTest::TearDown();
  }
  core::CurveSlotTable& Table() { return At<core::CurveSlotTable>(table_); }

  // A path through objects at the given positions; its slot.
  int32_t Create(std::initializer_list<Vec3f> points) {
    // The extra word keeps the allocation above zero bytes for an empty list: no points ask for 4
    // bytes, three points for 16.
    const uint32_t list = NewZeroed(uint32_t(4 * points.size() + 4));
    uint32_t j = 0;
    for (const Vec3f& p : points) {
      const uint32_t object = NewObject(objects::ObjectTypeBits::kPlaced);
      math::Store(At<math::Vec3>(math::ObjectPositionPtr(object)), p);
      At<orvix::be<uint32_t>>(list + 4 * j++) = object;
    }
    // The result is read as signed because a refused creation answers -1, while a slot is 0 or
    // more.
    return int32_t(Call(TARN_GUEST_ADDRESS(NativePathCreate), {uint32_t(points.size()), list, 64u, 1u}));
  }
  // The output starts as 7, 7, 7, so a native that wrote nothing could not be mistaken for one
  // that wrote the zero vector.
  Vec3f Point(int32_t slot, int32_t seg, float t) {
    const uint32_t out = NewVec({7, 7, 7});
    Call(TARN_GUEST_ADDRESS(NativePathPoint), {out, uint32_t(slot), seg, t});
    return Vec(out);
  }
  float Length(int32_t slot, int32_t seg) {
    return CallFloat(TARN_GUEST_ADDRESS(NativePathSegmentLength), {uint32_t(slot), seg});
  }

  uint32_t table_ = 0;
};

// Three points make two segments, 4 and 3 long in a straight line. The lengths are measured along
// a curve, so they get lower bounds only, but the total must equal their float sum exactly.
TEST_F(PathNativesTest, CreatesACopiedPathWithItsLengths) {
  const int32_t slot = Create({{0, 0, 0}, {4, 0, 0}, {4, 3, 0}});
  ASSERT_EQ(slot, 0);
  EXPECT_EQ(Table().header.count, 1);
  const uint32_t path = PathRecordAt(0);
  const math::SplinePath& p = At<math::SplinePath>(path);
  EXPECT_EQ(PathPointCount(path), 3);
  EXPECT_EQ(p.reference_count, 1);
  EXPECT_EQ(p.position_mode, uint8_t(math::SplinePositionMode::kInline));
  EXPECT_EQ(p.tangent_method, uint32_t(math::SplineTangentMethod::kTensionContinuityBias));
  EXPECT_EQ(p.steps, math::kSplineStepsPerSegment) << "the build's clear resets the option word";
  const float l0 = Length(slot, 0), l1 = Length(slot, 1);
  EXPECT_GT(l0, 3.9f);
  EXPECT_GT(l1, 2.9f);
  EXPECT_EQ(float(p.total_length), l0 + l1);
  // Segments 0 and 1 exist, so -1 and 2 are the nearest bad numbers on each side. The two integer
  // limits would expose a range check whose arithmetic overflows.
  for (int32_t bad : {-1, 2, 10, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
    EXPECT_EQ(Length(slot, bad), 0.0f) << bad;
  }
  // Slot 5 lies inside the table but holds no path. 256 is the first number past its 256 slots.
  EXPECT_EQ(Length(5, 0), 0.0f) << "a free slot";
  EXPECT_EQ(Length(256, 0), 0.0f);
}

TEST_F(PathNativesTest, PointsAtClampedSegmentsAndParameters) {
  const int32_t slot = Create({{0, 0, 0}, {4, 0, 0}, {4, 3, 0}});
  EXPECT_EQ(Point(slot, 0, 0.0f), (Vec3f{0, 0, 0}));
  // The arc-length search lands within a chord of a segment's end.
  const Vec3f end = Point(slot, 1, 1.0f);
  EXPECT_NEAR(end.x, 4.0f, 0.06f);
  EXPECT_NEAR(end.y, 3.0f, 0.06f);
  EXPECT_EQ(Point(slot, 0, 2.0f), Point(slot, 0, 1.0f)) << "t clamped to 1";
  EXPECT_EQ(Point(slot, 0, -3.0f), (Vec3f{0, 0, 0})) << "t clamped to 0";
  EXPECT_EQ(Point(slot, 10, 0.0f), end) << "past the last segment: the end, t raised to 1";
  // Segment 2 is the first one past the end, and its t of 0.25 is ignored in favour of the end of
  // segment 1.
  EXPECT_EQ(Point(slot, 2, 0.25f), end);
  // The parameter is dropped together with the bad segment: 0.5 would otherwise give a point
  // inside segment 0.
  EXPECT_EQ(Point(slot, -1, 0.5f), (Vec3f{0, 0, 0})) << "a negative segment: the start of segment 0";
  EXPECT_EQ(Point(slot, std::numeric_limits<int32_t>::min(), 0.5f), (Vec3f{0, 0, 0}));
  EXPECT_EQ(Point(slot, std::numeric_limits<int32_t>::max(), 0.0f), end);
  const Vec3f nan = Point(slot, 0, std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(std::isfinite(nan.x) && std::isfinite(nan.y)) << "a NaN parameter still lands on the path";
}

// A path may have no points or just one. Both still take a slot, and since neither has a segment
// to clamp to, the answer is the zero vector or the single point whatever the segment number.
TEST_F(PathNativesTest, PathsOfFewPointsAndFreeSlots) {
  const int32_t none = Create({});
  const int32_t one = Create({{1, 2, 3}});
  ASSERT_GE(none, 0);
  ASSERT_GE(one, 0);
  for (int32_t seg : {-1, 0, 2, 10}) {
    EXPECT_EQ(Point(none, seg, 0.5f), (Vec3f{0, 0, 0})) << seg;
    EXPECT_EQ(Point(one, seg, 0.5f), (Vec3f{1, 2, 3})) << seg;
  }
  EXPECT_EQ(Length(one, 0), 0.0f);
  EXPECT_EQ(Point(200, 0, 0.5f), (Vec3f{0, 0, 0})) << "a free slot gives GlobalZeroVec3";
  // The low 16 bits are 300, which is past the table as well, so dropping the high half does not
  // turn this into a used slot.
  EXPECT_EQ(Point(0x10000 + 300, 0, 0.5f), (Vec3f{0, 0, 0}));
  Call(TARN_GUEST_ADDRESS(NativePathPoint), {0u, uint32_t(one), 0, 0.5f});  // out 0: no write
}

// The far end moves from (4, 3, 0) to (5, 4, 1). A translation cannot change a distance, so the
// stored length must stay equal to the last bit.
TEST_F(PathNativesTest, TranslateMovesThePointsButNotTheLengths) {
  const int32_t slot = Create({{0, 0, 0}, {4, 0, 0}, {4, 3, 0}});
  const float before = Length(slot, 1);
  Call(TARN_GUEST_ADDRESS(NativePathTranslate), {uint32_t(slot), NewVec({1, 1, 1})});
  EXPECT_EQ(Point(slot, 0, 0.0f), (Vec3f{1, 1, 1}));
  const Vec3f end = Point(slot, 10, 0.0f);
  EXPECT_NEAR(end.x, 5.0f, 0.06f);
  EXPECT_NEAR(end.y, 4.0f, 0.06f);
  EXPECT_EQ(end.z, 1.0f);
  EXPECT_EQ(Length(slot, 1), before);
  Call(TARN_GUEST_ADDRESS(NativePathTranslate), {uint32_t(slot), 0u});  // offset 0: nothing
  // Slot 300 is outside the table. The check below still finds the start at (1, 1, 1), so neither
  // this call nor the null offset moved the path a second time.
  Call(TARN_GUEST_ADDRESS(NativePathTranslate), {300u, NewVec({1, 1, 1})});
  EXPECT_EQ(Point(slot, 0, 0.0f), (Vec3f{1, 1, 1}));
}

TEST_F(PathNativesTest, AFullTableRefusesAndReleaseFreesSlots) {
  // Slots are handed out from the lowest free one, so the k-th creation in an empty table must
  // return k. The 257th then finds no room.
  for (int32_t k = 0; k < 256; ++k) ASSERT_EQ(Create({{float(k), 0, 0}}), k);
  EXPECT_EQ(Create({{0, 0, 0}}), -1);
  const uint32_t release = TARN_GUEST_ADDRESS(NativePathRelease);
  EXPECT_EQ(Call(release, {0x10005u}), 1u) << "only the low 16 bits count";
  EXPECT_EQ(Table().slots[5], 0u);
  EXPECT_EQ(Table().header.count, 255);
  // A second release of the same slot must fail without lowering the count again, which therefore
  // stays at 255.
  EXPECT_EQ(Call(release, {5u}), 0u) << "an empty slot";
  EXPECT_EQ(Call(release, {256u}), 0u);
  EXPECT_EQ(Table().header.count, 255);
  EXPECT_EQ(Create({{9, 9, 9}}), 5) << "the freed slot is the first free one";
}

TEST_F(PathNativesTest, AHeldPathSurvivesItsRelease) {
  const int32_t slot = Create({{0, 0, 0}, {1, 0, 0}});
  const uint32_t path = PathRecordAt(uint32_t(slot));
  // A second holder is imitated by raising the count by hand. The release then gives up only the
  // table's reference: the slot is emptied but the record remains readable.
  At<math::SplinePath>(path).reference_count = 2;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativePathRelease), {uint32_t(slot)}), 1u);
  EXPECT_EQ(At<math::SplinePath>(path).reference_count, 1);
  EXPECT_EQ(PathRecordAt(uint32_t(slot)), 0u);
  // The last reference belongs to the test, so it is given back here.
  math::SplinePathRelease(path);
}

// The pointer is cleared after SetUp installed the table. Creation reports -1, release 0, and the
// point is still written, as zeros over the preset 7s.
TEST_F(PathNativesTest, NoTableGivesTheFailureValues) {
  *core::g_curve_slot_table = 0;
  EXPECT_EQ(Create({{0, 0, 0}}), -1);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativePathRelease), {0u}), 0u);
  EXPECT_EQ(Point(0, 0, 0.5f), (Vec3f{0, 0, 0}));
}

// The first list word is an address that cannot be read and the second a real object. Two entries
// are announced, yet the path has one point, and the good object is not lost to the bad one before
// it.
TEST_F(PathNativesTest, UnreadableObjectsAndListsAreLeftOut) {
  const uint32_t list = NewZeroed(8);
  At<orvix::be<uint32_t>>(list) = 0xFFFFFFF0u;
  const uint32_t object = NewObject(objects::ObjectTypeBits::kPlaced);
  math::Store(At<math::Vec3>(math::ObjectPositionPtr(object)), {2, 2, 2});
  At<orvix::be<uint32_t>>(list + 4) = object;
  const int32_t slot = int32_t(Call(TARN_GUEST_ADDRESS(NativePathCreate), {2u, list, 64u, 1u}));
  ASSERT_GE(slot, 0);
  EXPECT_EQ(PathPointCount(PathRecordAt(uint32_t(slot))), 1);
  EXPECT_EQ(Point(slot, 0, 0.0f), (Vec3f{2, 2, 2}));
  // A null list with a count of 3 yields an empty path in a slot, not the -1 of a failed creation.
  const int32_t none = int32_t(Call(TARN_GUEST_ADDRESS(NativePathCreate), {3u, 0u, 64u, 1u}));
  EXPECT_EQ(PathPointCount(PathRecordAt(uint32_t(none))), 0);
}

}  // namespace
}  // namespace tarn::natives
