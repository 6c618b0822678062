// The outline edge queries through the VM's native call: the edge near a point in an area whose
// third polygon stands for a change entry, records pushed on the value stack, and failed searches
// that hand back a cleared record.
#include "game/natives/outline_edge_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/areas/link_tables.h"
#include "game/objects/counted_record40.h"
#include "game/script/script_vm.h"
#include "orvix/console/memory_routines.h"
#include "tests/game/natives/area_native_fixture.h"

namespace tarn::natives {
namespace {

#define ADDR(name) TARN_GUEST_ADDRESS(name)

class OutlineEdgeNativesTest : public test::AreaNativeTest {
 protected:
  // Room for six 40-byte records, 240 bytes; a seventh would need 280.
  static constexpr uint32_t kStackBytes = 256;

  void SetUp() override {
    AreaNativeTest::SetUp();
    script::ScriptVm& v = At<script::ScriptVm>(vm_);
    stack_ = NewZeroed(kStackBytes);
    // A nonzero fill, so a record of zeros was written by the call and not left over from the
    // allocation.
    orvix::console::GuestMemset(stack_, 0xEE, kStackBytes);
    v.stack_base = stack_;
    v.stack_top = stack_;
    v.stack_end = stack_ + kStackBytes;
    area_ = NewArea({.polygons = {{{0, 0}, {20, 0}, {20, 20}, {0, 20}},
                                  {{2, 2}, {2, 4}, {4, 4}, {4, 2}},
                                  {{10, 10}, {10, 12}, {12, 12}, {12, 10}}}});
    // Two polygons of its own (link tables), the third the change entry of an occupant.
    areas::TableRecord& r = RecordOf(area_);
    // Two link tables make polygons 0 and 1 the area's own. Polygon 2 is then entry 2 - 2 = 0 of
    // the change entries, and its id is that entry's object.
    r.link_tables = {NewZeroed(8), 2, 2};
    r.change_entries = {NewZeroed(8), 1, 1};
    kOccupant = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kAreaQuery);
    At<areas::AreaChangeEntry>(r.change_entries.data) = {0, kOccupant};
  }
  const EdgeNearRecord& Pushed(uint32_t n) { return At<EdgeNearRecord>(stack_ + 40 * n); }

  uint32_t kOccupant = 0;  // the object of the change entry that polygon 2 stands for
  uint32_t stack_ = 0;
  uint32_t area_ = 0;
};

TEST_F(OutlineEdgeNativesTest, TheNearEdgeNamesItsPolygonByIdAndItsVerticesWithinIt) {
  // The point is 0.5 below the edge between (12, 10) and (10, 10), within the radius of 1. The
  // result is the number of bytes pushed.
  EXPECT_EQ(Call(ADDR(NativeFindEdgeNear), {area_, NewVec({11, 9.5f, 0}), 1.0f}), 40u);
  const EdgeNearRecord& r = Pushed(0);
  EXPECT_EQ(r.found, 1);
  EXPECT_EQ(uint32_t(r.polygon_id), kOccupant) << "polygon 2 stands for the change entry";
  EXPECT_EQ(uint32_t(r.first_index) + uint32_t(r.second_index), 3u) << "the edge from (12, 10) back to (10, 10)";
  // Vertices 1 and 2 would also add up to 3; the position check rules them out, since the vertex
  // it picks has to be (12, 10). The order of the two ends is left open.
  EXPECT_EQ(math::Load(uint32_t(r.first_index) == 3 ? r.first_position : r.second_position),
            (math::Vec3f{12, 10, 0}));

  // This point is 0.5 from polygon 1's edge at y = 2 and 1.5 from the outer edge at y = 0.
  EXPECT_EQ(Call(ADDR(NativeFindEdgeNear), {area_, NewVec({3, 1.5f, 0}), 1.0f}), 40u);
  EXPECT_EQ(Pushed(1).found, 1);
  EXPECT_EQ(uint32_t(Pushed(1).polygon_id), 1u) << "an own polygon is its own id";
  EXPECT_EQ(At<script::ScriptVm>(vm_).stack_top, stack_ + 80);
}

TEST_F(OutlineEdgeNativesTest, AFailedSearchHandsBackACleared40ByteRecord) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In order: a zero and a negative radius, a NaN coordinate, a point out of reach of the edges,
  // no object, and an object that is no area. The stack still moves by a full 40 bytes for each,
  // as it does when an edge is found.
  struct Case {
    uint32_t object;
    math::Vec3f p;
    float radius;
  } cases[] = {
      {area_, {11, 9.5f, 0}, 0.0f},  {area_, {11, 9.5f, 0}, -1.0f}, {area_, {nan, 9.5f, 0}, 1.0f},
      {area_, {50, 50, 0}, 1.0f},    {0u, {11, 9.5f, 0}, 1.0f},     {NewObject(objects::ObjectTypeBits::kPlaced), {1, 1, 0}, 5.0f},
  };
  uint32_t n = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(Call(ADDR(NativeFindEdgeNear), {c.object, NewVec(c.p), c.radius}), 40u) << n;
    for (uint32_t b = 0; b < 40; ++b) ASSERT_EQ(At<uint8_t>(stack_ + 40 * n + b), 0) << n << " byte " << b;
    ++n;
  }
  EXPECT_EQ(Call(ADDR(NativeFindEdgeNear), {area_, 0u, 1.0f}), 0u) << "a seventh record does not fit";
}

TEST_F(OutlineEdgeNativesTest, ASegmentsFirstCrossingNamesTheEdgeAndItsRecord) {
  At<uint8_t>(area_ + 2) = areas::LinkTableBits::kOwnArea;  // the area as the edge records read it
  At<uint8_t>(area_ + 3) = 0x5A;
  const uint32_t stack_top = stack_;
  // The segment runs down x = 5, clear of the small squares, and meets the outer edge at y = 0.
  // This record takes 68 bytes, so the next one starts at 68.
  EXPECT_EQ(Call(ADDR(NativeGetSegmentCrossing), {area_, NewVec({5, 5, 0}), NewVec({5, -5, 0})}), 68u);
  const SegmentCrossingRecord& r = At<SegmentCrossingRecord>(stack_top);
  EXPECT_EQ(r.crossed, 1);
  EXPECT_EQ(math::Load(r.crossing), (math::Vec3f{5, 0, 0}));
  EXPECT_EQ(uint32_t(r.polygon_id), 0u);
  EXPECT_EQ(uint32_t(r.first_index) + uint32_t(r.second_index), 1u) << "the edge from vertex 0 to 1";
  EXPECT_EQ(r.flags, 0x5A) << "the edge record's polygon byte";
  EXPECT_NE(uint32_t(r.words[0]) | uint32_t(r.words[1]), 0u) << "the edge record's normal";

  // From outside polygon 2 to its inside, through the side at x = 12.
  EXPECT_EQ(Call(ADDR(NativeGetSegmentCrossing), {area_, NewVec({13, 11, 0}), NewVec({11, 11, 0})}), 68u);
  const SegmentCrossingRecord& occupant = At<SegmentCrossingRecord>(stack_top + 68);
  EXPECT_EQ(occupant.crossed, 1);
  EXPECT_EQ(uint32_t(occupant.polygon_id), kOccupant) << "polygon 2 stands for the change entry";
  EXPECT_EQ(math::Load(occupant.crossing).x, 12.0f);

  // First no object, then the area with a segment on open floor that meets no edge.
  for (uint32_t object : {0u, area_}) {
    const uint32_t at = stack_;
    // Two records already take 136 of the 256 bytes and two more would need 272, so the stack is
    // rewound. The first cleared record then overwrites the first crossing's.
    At<script::ScriptVm>(vm_).stack_top = at;
    EXPECT_EQ(Call(ADDR(NativeGetSegmentCrossing), {object, NewVec({5, 5, 0}), NewVec({6, 6, 0})}), 68u);
    for (uint32_t b = 0; b < 68; ++b) ASSERT_EQ(At<uint8_t>(at + b), 0) << object << " byte " << b;
  }
}

TEST_F(OutlineEdgeNativesTest, FlaggedEdgeDistancesMeasureOnlyTheEdgesWithTheFlags) {
  // The link table of polygon 0, its four edges flagged 1, 2, none and 1.
  const uint32_t table = NewZeroed(sizeof(objects::CountedRecord40));
  objects::CountedRecord40& t = At<objects::CountedRecord40>(table);
  t.flags = areas::LinkTableBits::kOwnArea;
  t.area_link = Object(area_).owner;
  const uint32_t edges = NewZeroed(16);
  const uint16_t flags[] = {1, 2, 0, 1};
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t entry = NewZeroed(sizeof(objects::CountedRecord40Entry));
    At<objects::CountedRecord40Entry>(entry).current_state = flags[i];
    At<orvix::be<uint32_t>>(edges + 4 * i) = entry;
  }
  t.edges = {edges, 4, 4};
  // From here the outer edges 0 to 3 are 3, 15, 17 and 5 away, and the small square's side at x =
  // 4 is 1 away. The expected values are the least distance over the edges the mask picks.
  const uint32_t p = NewVec({5, 3, 0});
  struct Case {
    uint32_t mask;
    float want;
    const char* why;
  } cases[] = {
      {1, 3.0f, "edges 0 and 3"},
      {2, 15.0f, "edge 1"},
      {0x10002, 15.0f, "a 16-bit mask"},
      {4, std::sqrt(kFlaggedEdgeFarDistance), "no edge carries it: the root of the far distance"},
      {0, 1.0f, "every edge of the outline, the small square's too"},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(CallFloat(ADDR(NativeFlaggedEdgeDistance), {table, p, c.mask}), c.want) << c.why;
  }
  // Without a polygon object the far distance comes back as it stands, not as its root.
  EXPECT_EQ(CallFloat(ADDR(NativeFlaggedEdgeDistance), {0u, p, 1u}), kFlaggedEdgeFarDistance) << "no polygon object";
  EXPECT_FLOAT_EQ(CallFloat(ADDR(NativeFlaggedEdgeDistance), {table, 0u, 1u}), std::sqrt(kFlaggedEdgeFarDistance));
  // Words that lead out of guest memory carry no flags: an entry (edge 0's), then the list itself.
  constexpr uint32_t kUnmapped = 0x7FFF0000;
  const uint32_t first_entry = At<orvix::be<uint32_t>>(edges);
  At<orvix::be<uint32_t>>(edges) = kUnmapped;
  // Edge 0, at distance 3, drops out with its entry, and edge 3 at 5 is what remains for mask 1.
  EXPECT_FLOAT_EQ(CallFloat(ADDR(NativeFlaggedEdgeDistance), {table, p, 1u}), 5.0f) << "edge 3 alone";
  t.edges.data = kUnmapped;
  EXPECT_FLOAT_EQ(CallFloat(ADDR(NativeFlaggedEdgeDistance), {table, p, 1u}), std::sqrt(kFlaggedEdgeFarDistance))
      << "a list that cannot be read has no edges";
  t.edges.data = edges;
  At<orvix::be<uint32_t>>(edges) = first_entry;
  // Nine entries are claimed where there is storage for four; the answer has to stay that of the
  // four.
  t.edges.count = 9;  // past its capacity
  EXPECT_FLOAT_EQ(CallFloat(ADDR(NativeFlaggedEdgeDistance), {table, p, 1u}), 3.0f);
  t.flags = 0;
  EXPECT_FLOAT_EQ(CallFloat(ADDR(NativeFlaggedEdgeDistance), {table, p, 1u}), std::sqrt(kFlaggedEdgeFarDistance))
      << "a link table in no area";
}

}  // namespace
}  // namespace tarn::natives
