// The polygon vertex natives through the VM's native call over an area of polygons of 4, 3 and 5
// vertices, the third standing for a change entry: neighbouring vertex numbers, vertices read
// within their polygon only, ids past the link tables and the entries, and objects without a link.
#include "game/natives/polygon_vertex_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <utility>
#include <vector>

#include "bridge/guest_function.h"
#include "game/areas/area_agent.h"
#include "game/areas/link_tables.h"
#include "game/core/guest_ref.h"
#include "game/objects/counted_record40.h"
#include "game/script/script_vm.h"
#include "orvix/console/memory_routines.h"
#include "tests/game/natives/area_native_fixture.h"

namespace tarn::natives {
namespace {

#define ADDR(name) TARN_GUEST_ADDRESS(name)

// The three outlines lie one after another, so their first vertices are 0, 4 and 7. Ids 0 and 1
// are link table numbers. The third polygon comes after the two link tables as change entry 0 and
// is named by the address of its occupant, not by the number 2.
class PolygonVertexNativesTest : public test::AreaNativeTest {
 protected:
  void SetUp() override {
    AreaNativeTest::SetUp();
    kOccupant = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kAreaQuery);
    // A value found nowhere else in the fixture shows when a native has read the occupant's agent.
    At<areas::AreaAgent>(objects::AreaSideRecord(kOccupant)).parameter_byte = 0x33;
    area_ = NewArea({.polygons = {{{0, 0}, {20, 0}, {20, 20}, {0, 20}},
                                  {{2, 2}, {2, 4}, {4, 4}},
                                  {{10, 10}, {10, 12}, {11, 13}, {12, 12}, {12, 10}}}});
    areas::TableRecord& r = RecordOf(area_);
    // The two link table addresses are left 0. Their count alone decides which ids are link table
    // numbers, and derived fixtures fill in the records where they are needed.
    r.link_tables = {NewZeroed(8), 2, 2};
    r.change_entries = {NewZeroed(8), 1, 1};
    At<areas::AreaChangeEntry>(r.change_entries.data) = {0, kOccupant};
    result_ = NewVec({9, 9, 9});
  }
  // One result vector serves all calls, so a call that wrote nothing would hand back the vertex of
  // the call before.
  math::Vec3f Vertex(uint32_t object, uint32_t id, uint32_t k) {
    Call(ADDR(NativeGetPolygonVertex), {result_, object, id, k});
    return Vec(result_);
  }

  uint32_t kOccupant = 0;  // the object of the change entry that polygon 2 stands for
  uint32_t area_ = 0;
  uint32_t result_ = 0;
};

TEST_F(PolygonVertexNativesTest, NeighboursWrapAtThePolygonsEnds) {
  // Vertex 0 steps back to the last vertex and the last one steps on to 0. A number past the
  // polygon is not checked: 7 in the polygon of five gives 6 and 8. Id 0xFFFFFFFF names nothing
  // and is answered with the four vertices of polygon 0.
  struct Case {
    uint32_t id, k, prev, next;
  } cases[] = {
      {kOccupant, 0, 4, 1}, {kOccupant, 3, 2, 4}, {kOccupant, 4, 3, 0}, {kOccupant, 7, 6, 8},
      {1, 0, 2, 1},         {1, 2, 1, 0},         {0, 0, 3, 1},         {2, 0, 3, 1},  // 2 names nothing: polygon 0
      {0xFFFFFFFF, 3, 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(ADDR(NativePrevPolygonVertex), {area_, c.id, c.k}), c.prev) << std::hex << c.id << " " << c.k;
    EXPECT_EQ(Call(ADDR(NativeNextPolygonVertex), {area_, c.id, c.k}), c.next) << std::hex << c.id << " " << c.k;
  }
}

TEST_F(PolygonVertexNativesTest, VerticesAreReadWithinTheirPolygonOnly) {
  EXPECT_EQ(Vertex(area_, kOccupant, 2), (math::Vec3f{11, 13, 0})) << "vertex 7 + 2 of the outline";
  EXPECT_EQ(Vertex(area_, 1, 0), (math::Vec3f{2, 2, 0}));
  EXPECT_EQ(Vertex(area_, 0x7000, 1), (math::Vec3f{20, 0, 0})) << "an id that names nothing: polygon 0";
  // Without the limit, vertex 3 of the triangle would be outline entry 4 + 3 = 7, the first vertex
  // of the next polygon. 0xFFFFFFFF would wrap around to entry 3, in the polygon before.
  for (uint32_t k : {3u, 5u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Vertex(area_, 1, k), (math::Vec3f{0, 0, 0})) << k << ": past the polygon, not the next one's";
  }
  // 7 + 5 = 12 is also the length of the whole outline, so nothing at all lies there.
  EXPECT_EQ(Vertex(area_, kOccupant, 5), (math::Vec3f{0, 0, 0})) << "past the last polygon";
}

// Here an unknown id is answered with 0, while the vertex natives fall back to polygon 0 for it.
// Id 2 equals the number of link tables and so is the first that names none.
TEST_F(PolygonVertexNativesTest, PolygonIdsAreThoseOfTheAreaRecord) {
  struct Case {
    uint32_t id, has;
  } cases[] = {{0, 1}, {1, 1}, {2, 0}, {kOccupant, 1}, {kOccupant + 64, 0}, {0xFFFFFFFF, 0}};
  for (const Case& c : cases) EXPECT_EQ(Call(ADDR(NativeAreaHasPolygon), {area_, c.id}), c.has) << std::hex << c.id;
}

// The polygon size counts as 0 in these cases. Stepping back from 0 then stays at 0 and does not
// wrap to 0xFFFFFFFF, and stepping on from 3 gives a plain 4.
TEST_F(PolygonVertexNativesTest, AnObjectWithoutAnAreaHasNoPolygons) {
  const uint32_t unlinked = NewObject(objects::ObjectTypeBits::kPlaced);
  const uint32_t empty = NewArea({.polygons = {}});
  for (uint32_t object : {unlinked, empty, 0u, 0xFFFFFFF0u}) {
    EXPECT_EQ(Call(ADDR(NativeAreaHasPolygon), {object, 1u}), 0u) << object;
    EXPECT_EQ(Call(ADDR(NativePrevPolygonVertex), {object, 0u, 0u}), 0u) << object;
    EXPECT_EQ(Call(ADDR(NativeNextPolygonVertex), {object, 0u, 3u}), 4u) << object;
    EXPECT_EQ(Vertex(object, 0, 0), (math::Vec3f{0, 0, 0})) << object;
  }
  // Id 0 is accepted before the polygons are counted, so even an area without any answers 1.
  EXPECT_EQ(Call(ADDR(NativeAreaHasPolygon), {empty, 0u}), 1u) << "0 names every area's first polygon";
}

// Both link table slots now get real records with three edge entries each, so that flag writes
// have somewhere to land and stray writes can be seen.
class PolygonFlagTest : public PolygonVertexNativesTest {
 protected:
  void SetUp() override {
    PolygonVertexNativesTest::SetUp();
    areas::TableRecord& r = RecordOf(area_);
    for (uint32_t t = 0; t < 2; ++t) {
      tables_[t] = NewZeroed(sizeof(objects::CountedRecord40));
      objects::CountedRecord40& table = At<objects::CountedRecord40>(tables_[t]);
      // The outer two bits are set beforehand, so a write that replaced the whole byte would be
      // noticed.
      table.current_byte = 0x81;
      const uint32_t edges = NewZeroed(4 * 3);
      for (uint32_t j = 0; j < 3; ++j) {
        entries_[t][j] = NewZeroed(sizeof(objects::CountedRecord40Entry));
        At<orvix::be<uint32_t>>(edges + 4 * j) = entries_[t][j];
      }
      table.edges = {edges, 3, 3};
      At<orvix::be<uint32_t>>(r.link_tables.data + 4 * t) = tables_[t];
    }
  }
  uint8_t PolygonByte(uint32_t t) { return At<objects::CountedRecord40>(tables_[t]).current_byte; }
  uint32_t EdgeFlags(uint32_t t, uint32_t j) {
    return At<objects::CountedRecord40Entry>(entries_[t][j]).current_state;
  }
  uint8_t OccupantFlags() { return At<areas::AreaAgent>(objects::AreaSideRecord(kOccupant)).parameter_byte; }

  uint32_t tables_[2] = {};
  uint32_t entries_[2][3] = {};
};

TEST_F(PolygonFlagTest, PolygonFlagsAreTheLinkTablesOrTheOccupantAgents) {
  // Bit 3 is 0x08, and 0x81 | 0x08 gives 0x89.
  Call(ADDR(NativeSetPolygonFlag), {area_, 1u, 3u, 1u});
  EXPECT_EQ(PolygonByte(1), 0x89);
  Call(ADDR(NativeSetPolygonFlag), {area_, 1u, 3u, 0u});
  EXPECT_EQ(PolygonByte(1), 0x81) << "cleared, the other bits kept";
  // These numbers survive the masking to six bits but lie past the byte's eight bits, so they must
  // change nothing. In particular 8 must not come round to bit 0.
  for (uint32_t bit : {8u, 31u, 32u, 40u, 63u}) {
    Call(ADDR(NativeSetPolygonFlag), {area_, 1u, bit, 1u});
    EXPECT_EQ(PolygonByte(1), 0x81) << bit << ": no bit of the byte";
  }
  // 67 & 63 is 3, and the low byte of 0x100 is 0.
  Call(ADDR(NativeSetPolygonFlag), {area_, 1u, 67u, 0x100u});  // bit 3 by the low six bits; set is a byte
  EXPECT_EQ(PolygonByte(1), 0x81) << "a set byte of 0 clears";
  Call(ADDR(NativeSetPolygonFlag), {area_, 0u, 67u, 1u});
  EXPECT_EQ(PolygonByte(0), 0x89) << "id 0 is the first link table";

  // Bit 2 is 0x04, so the agent's 0x33 becomes 0x37.
  Call(ADDR(NativeSetPolygonFlag), {area_, kOccupant, 2u, 1u});
  EXPECT_EQ(OccupantFlags(), 0x37) << "an object id: its agent's area flags";
  const uint32_t plain = NewObject(objects::ObjectTypeBits::kPlaced);
  for (uint32_t id : {2u, plain, 0xFFFFFFF0u}) Call(ADDR(NativeSetPolygonFlag), {area_, id, 0u, 1u});
  EXPECT_EQ(PolygonByte(0), 0x89);
  EXPECT_EQ(PolygonByte(1), 0x81);
  EXPECT_EQ(OccupantFlags(), 0x37);
}

TEST_F(PolygonFlagTest, EdgeFlagsAreTheEdgeEntriesStates) {
  // The highest edge flag is bit 15, 0x8000. The next call uses bit 16, which is already outside
  // and is ignored.
  Call(ADDR(NativeSetEdgeFlag), {area_, 1u, 2u, 15u, 1u});
  EXPECT_EQ(EdgeFlags(1, 2), 0x8000u);
  Call(ADDR(NativeSetEdgeFlag), {area_, 1u, 2u, 16u, 1u});
  Call(ADDR(NativeSetEdgeFlag), {area_, 1u, 3u, 0u, 1u});   // past the edges
  Call(ADDR(NativeSetEdgeFlag), {area_, 2u, 0u, 0u, 1u});   // past the link tables
  Call(ADDR(NativeSetEdgeFlag), {area_, kOccupant, 0u, 0u, 1u});  // an id is not an index
  // All six entries are examined, so a write that went to a neighbouring edge or to the other
  // table would be found as well.
  for (uint32_t t = 0; t < 2; ++t) {
    for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(EdgeFlags(t, j), t == 1 && j == 2 ? 0x8000u : 0u) << t << " " << j;
  }
  Call(ADDR(NativeSetEdgeFlag), {area_, 1u, 2u, 15u, 0u});
  EXPECT_EQ(EdgeFlags(1, 2), 0u);
}

class PolygonEdgeRecordTest : public PolygonVertexNativesTest {
 protected:
  // Room for exactly eight records of 52 bytes, 416 in all. The edge record test fills it
  // completely and then checks that a ninth is refused.
  static constexpr uint32_t kStackBytes = 52 * 8;

  void SetUp() override {
    PolygonVertexNativesTest::SetUp();
    script::ScriptVm& v = At<script::ScriptVm>(vm_);
    stack_ = NewZeroed(kStackBytes);
    // The stack is filled with a nonzero byte, so a record of zeros must have been written and
    // cannot be left over from the allocation.
    orvix::console::GuestMemset(stack_, 0xEE, kStackBytes);
    v.stack_base = stack_;
    v.stack_top = stack_;
    v.stack_end = stack_ + kStackBytes;
    // The area object as the area code reads it: its own area at its flag byte, its polygon byte.
    At<uint8_t>(area_ + 2) = areas::LinkTableBits::kOwnArea;
    At<uint8_t>(area_ + 3) = 0x5A;
  }
  // Nothing is popped during a test, so record n stays at 52 * n from the base.
  const objects::AreaEdgeInfo& Pushed(uint32_t n) { return At<objects::AreaEdgeInfo>(stack_ + 52 * n); }

  uint32_t stack_ = 0;
};

TEST_F(PolygonEdgeRecordTest, EdgeRecordsDescribeTheEdgeOrAreAll0) {
  // The result is the number of bytes pushed, 52 for one record. The last two arguments are the
  // vertices at the ends of the edge.
  EXPECT_EQ(Call(ADDR(NativeGetEdgeRecord), {area_, 0u, 1u, 2u}), 52u);
  const objects::AreaEdgeInfo& own = Pushed(0);
  EXPECT_EQ(own.valid, 1);
  EXPECT_EQ(uint32_t(own.record), area_);
  EXPECT_EQ(uint32_t(own.vertex), 1u);
  EXPECT_EQ(own.neighbour_byte, 0x5A) << "the polygon's own byte";
  // Vertex 1 of the square is (20, 0). The position is compared as the bits of a float because the
  // record holds it as a word.
  EXPECT_EQ(uint32_t(own.position[0]), std::bit_cast<uint32_t>(20.0f));

  // For a polygon that stands for a change entry, the occupant is the neighbour and the byte comes
  // from its agent, not from the area object.
  EXPECT_EQ(Call(ADDR(NativeGetEdgeRecord), {area_, kOccupant, 3u, 4u}), 52u);
  EXPECT_EQ(Pushed(1).valid, 1);
  EXPECT_EQ(uint32_t(Pushed(1).neighbour), kOccupant);
  EXPECT_EQ(Pushed(1).neighbour_byte, 0x33) << "the occupant agent's area flags";

  // A request that cannot be met still pushes a full record, zeroed, so the script receives the
  // same amount of data either way and has to look at valid.
  struct Case {
    uint32_t object, id, j, k;
    const char* why;
  } cases[] = {
      {area_, 1, 3, 0, "j at the polygon's size"},     {area_, 1, 0, 3, "k at the polygon's size"},
      {area_, kOccupant, 5, 0, "past the polygon"},    {area_, 2, 0, 1, "an id that names nothing"},
      {area_, 1, 0xFFFFFFFF, 0, "a huge j"},           {0xFFFFFFF0u, 0, 0, 1, "no object"},
  };
  // Two records are already on the stack. The six cases bring it to eight, which is exactly full.
  uint32_t n = 2;
  for (const Case& c : cases) {
    EXPECT_EQ(Call(ADDR(NativeGetEdgeRecord), {c.object, c.id, c.j, c.k}), 52u) << c.why;
    for (uint32_t b = 0; b < 52; ++b) ASSERT_EQ(At<uint8_t>(stack_ + 52 * n + b), 0) << c.why << " byte " << b;
    ++n;
  }
  // The refused push returns 0 and leaves the top at the end of the stack.
  EXPECT_EQ(Call(ADDR(NativeGetEdgeRecord), {0u, 0u, 0u, 1u}), 0u) << "a ninth record does not fit";
  EXPECT_EQ(At<script::ScriptVm>(vm_).stack_top, stack_ + kStackBytes);
}

// Edge 1 of polygon 1 (the triangle) joins, through the link record its entry word names, the
// second edge node of a polygon of another area: polygon 1 of that area, which shares the area of
// its owner table; the far node is that polygon's edge 2.
class PolygonNeighbourTest : public PolygonEdgeRecordTest {
 protected:
  // The chain to follow runs from near_polygon_ edge 1 by its entry word 1 to links[1], from that
  // link's far end to far_polygon_, and through owner_ to far_record_. There far_polygon_ sits in
  // link table slot 1, which makes it polygon 1.
  void SetUp() override {
    PolygonEdgeRecordTest::SetUp();
    const uint32_t far_area = NewArea({.polygons = {test::kAreaSquare4, {{4, 4}, {6, 4}, {5, 6}}}});
    far_record_ = At<areas::AreaObject>(far_area).owner;
    const uint32_t far_record = far_record_;
    owner_ = Table(areas::LinkTableBits::kOwnArea, far_record, {});
    near_node_ = NewObject(objects::ObjectTypeBits::kPlaced);
    far_node_ = NewObject(objects::ObjectTypeBits::kPlaced);
    // The far node is in the third edge entry, and its place in that list is where the answer edge
    // 2 comes from.
    far_polygon_ = Table(areas::LinkTableBits::kSharedArea, owner_, {{0xFFFF, 0}, {0xFFFF, 0}, {0xFFFF, far_node_}});
    // The far node itself records which polygon it belongs to. Without this the link's end would
    // lead nowhere.
    Extension(far_node_).counted_record = far_polygon_;
    RecordOf(far_area).link_tables = {NewZeroed(8), 2, 2};
    At<orvix::be<uint32_t>>(RecordOf(far_area).link_tables.data + 4) = far_polygon_;
    // The entry word is an index into the links: 0xFFFF means no link, 1 is the slot filled below,
    // and 7 is past the two slots.
    near_polygon_ = Table(0, 0, {{0xFFFF, 0}, {1, near_node_}, {7, 0}});
    link_ = NewZeroed(sizeof(areas::LinkRecord));
    At<areas::LinkRecord>(link_).end_a = near_node_;
    At<areas::LinkRecord>(link_).end_b = far_node_;
    auto& links = At<objects::CountedRecord40>(near_polygon_).links;
    links = {NewZeroed(8), 2, 2};
    At<orvix::be<uint32_t>>(links.data + 4) = link_;
    // Only slot 1 is filled. Slot 0 keeps its null address and serves as the polygon without a
    // link table.
    At<orvix::be<uint32_t>>(RecordOf(area_).link_tables.data + 4) = near_polygon_;
  }
  // A link table of flags and area link whose edges hold {entry word, object}.
  uint32_t Table(uint8_t flags, uint32_t area_link, std::vector<std::pair<uint16_t, uint32_t>> edges) {
    const uint32_t table = NewZeroed(sizeof(objects::CountedRecord40));
    objects::CountedRecord40& t = At<objects::CountedRecord40>(table);
    t.flags = flags;
    t.area_link = area_link;
    const uint16_t n = uint16_t(edges.size());
    // The spare word keeps the allocation above zero bytes for a table without edges, such as the
    // owner's.
    t.edges = {NewZeroed(4 * n + 4), n, n};
    for (uint16_t j = 0; j < n; ++j) {
      const uint32_t entry = NewZeroed(sizeof(objects::CountedRecord40Entry));
      At<objects::CountedRecord40Entry>(entry).entry_word = edges[j].first;
      At<objects::CountedRecord40Entry>(entry).object = edges[j].second;
      At<orvix::be<uint32_t>>(t.edges.data + 4 * j) = entry;
    }
    return table;
  }
  uint32_t Has(uint32_t j) { return Call(ADDR(NativeEdgeHasNeighbour), {area_, 1u, j}); }
  uint32_t Top() { return At<script::ScriptVm>(vm_).stack_top; }

  uint32_t far_record_ = 0;
  uint32_t owner_ = 0, near_node_ = 0, far_node_ = 0, far_polygon_ = 0, near_polygon_ = 0, link_ = 0;
};

TEST_F(PolygonNeighbourTest, AnEdgeWhoseEntryWordNamesALinkHasTheFarPolygonAsNeighbour) {
  EXPECT_EQ(Has(1), 1u);
  EXPECT_EQ(Has(0), 0u) << "entry word 0xFFFF";
  EXPECT_EQ(Has(2), 0u) << "a slot past the link list";
  EXPECT_EQ(Has(3), 0u) << "past the edges";
  EXPECT_EQ(Call(ADDR(NativeEdgeHasNeighbour), {area_, 0u, 1u}), 0u) << "a polygon without a link table";

  // Three words and a vertex of three floats make the 24 bytes of the record.
  EXPECT_EQ(Call(ADDR(NativeGetEdgeNeighbour), {0u, area_, 1u, 1u}), 24u);
  EXPECT_EQ(Top(), stack_ + 24);
  const EdgeNeighbourRecord& r = At<EdgeNeighbourRecord>(stack_);
  EXPECT_EQ(uint32_t(r.owner), owner_);
  EXPECT_EQ(uint32_t(r.polygon), 1u);
  EXPECT_EQ(uint32_t(r.edge), 2u);
  EXPECT_EQ(math::Load(r.vertex), (math::Vec3f{5, 6, 0})) << "vertex 4 + 2 of the far outline";
  // Only the link's first end is compared: a link whose first end is the far node reads it too.
  At<areas::LinkRecord>(link_).end_a = far_node_;
  // With the second end 0, the neighbour can only have been found through the first end. The
  // record lands at 24 because the first one is still on the stack.
  At<areas::LinkRecord>(link_).end_b = 0;
  EXPECT_EQ(Call(ADDR(NativeGetEdgeNeighbour), {0u, area_, 1u, 1u}), 24u);
  EXPECT_EQ(uint32_t(At<EdgeNeighbourRecord>(stack_ + 24).edge), 2u);
}

// One part of the chain is broken at a time and repaired before the next, so each refusal has a
// single cause. Unlike the edge record, a missing neighbour pushes no bytes and leaves the top
// alone.
TEST_F(PolygonNeighbourTest, ANeighbourThatCannotBeFollowedPushesNothing) {
  const auto none = [&](const char* why) {
    const uint32_t top = Top();
    EXPECT_EQ(Call(ADDR(NativeGetEdgeNeighbour), {0u, area_, 1u, 1u}), 0u) << why;
    EXPECT_EQ(Top(), top) << why;
  };
  for (const uint32_t j : {0u, 2u, 3u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Call(ADDR(NativeGetEdgeNeighbour), {0u, area_, 1u, j}), 0u) << j;
  }
  EXPECT_EQ(Top(), stack_);
  At<objects::CountedRecord40>(far_polygon_).flags = areas::LinkTableBits::kOwnArea;
  none("a far polygon that names no owner");
  At<objects::CountedRecord40>(far_polygon_).flags = areas::LinkTableBits::kSharedArea;
  At<objects::CountedRecord40>(far_polygon_).area_link = 0x60020000;
  // The case below means something only if this address really is unreadable, so that is made sure
  // of first.
  ASSERT_FALSE(core::GuestReadable(0x60020000, 4));
  none("an owner that cannot be read");
  At<objects::CountedRecord40>(far_polygon_).area_link = owner_;
  const uint32_t far_tables = At<areas::TableRecord>(far_record_).link_tables.data;
  // The far polygon still names its owner, but its number is found by searching the area's link
  // tables, and it is no longer among them.
  At<orvix::be<uint32_t>>(far_tables + 4) = 0;
  none("a far polygon that is not among its area's link tables");
  At<orvix::be<uint32_t>>(far_tables + 4) = far_polygon_;
  At<orvix::be<uint32_t>>(At<objects::CountedRecord40>(near_polygon_).links.data + 4) = 0x60020000;
  none("a link record that cannot be read");
  // An unreadable link record also counts as no neighbour for the yes or no question.
  EXPECT_EQ(Has(1), 0u);
  At<orvix::be<uint32_t>>(At<objects::CountedRecord40>(near_polygon_).links.data + 4) = link_;
  // Offset 8 is the entry of edge 2, the one that listed the far node. This is the last break, so
  // it is not repaired.
  At<objects::CountedRecord40Entry>(At<orvix::be<uint32_t>>(At<objects::CountedRecord40>(far_polygon_).edges.data + 8))
      .object = 0;
  none("a far node that its polygon does not list");
  // The yes or no question does not search the far polygon's edges, so it can answer 1 where the
  // full record cannot be built.
  EXPECT_EQ(Has(1), 1u) << "the edge still has its neighbour";
}

}  // namespace
}  // namespace tarn::natives
