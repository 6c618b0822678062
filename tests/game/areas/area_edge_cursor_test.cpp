// Edge cursors over a linked area and the scripts' area query that collects them.
#include <cmath>

#include "game/areas/area_edge_cursor.h"
#include "game/areas/area_query_collect.h"
#include "tests/game/areas/linked_area_support.h"

namespace tarn::areas {
namespace {

using orvix::be;
using test::XY;

// Checks how a placement item becomes an edge cursor and which cursors the area query keeps. SetUp
// builds one square area with a link table, room for two cursors and one item; the tests set edge
// values, fill the item through SetItem or Init, and read the cursor back from guest memory. Flags
// are worked out when a cursor is initialised or reversed, so SetEdgeValue has to come first. The
// query tests reuse this fixture with a list of items, where one item can yield a cursor and its
// reversal.
class AreaEdgeCursorTest : public test::LinkedAreaTest {
 protected:
  void SetUp() override {
    LinkedAreaTest::SetUp();
    area_ = NewLinkedArea(test::kSquare4);
    cursor_ = NewZeroed(2 * sizeof(AreaEdgeCursor));
    item_ = NewZeroed(sizeof(PlacementItem));
  }
  AreaEdgeCursor& Cursor(uint32_t c) { return At<AreaEdgeCursor>(c); }
  // The edge value x of the edge that starts at vertex: the table's current byte XOR the state of
  // the entry of that vertex.
  void SetEdgeValue(uint32_t vertex, uint16_t state, uint8_t byte = 0) {
    // The state belongs to one vertex's entry, but the byte is shared by the whole table: after
    // several calls the last byte counts for every edge.
    At<objects::CountedRecord40Entry>(area_.edges[vertex]).current_state = state;
    At<LinkTable>(area_.table).current_byte = byte;
  }
  void SetItem(uint32_t item, uint32_t vertex, math::Vec3f p, uint32_t contour_id = 0, uint32_t object = 1) {
    PlacementItem& i = At<PlacementItem>(item);
    // A default argument can't read a member, so 1 stands for the fixture's own table; other
    // values pass through.
    i.object = object == 1 ? area_.table : object;
    i.contour_id = contour_id;
    i.vertex = vertex;
    math::Store(i.position, p);
  }
  bool Init(uint32_t vertex, math::Vec3f p, uint32_t contour_id = 0) {
    SetItem(item_, vertex, p, contour_id);
    return AreaEdgeCursorInit(cursor_, item_);
  }
  test::LinkedArea area_;
  uint32_t cursor_ = 0, item_ = 0;
};

// With four vertices, vertex 0 steps back to 3 and vertex 3 steps on to 0; a plain minus or plus
// one would leave the contour.
TEST_F(AreaEdgeCursorTest, NeighboursWrapWithinTheContour) {
  struct Case {
    uint32_t vertex, previous, next;
  };
  for (const Case& k : {Case{0, 3, 1}, Case{1, 0, 2}, Case{3, 2, 0}}) {
    ASSERT_TRUE(Init(k.vertex, {1, 1, 0}));
    const AreaEdgeCursor& c = Cursor(cursor_);
    EXPECT_EQ(c.previous_vertex, k.previous) << k.vertex;
    EXPECT_EQ(c.next_vertex, k.next) << k.vertex;
    const XY& p = test::kSquare4[k.previous];
    const XY& n = test::kSquare4[k.next];
    EXPECT_EQ(float(c.previous_position.x), p.x);
    EXPECT_EQ(float(c.previous_position.y), p.y);
    EXPECT_EQ(float(c.next_position.x), n.x);
    EXPECT_EQ(float(c.next_position.y), n.y);
    EXPECT_EQ(c.area, area_.record);
    EXPECT_EQ(c.contour_length, 4u);
    EXPECT_EQ(c.contour_index, 0u);
    EXPECT_EQ(c.contour_start, 0u);
    EXPECT_EQ(c.object, area_.table);
    EXPECT_EQ(float(c.position.x), 1.0f);
    EXPECT_EQ(float(c.scale), kEdgeCursorScale);
    EXPECT_EQ(c.reserved, 0u);
  }
}

// State 0x38 has bits 3, 4 and 5, so those three flags are 1. bits1_and_2 needs both bits: 0x06
// sets it, 0x02 and 0x04 don't. Bit 2 alone shows in no flag.
TEST_F(AreaEdgeCursorTest, FlagsFollowTheEdgeValue) {
  struct Case {
    uint16_t state;
    uint8_t byte;
    EdgeCursorFlags flags;  // bit1, bit3, bit4, bits1_and_2, reserved, blocked, bit5, bit0
  };
  const Case cases[] = {
      {0x00, 0x00, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x01, 0x00, {0, 0, 0, 0, 0, 0, 0, 1}},
      {0x02, 0x00, {1, 0, 0, 0, 0, 0, 0, 0}},
      {0x06, 0x00, {1, 0, 0, 1, 0, 0, 0, 0}},
      {0x04, 0x00, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x38, 0x00, {0, 1, 1, 0, 0, 0, 1, 0}},
      {0x3F, 0x3F, {0, 0, 0, 0, 0, 0, 0, 0}},  // the byte cancels the state
      {0x00, 0x07, {1, 0, 0, 1, 0, 0, 0, 1}},
      {0xFFC0, 0x00, {0, 0, 0, 0, 0, 0, 0, 0}},  // bits past 5 report nothing
  };
  for (const Case& k : cases) {
    SetEdgeValue(1, k.state, k.byte);
    ASSERT_TRUE(Init(1, {4, 2, 0}));
    const EdgeCursorFlags& f = Cursor(cursor_).flags;
    const uint8_t got[] = {f.bit1, f.bit3, f.bit4, f.bits1_and_2, f.reserved, f.blocked, f.bit5, f.bit0};
    const uint8_t want[] = {k.flags.bit1, k.flags.bit3, k.flags.bit4, k.flags.bits1_and_2,
                            k.flags.reserved, k.flags.blocked, k.flags.bit5, k.flags.bit0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], want[i]) << "state " << k.state << " byte " << int(k.byte) << " flag " << i;
  }
}

// The edge direction (0, 1) turned a quarter to the left gives (-1, 0), which points into the
// square.
TEST_F(AreaEdgeCursorTest, EdgeVectorIsTheUnitNormalOfTheEdgeToTheNextVertex) {
  ASSERT_TRUE(Init(1, {4, 2, 0}));  // the edge (4,0) to (4,4)
  const math::Vec3f n = math::Load(Cursor(cursor_).edge_vector);
  EXPECT_NEAR(n.x, -1.0f, 1e-6f);
  EXPECT_NEAR(n.y, 0.0f, 1e-6f);
  EXPECT_NEAR(n.z, 0.0f, 1e-6f);
}

TEST_F(AreaEdgeCursorTest, ReverseSwapsNeighboursAndTakesTheOtherEdgesFlags) {
  SetEdgeValue(1, 0x01);
  SetEdgeValue(0, 0x07);  // the edge from vertex 0 to 1, which the reversed cursor at 1 reports
  ASSERT_TRUE(Init(1, {4, 2, 0}));
  const uint32_t reversed = cursor_ + sizeof(AreaEdgeCursor);
  // The reversed cursor still stands at vertex 1 but looks to vertex 0. Its flags come from the
  // entry of vertex 0, value 0x07, so bits1_and_2 and bit0 are 1, while the source keeps the 0x01
  // of its own edge.
  AreaEdgeCursorReverse(reversed, cursor_);
  const AreaEdgeCursor& c = Cursor(cursor_);
  const AreaEdgeCursor& r = Cursor(reversed);
  EXPECT_EQ(r.previous_vertex, c.next_vertex);
  EXPECT_EQ(r.next_vertex, c.previous_vertex);
  EXPECT_EQ(float(r.previous_position.y), float(c.next_position.y));
  EXPECT_EQ(float(r.next_position.y), float(c.previous_position.y));
  EXPECT_EQ(c.flags.bits1_and_2, 0);
  EXPECT_EQ(r.flags.bits1_and_2, 1);
  EXPECT_EQ(r.flags.bit0, 1);
  EXPECT_EQ(r.contour_start, c.contour_start);
  EXPECT_EQ(r.area, c.area);

  // Twice reversed, in place: the first cursor again.
  AreaEdgeCursorReverse(reversed, reversed);
  // Source and destination are the same block here, so the swap must not read a neighbour it has
  // already overwritten.
  EXPECT_EQ(r.previous_vertex, c.previous_vertex);
  EXPECT_EQ(r.next_vertex, c.next_vertex);
  EXPECT_EQ(r.flags.bits1_and_2, c.flags.bits1_and_2);
  EXPECT_EQ(float(r.edge_vector.x), float(c.edge_vector.x));
}

// From (-10, 2) the previous vertex (0, 4) lies along (10, 2) and the next one (4, 0) along (14,
// -2). The next direction times the normal (0, 1) gives -2, so the facing test fails.
TEST_F(AreaEdgeCursorTest, BlockedMarkIsSetWhenTheFacingTestFailsAndSurvivesReversal) {
  // Far to the side of vertex 0, both neighbours lie in nearly one direction and the next one
  // points against the normal of edge 0 to 1 (0, 1).
  ASSERT_TRUE(Init(0, {-10, 2, 0}));
  EXPECT_EQ(Cursor(cursor_).flags.blocked, 1);
  const uint32_t reversed = cursor_ + sizeof(AreaEdgeCursor);
  AreaEdgeCursorReverse(reversed, cursor_);
  EXPECT_EQ(Cursor(reversed).flags.blocked, 1);

  // At the corner itself the two directions, (0, 4) and (4, 0), stand at right angles, which is
  // wide enough to pass.
  ASSERT_TRUE(Init(0, {0, 0, 0}));
  EXPECT_EQ(Cursor(cursor_).flags.blocked, 0);
}

// A refused item still leaves its vertex in the cursor, with the flag and the contour length at 0.
// Vertex 4 is the first index outside a contour of four.
TEST_F(AreaEdgeCursorTest, ItemsNamingNoPlaceOfTheOutlineAreDropped) {
  struct Case {
    const char* name;
    uint32_t vertex, contour_id;
    bool no_area;
  };
  const Case cases[] = {
      {"vertex past the contour", 4, 0, false},
      {"vertex far past the outline", 0x7FFFFFFF, 0, false},
      {"id of no contour", 0, 0x12345678, false},
      {"object in no area", 0, 0, true},
  };
  for (const Case& k : cases) {
    const uint32_t object = k.no_area ? NewZeroed(sizeof(LinkTable)) : 1u;
    SetItem(item_, k.vertex, {1, 1, 0}, k.contour_id, object);
    EXPECT_FALSE(AreaEdgeCursorInit(cursor_, item_)) << k.name;
    const AreaEdgeCursor& c = Cursor(cursor_);
    EXPECT_EQ(c.flags.bit0, 0) << k.name;
    EXPECT_EQ(c.contour_length, 0u) << k.name;
    EXPECT_EQ(c.vertex, k.vertex) << k.name;
  }
}

// The one link table takes index 0, so the change entries follow at 1 and 2. An unknown id also
// gives 0, and TableRecordHasId is what tells it from the first polygon.
TEST_F(AreaEdgeCursorTest, LocalIndexLooksPastTheLinkTablesInTheChangeEntries) {
  const uint32_t entries = area_.record + uint32_t(offsetof(TableRecord, change_entries));
  for (uint32_t object : {0x5000u, 0x6000u}) {
    const uint32_t slot = AreaVectorEmplace(entries, sizeof(AreaChangeEntry));
    ASSERT_NE(slot, 0u);
    At<AreaChangeEntry>(slot) = {0, object};
  }
  EXPECT_EQ(TableRecordLocalIndex(area_.record, 0), 0u);
  EXPECT_EQ(TableRecordLocalIndex(area_.record, 0x5000), 1u);
  EXPECT_EQ(TableRecordLocalIndex(area_.record, 0x6000), 2u);
  EXPECT_EQ(TableRecordLocalIndex(area_.record, 0x7000), 0u) << "an id that names nothing: polygon 0";
  EXPECT_EQ(TableRecordHasId(area_.record, 0x7000), 0u);
}

TEST_F(AreaEdgeCursorTest, FacingTest) {
  struct Case {
    const char* name;
    math::Vec3f a, b, v, n;
    uint32_t facing;
  };
  // a is the position, b the previous vertex, v the next and n the edge vector. In the wide corner
  // v lies against n (4 * -1 = -4) and still faces, so the normal decides just for narrow corners:
  // in the spikes a product of -1 gives 0, while 1 and 0 give 1.
  const Case cases[] = {
      {"A equal to B", {1, 1, 0}, {1, 1, 0}, {5, 1, 0}, {0, -1, 0}, 1},
      {"A equal to V", {1, 1, 0}, {5, 1, 0}, {1, 1, 0}, {0, -1, 0}, 1},
      {"a wide corner", {0, 0, 0}, {0, 4, 0}, {4, 0, 0}, {-1, 0, 0}, 1},
      {"a spike, next against N", {0, 0, 0}, {10, 1, 0}, {10, -1, 0}, {0, 1, 0}, 0},
      {"a spike, next along N", {0, 0, 0}, {10, -1, 0}, {10, 1, 0}, {0, 1, 0}, 1},
      {"a spike, next across N", {0, 0, 0}, {10, 1, 0}, {10, 0, 0}, {0, 1, 0}, 1},
  };
  for (const Case& k : cases) {
    AreaEdgeCursor& c = Cursor(cursor_);
    math::Store(c.position, k.a);
    math::Store(c.previous_position, k.b);
    math::Store(c.next_position, k.v);
    math::Store(c.edge_vector, k.n);
    EXPECT_EQ(AreaResultFacing(cursor_), k.facing) << k.name;
  }
}

class AreaQueryCollectTest : public AreaEdgeCursorTest {
 protected:
  // A candidate list of n items, all unset.
  uint32_t Candidates(uint32_t n) {
    const uint32_t list = NewZeroed(sizeof(AreaVector));
    for (uint32_t i = 0; i < n; ++i) EXPECT_NE(AreaVectorEmplace(list, sizeof(PlacementItem)), 0u);
    return list;
  }
  // The address comes from the list's current data, so ask for it once the list has its full
  // length.
  uint32_t ItemOf(uint32_t list, uint32_t i) { return At<AreaVector>(list).data + i * uint32_t(sizeof(PlacementItem)); }
  const AreaEdgeCursor& Result(uint32_t out, uint32_t i) {
    // Results are packed at the public size, so a field past that size would be read from the
    // following result.
    return At<AreaEdgeCursor>(out + i * kAreaEdgeCursorPublicSize);
  }
};

TEST_F(AreaQueryCollectTest, EmptyListWritesNothing) {
  const uint32_t out = NewZeroed(2 * kAreaEdgeCursorPublicSize);
  orvix::console::GuestMemset(out, 0xAB, 2 * kAreaEdgeCursorPublicSize);
  EXPECT_EQ(AreaQueryCollect(out, Candidates(0)), 0u);
  EXPECT_EQ(At<uint8_t>(out), 0xAB);
}

TEST_F(AreaQueryCollectTest, KeepsCursorsByTheSelectionInItemOrderFirstLevelFirst) {
  // Vertex v's cursor reports the edge from v to v + 1, its reversal the edge from v to v − 1,
  // which starts at vertex v − 1.
  SetEdgeValue(0, 0x07);  // edges from 0 and 1 qualify, 2 is only meaningful, 3 has bits 1 and 2
  SetEdgeValue(1, 0x07);
  SetEdgeValue(2, 0x01);
  SetEdgeValue(3, 0x06);
  const uint32_t list = Candidates(4);
  SetItem(ItemOf(list, 0), 1, {4, 2, 0});  // both edges qualify: two results
  SetItem(ItemOf(list, 1), 7, {4, 2, 0});  // dropped
  SetItem(ItemOf(list, 2), 2, {4, 4, 0});  // its own edge 2 is only meaningful, its reversal qualifies
  SetItem(ItemOf(list, 3), 3, {0, 4, 0});  // neither: 3 lacks bit 0, 2 lacks bits 1 and 2
  // Four items can give two results each, hence eight slots; the marker word sits right behind the
  // three expected results.
  const uint32_t out = NewZeroed(8 * kAreaEdgeCursorPublicSize + 4);
  At<be<uint32_t>>(out + 3 * kAreaEdgeCursorPublicSize) = 0xDEADBEEF;
  ASSERT_EQ(AreaQueryCollect(out, list), 3u);
  EXPECT_EQ(Result(out, 0).vertex, 1u);
  EXPECT_EQ(Result(out, 0).next_vertex, 2u);
  EXPECT_EQ(Result(out, 1).vertex, 1u);
  EXPECT_EQ(Result(out, 1).next_vertex, 0u);
  EXPECT_EQ(Result(out, 2).vertex, 2u);
  EXPECT_EQ(Result(out, 2).next_vertex, 1u);
  EXPECT_EQ(float(Result(out, 0).scale), kEdgeCursorScale);
  // Only the public 84 bytes of each are written.
  EXPECT_EQ(At<be<uint32_t>>(out + 3 * kAreaEdgeCursorPublicSize), 0xDEADBEEFu);
}

// The point (-10, 2) blocks vertex 0, and the mark with bit 0 of edge 0 is enough to be kept. The
// reversal carries the mark too, but its edge 3 has value 0: without bit 0 it is dropped, and one
// result remains.
TEST_F(AreaQueryCollectTest, ABlockedCursorIsKeptWithoutBitsOneAndTwo) {
  SetEdgeValue(0, 0x01);
  SetEdgeValue(3, 0x00);
  const uint32_t list = Candidates(1);
  SetItem(ItemOf(list, 0), 0, {-10, 2, 0});
  const uint32_t out = NewZeroed(2 * kAreaEdgeCursorPublicSize);
  ASSERT_EQ(AreaQueryCollect(out, list), 1u);
  EXPECT_EQ(Result(out, 0).flags.blocked, 1);
  EXPECT_EQ(Result(out, 0).next_vertex, 1u);
}

}  // namespace
}  // namespace tarn::areas
