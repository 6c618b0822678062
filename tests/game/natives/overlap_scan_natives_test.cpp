// The overlap scan and containment natives, called as the script VM calls them.
#include "game/natives/overlap_scan_natives.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "tests/game/natives/overlap_fixture.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;
using math::Vec3f;

class OverlapScanTest : public test::OverlapTest {
 protected:
  // Neither call takes or returns a cursor: the position lives in the shared global
  // g_overlap_scan_cursor, so a scan depends on what earlier calls left there.
  uint32_t ScanNext() { return Call(TARN_GUEST_ADDRESS(NativeOverlapScanNext), {}); }
  void Begin() { Call(TARN_GUEST_ADDRESS(NativeOverlapScanBegin), {}); }
};

TEST_F(OverlapScanTest, TheScanReportsOverlappingElementsUntilTheEnd) {
  std::vector<uint32_t> list = List(4);
  // Centred at 30 with size 1, the element spans 29.5 to 30.5 in x, well past the current box's
  // face at 10.
  OrientedBox(list[1], {30, 0, 0}, {1, 1, 1});  // far: not reported
  Begin();
  EXPECT_EQ(ScanNext(), list[0]);
  EXPECT_EQ(ScanNext(), list[2]);
  EXPECT_EQ(ScanNext(), list[3]);
  EXPECT_EQ(ScanNext(), 0u);
  // The cursor stands one past the last element examined and stops at the count, so further calls
  // keep answering 0.
  EXPECT_EQ(*g_overlap_scan_cursor, 4);
  EXPECT_EQ(ScanNext(), 0u) << "until the next begin";
  *g_overlap_scan_cursor = 2;
  EXPECT_EQ(ScanNext(), list[2]) << "without a begin the scan goes on where the cursor stands";
}

// The current object's oriented box is placed in the world at the begin and kept for the whole
// scan. Begun at x = 100 it spans 100 to 110 and misses the element at 4 to 6, even though the
// object is back at the origin before the first step. A new begin picks up the new position.
TEST_F(OverlapScanTest, AnOrientedCurrentObjectUsesTheBoxOfTheBegin) {
  Object(current_).type = Object(current_).type | Bits::kPlaced;
  OrientedBox(current_, {5, 5, 5}, {10, 10, 10});
  const uint32_t e = NewObject(0);
  OrientedBox(e, {5, 5, 5}, {2, 2, 2});
  SetList({e});
  Place(current_, {100, 0, 0});
  Begin();
  Place(current_, {0, 0, 0});
  EXPECT_EQ(ScanNext(), 0u) << "the box moved at the begin, not now";
  Begin();
  EXPECT_EQ(ScanNext(), e);
}

TEST_F(OverlapScanTest, ContainsScansFromTheStart) {
  std::vector<uint32_t> list = List(3);
  OrientedBox(list[1], {30, 0, 0}, {1, 1, 1});
  // No begin is needed, because the call restarts the shared cursor itself; it therefore also
  // moves any scan in progress. Finding element 2 leaves the cursor at 3, one past it, and a
  // failed search ends at 3 as well, the count.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeOverlapScanContains), {list[2]}), 1u);
  EXPECT_EQ(*g_overlap_scan_cursor, 3);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeOverlapScanContains), {list[1]}), 0u) << "listed, not overlapping";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeOverlapScanContains), {current_}), 0u);
  EXPECT_EQ(*g_overlap_scan_cursor, 3) << "left at the count";
}

TEST_F(OverlapScanTest, ListsLongerThanTheCursorIndexAreScannedWhole) {
  const std::vector<uint32_t> list = List(300);
  Begin();
  uint32_t n = 0;
  // A walk with the 8-bit cursor would stop after 256 elements; this one has to deliver all 300 in
  // list order before the 0.
  for (uint32_t e; (e = ScanNext()) != 0; ++n) ASSERT_EQ(e, list[n]);
  EXPECT_EQ(n, 300u);
}

// Both faces belong to the box. A NaN is neither below the lower face nor above the upper one, so
// a check that rejects only those two cases lets it through.
TEST_F(OverlapScanTest, PointsOnTheFacesAreInside) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Vec3f p;
    uint32_t inside;
  } cases[] = {
      {"centre", {5, 5, 5}, 1},          {"lower corner", {0, 0, 0}, 1},  {"upper corner", {10, 10, 10}, 1},
      {"below x", {-0.001f, 5, 5}, 0},   {"above y", {5, 10.001f, 5}, 0}, {"above z", {5, 5, 10.5f}, 0},
      {"NaN passes", {nan, nan, nan}, 1}, {"below z", {5, 5, -1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativePointInBounds), {NewVec(c.p)}), c.inside);
  }
  // Size 2 around 5 gives 4 to 6 on each axis, so z = 6 lies on the face and is inside, while x =
  // 8 is outside.
  OrientedBox(current_, {5, 5, 5}, {2, 2, 2});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativePointInBounds), {NewVec({5.5f, 5, 6})}), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativePointInBounds), {NewVec({8, 5, 5})}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativePointInBounds), {0u}), 0u) << "no point";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativePointInBounds), {0xFFFFFFF8u}), 0u) << "past guest memory";
}

TEST_F(OverlapScanTest, AnObjectIsInsideByItsPosition) {
  const uint32_t placed = NewObject(Bits::kPlaced);
  Place(placed, {9, 9, 9});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeObjectInBounds), {placed}), 1u);
  Place(placed, {11, 9, 9});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeObjectInBounds), {placed}), 0u);
  const uint32_t turned = NewObject(Bits::kPlaced | Bits::kFullTransform);
  // Only x is set here, so its sign decides the answer: 1 is within 0 to 10 and -1 is below it.
  Matrix(turned).m[3][0] = 1.0f;  // the position row of a full transform
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeObjectInBounds), {turned}), 1u);
  Matrix(turned).m[3][0] = -1.0f;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeObjectInBounds), {turned}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeObjectInBounds), {0u}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeObjectInBounds), {0xFFFFFFF0u}), 0u) << "no object there";
}

TEST_F(OverlapScanTest, WithoutACurrentObjectTheScanFindsNothing) {
  List(2);
  Begin();
  // The begin above ran with a current object, so the scan is already set up when that object goes
  // away; each later call has to check for it again. The point (5, 5, 5) would be the centre of
  // the fixture's box.
  SetCurrent(0);
  EXPECT_EQ(ScanNext(), 0u);
  Call(TARN_GUEST_ADDRESS(NativeOverlapScanBegin), {});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeOverlapScanContains), {1u}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativePointInBounds), {NewVec({5, 5, 5})}), 0u);
}

}  // namespace
}  // namespace tarn::natives
