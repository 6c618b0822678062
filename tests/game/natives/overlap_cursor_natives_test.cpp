// The overlap cursor natives, called as the script VM calls them, over a current object whose
// list holds small objects with axis-aligned or oriented bounds.
#include "game/natives/overlap_cursor_natives.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "tests/game/natives/overlap_fixture.h"

namespace tarn::natives {
namespace {

using C = OverlapCursorBits;
using math::Vec3f;
using test::OverlapTest;

// The start value 0x0C000000 includes 0x04000000, the inclusive bit, which makes a step examine
// the index it stands on instead of the following one. The step clears that bit, and when it finds
// nothing it adds 0x10000000, the exhausted bit. An empty list therefore turns the start value
// into 0x18000000 with the index still 0.
TEST_F(OverlapTest, AnEmptyListEndsTheFirstStep) {
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeOverlapCursorBegin), {}), 0x0C000000u);
  EXPECT_EQ(Next(kOverlapCursorBegin), 0x18000000u);
  Extension(current_).object_count = 3;  // a count without a list
  EXPECT_EQ(Next(kOverlapCursorBegin), 0x18000000u);
}

TEST_F(OverlapTest, TheCursorStepsHoldsAndEnds) {
  const std::vector<uint32_t> list = List(3);
  uint32_t c = Next(kOverlapCursorBegin);
  EXPECT_EQ(c, 0x08000000u) << "index 0 examined, inclusive bit cleared";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeOverlapCursorObject), {c}), list[0]);
  c = Next(c);
  EXPECT_EQ(c & C::kIndex, 1u);
  // Hold puts the inclusive bit back and keeps the index, so 0x08000001 becomes 0x0C000001 and the
  // next step answers index 1 a second time. A script needs this when the element it stands on has
  // to be examined again.
  c = Call(TARN_GUEST_ADDRESS(NativeOverlapCursorHold), {c});
  EXPECT_EQ(c, 0x0C000001u);
  c = Next(c);
  EXPECT_EQ(c, 0x08000001u) << "held: the same index again";
  // The inner step reaches index 2, the last element. The outer one reaches 3, the count, and
  // marks the cursor exhausted there.
  c = Next(Next(c));
  EXPECT_EQ(c, 0x18000003u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeOverlapCursorDone), {c}), 1u);
  EXPECT_EQ(Next(c), c) << "an exhausted cursor stays as it is";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeOverlapCursorObject), {c}), 0u);
  // From 255 the next position would be 256, which the 8-bit field cannot hold, so the index
  // becomes 0 and the exhausted bit is set. The bits 0x00AB0000 pass through, and 0x08000000 is
  // absent only because the input did not have it.
  EXPECT_EQ(Next(0x000000FF | 0x00AB0000), 0x10AB0000u) << "index 255 starts at 256; other bits carried";
}

TEST_F(OverlapTest, ADisabledCurrentObjectEndsEveryWalk) {
  List(3);
  // Every flag except bit 0 is set, so bit 0 alone decides whether the current object takes part.
  Object(current_).flags8 = 0xFE;
  // With the current object disabled the index is reset to 0, here from 2 and below from 5, even
  // when the cursor is already exhausted. With an enabled object an exhausted cursor keeps its
  // index.
  EXPECT_EQ(Next(0x0C000002), 0x18000000u);
  EXPECT_EQ(Next(0x10000005), 0x10000000u);
  SetCurrent(0);
  EXPECT_EQ(Next(kOverlapCursorBegin), 0x18000000u) << "no current object";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeOverlapCursorObject), {0u}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeOverlapCursorRowValue), {0u, 0u, 0u}), 0u);
}

TEST_F(OverlapTest, FiltersChooseTheElementsThatAreTested) {
  std::vector<uint32_t> list = List(4);
  // Each element from 1 to 3 differs from element 0 in its own way, and all four boxes overlap the
  // current one, so the index reached depends on the filter alone. Bit 0x00010000 is on elements 1
  // and 2, and the walk stops at the first of them.
  Object(list[1]).type = Object(list[1]).type | 0x00030000;
  Object(list[2]).type = Object(list[2]).type | 0x00010000;
  Object(list[2]).state = 0x0400;
  Object(list[3]).kind = 7;
  struct Case {
    const char* name;
    uint32_t routine;
    uint32_t argument;
    uint32_t index;  // 4: none
  } cases[] = {
      {"any type", TARN_GUEST_ADDRESS(NativeOverlapNextAnyType), 0x00020000, 1},
      {"all type bits", TARN_GUEST_ADDRESS(NativeOverlapNextAllType), 0x00030000, 1},
      {"all of one bit", TARN_GUEST_ADDRESS(NativeOverlapNextAllType), 0x00010000, 1},
      {"any state", TARN_GUEST_ADDRESS(NativeOverlapNextAnyState), 0x0400, 2},
      {"kind", TARN_GUEST_ADDRESS(NativeOverlapNextKind), 0x107, 3},
      {"kind nobody has", TARN_GUEST_ADDRESS(NativeOverlapNextKind), 9, 4},
      {"own flags share a bit", TARN_GUEST_ADDRESS(NativeOverlapNextSelfMask), 0x01, 0},
      {"own flags share none", TARN_GUEST_ADDRESS(NativeOverlapNextSelfMask), 0x80, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The argument is the filter's mask or kind. For the kind only the low byte counts, so 0x107
    // finds kind 7. The self mask is compared with the current object's flags, not the elements':
    // 0x01 accepts element 0 at once, while 0x80 rejects them all and the walk ends at the count,
    // 4.
    const uint32_t cursor = Call(c.routine, {kOverlapCursorBegin, c.argument});
    EXPECT_EQ(cursor & C::kIndex, c.index);
    EXPECT_EQ((cursor & C::kExhausted) != 0, c.index == 4);
  }
}

// The current bounds span 0 to 10 on each axis in both forms. An oriented element of size 2
// reaches 1 to each side of its centre, so a centre at x = 11 starts at 10 and touches the face,
// which counts as overlap. A position is added to the centre: 5 + 20 = 25 lies outside, -15 + 20 =
// 5 inside. Two axis-aligned boxes are reported without a comparison, even at 50.
TEST_F(OverlapTest, BoundsOfEitherKindAreTestedAgainstEachOther) {
  struct Case {
    const char* name;
    bool x_oriented;
    bool e_oriented;
    Vec3f e_centre;  // an oriented element's centre, or an axis-aligned one's lower corner
    bool e_moved;    // the element is placed at (20, 0, 0) and its position counts
    bool overlap;
  } cases[] = {
      {"boxes: no test at all", false, false, {50, 50, 50}, false, true},
      {"oriented element inside", false, true, {5, 5, 5}, false, true},
      {"oriented element far", false, true, {30, 5, 5}, false, false},
      {"oriented element touching", false, true, {11, 5, 5}, false, true},
      {"moved by its position", false, true, {5, 5, 5}, true, false},
      {"moved back by its position", false, true, {-15, 5, 5}, true, true},
      {"both oriented, close", true, true, {6, 5, 5}, false, true},
      {"both oriented, apart", true, true, {40, 5, 5}, false, false},
      {"oriented current, element box near", true, false, {8, 8, 8}, false, true},
      {"oriented current, element box far", true, false, {30, 30, 30}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.x_oriented) {
      OrientedBox(current_, {5, 5, 5}, {10, 10, 10});
    } else {
      Box(current_, {0, 0, 0}, {10, 10, 10});
    }
    // Without the placed bit the element's bounds are taken as they stand, with no position added.
    const uint32_t e = NewObject(c.e_moved ? uint32_t(Bits::kPlaced) : 0u);
    if (c.e_moved) Place(e, {20, 0, 0});
    if (c.e_oriented) {
      OrientedBox(e, c.e_centre, {2, 2, 2});
    } else {
      Box(e, c.e_centre, {c.e_centre.x + 1, c.e_centre.y + 1, c.e_centre.z + 1});
    }
    SetList({e});
    // The list has one element, so an overlap stops at index 0 and a miss runs on to index 1, the
    // count, with the exhausted bit set.
    EXPECT_EQ(Next(kOverlapCursorBegin), c.overlap ? 0x08000000u : 0x18000001u);
  }
}

TEST_F(OverlapTest, TheCurrentObjectsPositionMovesItsOrientedBox) {
  Object(current_).type = Object(current_).type | Bits::kPlaced;
  OrientedBox(current_, {5, 5, 5}, {10, 10, 10});
  // The box moves from 0..10 to 100..110 in x, away from the element at 4..6. Placing the object
  // back at the origin restores the overlap without touching the bounds.
  Place(current_, {100, 0, 0});
  const uint32_t e = NewObject(0);
  OrientedBox(e, {5, 5, 5}, {2, 2, 2});
  SetList({e});
  EXPECT_EQ(Next(kOverlapCursorBegin), 0x18000001u);
  Place(current_, {0, 0, 0});
  EXPECT_EQ(Next(kOverlapCursorBegin), 0x08000000u);
}

// The index field has 8 bits: a walk of a longer list ends at position 256 instead of wrapping
// to the front and stepping for ever.
TEST_F(OverlapTest, AScriptsLoopOverThreeHundredObjectsEnds) {
  const std::vector<uint32_t> list = List(300);
  std::vector<uint32_t> seen;
  uint32_t c = Call(TARN_GUEST_ADDRESS(NativeOverlapCursorBegin), {});
  // The limit of 1000 steps makes a walk that wraps to the front fail the checks below instead of
  // hanging the test.
  for (uint32_t steps = 0; steps < 1000; ++steps) {
    c = Next(c);
    if (Call(TARN_GUEST_ADDRESS(NativeOverlapCursorDone), {c}) != 0) break;
    seen.push_back(Call(TARN_GUEST_ADDRESS(NativeOverlapCursorObject), {c}));
  }
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeOverlapCursorDone), {c}), 1u);
  ASSERT_EQ(seen.size(), kOverlapCursorPositions);
  for (uint32_t i = 0; i < kOverlapCursorPositions; ++i) ASSERT_EQ(seen[i], list[i]) << i;
  // The step after index 255 leaves 0 in the index field, so only the exhausted bit tells this
  // cursor from one standing on the first element.
  EXPECT_EQ(c & C::kIndex, 0u);
}

TEST_F(OverlapTest, RowValuesComeFromTheNamedRowTable) {
  const std::vector<uint32_t> list = List(2);
  // A row table of two rows for the current object and for element 1.
  const auto table = [&](uint32_t object, uint16_t base) {
    // The table holds a count and the address of an array of big-endian row addresses, one for
    // each row. Each value encodes its origin: 0x113 is base 0x100, row 1 (16) and column 3, so a
    // read from the wrong object, row or column gives a different number.
    const uint32_t t = NewZeroed(sizeof(OverlapRowTable));
    const uint32_t rows = NewZeroed(8);
    At<OverlapRowTable>(t).row_count = 2;
    At<OverlapRowTable>(t).rows = rows;
    for (uint32_t r = 0; r < 2; ++r) {
      const uint32_t row = NewZeroed(sizeof(OverlapRow));
      for (uint32_t k = 0; k < kOverlapRowColumns; ++k) At<OverlapRow>(row).columns[k] = uint16_t(base + 16 * r + k);
      At<orvix::be<uint32_t>>(rows + 4 * r) = row;
    }
    Extension(object).physics_side = t;
  };
  table(current_, 0x100);
  table(list[1], 0x200);
  struct Case {
    const char* name;
    uint32_t cursor;
    uint32_t element;
    uint32_t column;
    uint32_t value;
  } cases[] = {
      {"own row 1", 1u << 14, 0, 3, 0x113},
      {"element 1's row 1", 1 | (1u << 8), 1, 2, 0x212},
      {"column 7", 0, 0, 7, 0x107},
      {"column 8 reads 7", 0, 0, 8, 0x107},
      {"column 255 reads 7", 0, 0, 255, 0x107},
      {"own row past the count", 2u << 14, 0, 0, 0},
      {"element without a table", 0, 1, 0, 0},
      {"element past the count", 5, 1, 0, 0},
      {"exhausted", C::kExhausted | (1u << 14), 0, 0, 0},
  };
  // The cursor carries two row numbers beside the element index: the current object's from bit 14
  // and the element's from bit 8. The second argument chooses between them, 0 for the current
  // object and 1 for the element. Columns above 7 are read as 7, but a row at or past the count
  // answers 0, as does an exhausted cursor whose row would otherwise be valid.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeOverlapCursorRowValue), {c.cursor, c.element, c.column}), c.value);
  }
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeOverlapCursorObject), {2u}), 0u) << "past the count";
}

}  // namespace
}  // namespace tarn::natives
