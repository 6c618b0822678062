// The polygon vertex natives through the VM's native call over an area of polygons of 4, 3 and 5
// vertices, the third standing for a change entry: neighbouring vertex numbers, vertices read
// within their polygon only, ids past the link tables and the entries, and objects without a link.
#include "game/natives/polygon_vertex_natives.h"

#include <gtest/gtest.h>

#include <bit>

#include "bridge/guest_function.h"
#include "game/areas/area_agent.h"
#include "game/areas/link_tables.h"
#include "game/objects/counted_record40.h"
#include "game/script/script_vm.h"
#include "orvix/console/memory_routines.h"
#include "tests/game/natives/area_native_fixture.h"

namespace tarn::natives {
namespace {

#define ADDR(name) TARN_GUEST_ADDRESS(name)

class PolygonVertexNativesTest : public test::AreaNativeTest {
 protected:
  void SetUp() override {
    AreaNativeTest::SetUp();
    kOccupant = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kAreaQuery);
    At<areas::AreaAgent>(objects::AreaSideRecord(kOccupant)).parameter_byte = 0x33;
    area_ = NewArea({.polygons = {{{0, 0}, {20, 0}, {20, 20}, {0, 20}},
                                  {{2, 2}, {2, 4}, {4, 4}},
                                  {{10, 10}, {10, 12}, {11, 13}, {12, 12}, {12, 10}}}});
    areas::TableRecord& r = RecordOf(area_);
    r.link_tables = {NewZeroed(8), 2, 2};
    r.change_entries = {NewZeroed(8), 1, 1};
    At<areas::AreaChangeEntry>(r.change_entries.data) = {0, kOccupant};
    result_ = NewVec({9, 9, 9});
  }
  math::Vec3f Vertex(uint32_t object, uint32_t id, uint32_t k) {
    Call(ADDR(NativeGetPolygonVertex), {result_, object, id, k});
    return Vec(result_);
  }

  uint32_t kOccupant = 0;  // the object of the change entry that polygon 2 stands for
  uint32_t area_ = 0;
  uint32_t result_ = 0;
};

TEST_F(PolygonVertexNativesTest, NeighboursWrapAtThePolygonsEnds) {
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
  for (uint32_t k : {3u, 5u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Vertex(area_, 1, k), (math::Vec3f{0, 0, 0})) << k << ": past the polygon, not the next one's";
  }
  EXPECT_EQ(Vertex(area_, kOccupant, 5), (math::Vec3f{0, 0, 0})) << "past the last polygon";
}

TEST_F(PolygonVertexNativesTest, PolygonIdsAreThoseOfTheAreaRecord) {
  struct Case {
    uint32_t id, has;
  } cases[] = {{0, 1}, {1, 1}, {2, 0}, {kOccupant, 1}, {kOccupant + 64, 0}, {0xFFFFFFFF, 0}};
  for (const Case& c : cases) EXPECT_EQ(Call(ADDR(NativeAreaHasPolygon), {area_, c.id}), c.has) << std::hex << c.id;
}

TEST_F(PolygonVertexNativesTest, AnObjectWithoutAnAreaHasNoPolygons) {
  const uint32_t unlinked = NewObject(objects::ObjectTypeBits::kPlaced);
  const uint32_t empty = NewArea({.polygons = {}});
  for (uint32_t object : {unlinked, empty, 0u, 0xFFFFFFF0u}) {
    EXPECT_EQ(Call(ADDR(NativeAreaHasPolygon), {object, 1u}), 0u) << object;
    EXPECT_EQ(Call(ADDR(NativePrevPolygonVertex), {object, 0u, 0u}), 0u) << object;
    EXPECT_EQ(Call(ADDR(NativeNextPolygonVertex), {object, 0u, 3u}), 4u) << object;
    EXPECT_EQ(Vertex(object, 0, 0), (math::Vec3f{0, 0, 0})) << object;
  }
  EXPECT_EQ(Call(ADDR(NativeAreaHasPolygon), {empty, 0u}), 1u) << "0 names every area's first polygon";
}

class PolygonFlagTest : public PolygonVertexNativesTest {
 protected:
  void SetUp() override {
    PolygonVertexNativesTest::SetUp();
    areas::TableRecord& r = RecordOf(area_);
    for (uint32_t t = 0; t < 2; ++t) {
      tables_[t] = NewZeroed(sizeof(objects::CountedRecord40));
      objects::CountedRecord40& table = At<objects::CountedRecord40>(tables_[t]);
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
  Call(ADDR(NativeSetPolygonFlag), {area_, 1u, 3u, 1u});
  EXPECT_EQ(PolygonByte(1), 0x89);
  Call(ADDR(NativeSetPolygonFlag), {area_, 1u, 3u, 0u});
  EXPECT_EQ(PolygonByte(1), 0x81) << "cleared, the other bits kept";
  for (uint32_t bit : {8u, 31u, 32u, 40u, 63u}) {
    Call(ADDR(NativeSetPolygonFlag), {area_, 1u, bit, 1u});
    EXPECT_EQ(PolygonByte(1), 0x81) << bit << ": no bit of the byte";
  }
  Call(ADDR(NativeSetPolygonFlag), {area_, 1u, 67u, 0x100u});  // bit 3 by the low six bits; set is a byte
  EXPECT_EQ(PolygonByte(1), 0x81) << "a set byte of 0 clears";
  Call(ADDR(NativeSetPolygonFlag), {area_, 0u, 67u, 1u});
  EXPECT_EQ(PolygonByte(0), 0x89) << "id 0 is the first link table";

  Call(ADDR(NativeSetPolygonFlag), {area_, kOccupant, 2u, 1u});
  EXPECT_EQ(OccupantFlags(), 0x37) << "an object id: its agent's area flags";
  const uint32_t plain = NewObject(objects::ObjectTypeBits::kPlaced);
  for (uint32_t id : {2u, plain, 0xFFFFFFF0u}) Call(ADDR(NativeSetPolygonFlag), {area_, id, 0u, 1u});
  EXPECT_EQ(PolygonByte(0), 0x89);
  EXPECT_EQ(PolygonByte(1), 0x81);
  EXPECT_EQ(OccupantFlags(), 0x37);
}

TEST_F(PolygonFlagTest, EdgeFlagsAreTheEdgeEntriesStates) {
  Call(ADDR(NativeSetEdgeFlag), {area_, 1u, 2u, 15u, 1u});
  EXPECT_EQ(EdgeFlags(1, 2), 0x8000u);
  Call(ADDR(NativeSetEdgeFlag), {area_, 1u, 2u, 16u, 1u});
  Call(ADDR(NativeSetEdgeFlag), {area_, 1u, 3u, 0u, 1u});   // past the edges
  Call(ADDR(NativeSetEdgeFlag), {area_, 2u, 0u, 0u, 1u});   // past the link tables
  Call(ADDR(NativeSetEdgeFlag), {area_, kOccupant, 0u, 0u, 1u});  // an id is not an index
  for (uint32_t t = 0; t < 2; ++t) {
    for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(EdgeFlags(t, j), t == 1 && j == 2 ? 0x8000u : 0u) << t << " " << j;
  }
  Call(ADDR(NativeSetEdgeFlag), {area_, 1u, 2u, 15u, 0u});
  EXPECT_EQ(EdgeFlags(1, 2), 0u);
}

class PolygonEdgeRecordTest : public PolygonVertexNativesTest {
 protected:
  static constexpr uint32_t kStackBytes = 52 * 8;

  void SetUp() override {
    PolygonVertexNativesTest::SetUp();
    script::ScriptVm& v = At<script::ScriptVm>(vm_);
    stack_ = NewZeroed(kStackBytes);
    orvix::console::GuestMemset(stack_, 0xEE, kStackBytes);
    v.stack_base = stack_;
    v.stack_top = stack_;
    v.stack_end = stack_ + kStackBytes;
    // The area object as the area code reads it: its own area at its flag byte, its polygon byte.
    At<uint8_t>(area_ + 2) = areas::LinkTableBits::kOwnArea;
    At<uint8_t>(area_ + 3) = 0x5A;
  }
  const objects::AreaEdgeInfo& Pushed(uint32_t n) { return At<objects::AreaEdgeInfo>(stack_ + 52 * n); }

  uint32_t stack_ = 0;
};

TEST_F(PolygonEdgeRecordTest, EdgeRecordsDescribeTheEdgeOrAreAll0) {
  EXPECT_EQ(Call(ADDR(NativeGetEdgeRecord), {area_, 0u, 1u, 2u}), 52u);
  const objects::AreaEdgeInfo& own = Pushed(0);
  EXPECT_EQ(own.valid, 1);
  EXPECT_EQ(uint32_t(own.record), area_);
  EXPECT_EQ(uint32_t(own.vertex), 1u);
  EXPECT_EQ(own.neighbour_byte, 0x5A) << "the polygon's own byte";
  EXPECT_EQ(uint32_t(own.position[0]), std::bit_cast<uint32_t>(20.0f));

  EXPECT_EQ(Call(ADDR(NativeGetEdgeRecord), {area_, kOccupant, 3u, 4u}), 52u);
  EXPECT_EQ(Pushed(1).valid, 1);
  EXPECT_EQ(uint32_t(Pushed(1).neighbour), kOccupant);
  EXPECT_EQ(Pushed(1).neighbour_byte, 0x33) << "the occupant agent's area flags";

  struct Case {
    uint32_t object, id, j, k;
    const char* why;
  } cases[] = {
      {area_, 1, 3, 0, "j at the polygon's size"},     {area_, 1, 0, 3, "k at the polygon's size"},
      {area_, kOccupant, 5, 0, "past the polygon"},    {area_, 2, 0, 1, "an id that names nothing"},
      {area_, 1, 0xFFFFFFFF, 0, "a huge j"},           {0xFFFFFFF0u, 0, 0, 1, "no object"},
  };
  uint32_t n = 2;
  for (const Case& c : cases) {
    EXPECT_EQ(Call(ADDR(NativeGetEdgeRecord), {c.object, c.id, c.j, c.k}), 52u) << c.why;
    for (uint32_t b = 0; b < 52; ++b) ASSERT_EQ(At<uint8_t>(stack_ + 52 * n + b), 0) << c.why << " byte " << b;
    ++n;
  }
  EXPECT_EQ(Call(ADDR(NativeGetEdgeRecord), {0u, 0u, 0u, 1u}), 0u) << "a ninth record does not fit";
  EXPECT_EQ(At<script::ScriptVm>(vm_).stack_top, stack_ + kStackBytes);
}

}  // namespace
}  // namespace tarn::natives
