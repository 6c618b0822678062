/*
 * Builds areas in the current world's list, runs the area queries on them and reads the answers
 * back from guest memory. Five queries are covered: an area at a point, the innermost area there,
 * the nearest edge, the outline vertices within a radius, and the areas whose id matches a mask
 * and value. The queries take their areas from the current world and not from their first
 * argument, which is 0 in nearly all calls here. Areas are visited in the order they were
 * appended, so several tests put the wrong answer first in the list.
 */
#include "game/app/area_queries.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/heap.h"
#include "game/core/vectors.h"
#include "tests/game/app/area_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::app {
namespace {

using areas::AreaLinkBits;
using test::AreaShape;
using test::kSquare4;
using test::XY;

class AreaQueryTest : public test::AreaTest {
 protected:
  // The summary record is allocated once, on the first call and before the heap is measured. It is
  // therefore counted in every reading, and the difference of two readings shows only what the
  // code between them allocated or freed.
  uint32_t UsedBytes() {
    if (summary_ == 0) summary_ = core::NewLocked(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }
  uint32_t Circle(float x, float y, float z, float r) {
    const uint32_t c = NewZeroed(sizeof(math::Sphere));
    At<math::Sphere>(c) = {{x, y, z}, r};
    return c;
  }
  // Copies the records out of a query's result vector, whose elements lie 24 bytes apart.
  std::vector<AreaVertexRecord> Records(uint32_t vector) {
    const areas::AreaVector& v = At<areas::AreaVector>(vector);
    std::vector<AreaVertexRecord> out;
    for (uint32_t i = 0; i < v.count; ++i) out.push_back(At<AreaVertexRecord>(v.data + 24 * i));
    return out;
  }
  uint32_t summary_ = 0;
};

// The nested squares of the innermost cases: an outer one, then a small one inside it.
AreaShape Square(float x0, float y0, float x1, float y1, XY position = {0, 0}) {
  // The corners run counter-clockwise when x0 < x1 and y0 < y1, which the fixture needs to give
  // the vertices outward normals.
  AreaShape shape{{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}};
  // The position goes to the area's child object. The innermost search judges nesting by it, so it
  // can be set apart from the polygon.
  shape.position = position;
  return shape;
}

// The first case passes every condition and each later one breaks a single condition. The masks
// must share a bit: 0x6 and 0x2 share one, 0x6 and 0x1 do not, and a query mask of 0 shares none
// even with 0xFFFF.
TEST_F(AreaQueryTest, OnlyQualifyingAreasAnswerThePointEdgeAndVertexQueries) {
  struct Case {
    const char* name;
    uint8_t link_flags;
    uint16_t area_mask, query_mask;
    bool tagged;
    bool answers;
  };
  const Case cases[] = {
      {"linked", AreaLinkBits::kLinked, 0x6, 0x2, false, true},
      {"linked and excluded", AreaLinkBits::kLinked | AreaLinkBits::kExcluded, 0x6, 0x2, false, false},
      {"not linked", 0, 0x6, 0x2, false, false},
      {"no common mask bit", AreaLinkBits::kLinked, 0x6, 0x1, false, false},
      {"query mask 0", AreaLinkBits::kLinked, 0xFFFF, 0x0, false, false},
      {"tagged", AreaLinkBits::kLinked, 0x6, 0x2, true, false},
  };
  for (const Case& c : cases) {
    // Emptying the list drops the area of the case before, which would otherwise still answer.
    Record(AreaList()).count = 0;
    AreaShape shape{{kSquare4}};
    shape.link_flags = c.link_flags;
    shape.mask = c.area_mask;
    const uint32_t area = NewArea(shape);
    // The list was emptied above, so the new area is entry 0. The tag is set in the list's entry
    // and the area itself stays unchanged.
    if (c.tagged) At<orvix::be<uint32_t>>(Record(AreaList()).data) = area | kWorldListTag;
    const uint32_t want = c.answers ? area : 0;
    const uint32_t inside = Point(2, 2, 0);
    EXPECT_EQ(AreaObjectFindAtPoint(0, inside, c.query_mask, 1), want) << c.name;
    EXPECT_EQ(AreaObjectFindAtPoint(0, inside, c.query_mask, 0), want) << c.name;
    EXPECT_EQ(AreaObjectFindInnermost(0, inside, c.query_mask), want) << c.name;
    EXPECT_EQ(AreaNearestEdge(0, inside, 0, c.query_mask, 0, 0, 1.0f), want) << c.name;
    const uint32_t vector = NewZeroed(sizeof(areas::AreaVector));
    // The radius of 1 around the corner (0, 0) takes in that vertex alone, as the next corners are
    // 4 away.
    AreaVerticesInRadius(0, Circle(0, 0, 0, 1), vector, c.query_mask);
    EXPECT_EQ(At<areas::AreaVector>(vector).count, c.answers ? 1u : 0u) << c.name;
  }
}

TEST_F(AreaQueryTest, ThePointQueriesNeedTheChildsBoxAroundThePoint) {
  AreaShape boxed{{kSquare4}};
  // The box ends at height 1 while the outline keeps its default range up to 10, so a point at
  // height 5 fails on the box alone.
  boxed.box = {{0, 0, -1}, {4, 4, 1}};
  const uint32_t area = NewArea(boxed);
  EXPECT_EQ(AreaObjectFindAtPoint(0, Point(2, 2, 0), 1, 1), area);
  EXPECT_EQ(AreaObjectFindAtPoint(0, Point(2, 2, 5), 1, 1), 0u) << "inside the outline, outside the box";

  const uint32_t childless = NewArea({{kSquare4}});
  // Only the first area loses its child here. The second still has one and answers, until it loses
  // its own below and no area is left.
  At<areas::AreaObject>(area).child_count = 0;
  EXPECT_EQ(AreaObjectFindInnermost(0, Point(2, 2, 0), 1), childless);
  At<areas::AreaObject>(childless).child_count = 0;
  EXPECT_EQ(AreaObjectFindInnermost(0, Point(2, 2, 0), 1), 0u);
}

TEST_F(AreaQueryTest, TheInnermostSearchTakesALaterAreaOnlyWhenItLiesInsideTheBest) {
  // inner's child stands inside outer; stray's child stands outside it although its polygon holds
  // the point too.
  const uint32_t outer = NewArea(Square(0, 0, 10, 10, {5, 5}));
  // The point lies in this square too, but its child at (20, 20) is outside outer's 0 to 10, so it
  // must not replace outer as the best.
  const uint32_t stray = NewArea(Square(1, 1, 3, 3, {20, 20}));
  const uint32_t inner = NewArea(Square(1, 1, 3, 3, {2, 2}));
  const uint32_t point = Point(2, 2, 0);
  EXPECT_EQ(AreaObjectFindInnermost(0, point, 1), inner);
  EXPECT_EQ(AreaObjectFindAtPoint(0, point, 1, 0), inner);
  EXPECT_EQ(AreaObjectFindAtPoint(0, point, 1, 1), outer) << "the whole-area search takes the first";
  // With inner masked out (2 and 1 share no bit), the answer shows that stray was refused. Before
  // this, inner would have won even over stray, because its child at (2, 2) lies inside both
  // squares.
  At<areas::AreaObject>(inner).query_mask = 2;
  EXPECT_EQ(AreaObjectFindInnermost(0, point, 1), outer);
  (void)stray;
}

TEST_F(AreaQueryTest, TheFirstOutlineSearchCountsAPointInAHoleAndTheWholeAreaDoesNot) {
  // The second polygon is the hole, wound clockwise against the outer square. With a last argument
  // of 0 the search is content with the outer outline; with 1 it also minds the hole, as the
  // innermost search does.
  const uint32_t ring = NewArea({{kSquare4, {{1, 1}, {1, 3}, {3, 3}, {3, 1}}}});
  const uint32_t in_hole = Point(2, 2, 0);
  EXPECT_EQ(AreaObjectFindAtPoint(0, in_hole, 1, 0), ring);
  EXPECT_EQ(AreaObjectFindAtPoint(0, in_hole, 1, 1), 0u);
  EXPECT_EQ(AreaObjectFindInnermost(0, in_hole, 1), 0u);
  EXPECT_EQ(AreaObjectFindInnermost(0, Point(2, 2, 10), 1), 0u) << "above the maximum height";
  EXPECT_EQ(AreaObjectFindInnermost(0, Point(0.5f, 0.5f, 10), 1), ring) << "at the maximum height";
}

TEST_F(AreaQueryTest, TheNearestEdgeWithoutAnAreaOrAnOutputPoint) {
  const uint32_t out = Point(7, 8, 9), flag = NewZeroed(4);
  EXPECT_EQ(AreaNearestEdge(0, Point(5, 2, 0), out, 1, 0, flag, 1.0f), 0u);
  EXPECT_EQ(At<uint8_t>(flag), 1) << "set even when no area is found";
  EXPECT_EQ(At<math::Vec3>(out).x, 7.0f);
  EXPECT_EQ(At<math::Vec3>(out).z, 9.0f);

  // The farther area is appended first, so taking the first in the list would fail. The point (5,
  // 2) is 1 from near's edge at x = 4 and 15 from far's at x = 20; (19, 2) has these distances the
  // other way round.
  const uint32_t far = NewArea(Square(20, 0, 24, 4));
  const uint32_t near = NewArea({{kSquare4}});
  // A value other than 0 and 1, so that the 1 below must have been written by this call.
  At<uint8_t>(flag) = 7;
  EXPECT_EQ(AreaNearestEdge(0, Point(5, 2, 0), 0, 1, 0, flag, 1.0f), near);
  EXPECT_EQ(At<uint8_t>(flag), 1);
  EXPECT_EQ(AreaNearestEdge(0, Point(19, 2, 0), 0, 1, 0, 0, 1.0f), far);
}

// A flag of 0 means the output point was pushed off the edge, and 1 that it was not. The push
// starts from the nearest point on the edge, not from the query point: (3.5, 2) goes to the edge
// at (4, 2) and from there to (5, 2). The points lie opposite the middle of an edge, where the
// diagonal normals of its two corners balance to a straight push.
TEST_F(AreaQueryTest, TheNearestEdgePushesThePointOffTheEdgeWhenNothingIsCrossed) {
  AreaShape shape{{kSquare4}};
  // A narrow height range makes the clamp visible: height 3 becomes 2, -4 becomes -1, and 1 stays.
  shape.min_height = -1;
  shape.max_height = 2;
  const uint32_t area = NewArea(shape);
  struct Case {
    float x, y, z;
    float out_x, out_y, out_z;
  };
  // Outward normals: the push lands one unit outside the nearest edge, at the clamped height.
  for (const Case c : {Case{5, 2, 3, 5, 2, 2}, Case{2, -0.5f, -4, 2, -1, -1}, Case{3.5f, 2, 1, 5, 2, 1}}) {
    const uint32_t out = NewZeroed(sizeof(math::Vec3)), flag = NewZeroed(4);
    EXPECT_EQ(AreaNearestEdge(0, Point(c.x, c.y, c.z), out, 1, 0, flag, 1.0f), area);
    const math::Vec3& o = At<math::Vec3>(out);
    EXPECT_FLOAT_EQ(o.x, c.out_x) << c.x << " " << c.y;
    EXPECT_FLOAT_EQ(o.y, c.out_y) << c.x << " " << c.y;
    EXPECT_FLOAT_EQ(o.z, c.out_z) << c.x << " " << c.y;
    EXPECT_EQ(At<uint8_t>(flag), 0);
  }
}

TEST_F(AreaQueryTest, TheNearestEdgeStaysOnTheEdgeWhenThePushCrossesAnOutline) {
  // A second polygon of the same area lies in the push's way.
  const uint32_t area = NewArea({{kSquare4, {{4.5f, 1}, {5.5f, 1}, {5.5f, 3}, {4.5f, 3}}}});
  const uint32_t out = NewZeroed(sizeof(math::Vec3)), flag = NewZeroed(4);
  // The first square's edge at x = 4 is 0.2 away and the second polygon's at x = 4.5 is 0.3 away,
  // so the first is nearest. A push from (4, 2) to (5, 2) would cross x = 4.5, so the point stays
  // on the edge and takes the height 0 of its vertices, not the query's 3.
  EXPECT_EQ(AreaNearestEdge(0, Point(4.2f, 2, 3), out, 1, 0, flag, 1.0f), area);
  const math::Vec3& o = At<math::Vec3>(out);
  EXPECT_FLOAT_EQ(o.x, 4.0f);
  EXPECT_FLOAT_EQ(o.y, 2.0f);
  EXPECT_FLOAT_EQ(o.z, 0.0f) << "the z of the edge's line";
  EXPECT_EQ(At<uint8_t>(flag), 1);
}

TEST_F(AreaQueryTest, TheNearestEdgeWithoutNormalsStaysOnTheEdge) {
  const uint32_t area = NewArea({{kSquare4}});
  // Only the data address is cleared and the count stays, so the query has to go by the address to
  // see that there are no normals.
  RecordOf(area).outline.vertex_rays.data = 0;
  const uint32_t out = NewZeroed(sizeof(math::Vec3)), flag = NewZeroed(4);
  EXPECT_EQ(AreaNearestEdge(0, Point(5, 2, 0), out, 1, 0, flag, 1.0f), area);
  EXPECT_FLOAT_EQ(At<math::Vec3>(out).x, 4.0f);
  EXPECT_EQ(At<uint8_t>(flag), 1);
}

TEST_F(AreaQueryTest, VertexRecordsGrowTheVectorByDoubling) {
  NewArea({{kSquare4}});
  const uint32_t vector = NewZeroed(sizeof(areas::AreaVector));
  std::vector<uint32_t> capacities;
  for (int i = 0; i < 5; ++i) {
    // The circle holds just the corner (4, 4), so each call adds one record. The vector is not
    // emptied between calls: the query appends to what is there.
    AreaVerticesInRadius(0, Circle(4, 4, 0, 0.5f), vector, 1);
    capacities.push_back(At<areas::AreaVector>(vector).capacity);
  }
  EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 4, 4, 8}));
  EXPECT_EQ(At<areas::AreaVector>(vector).count, 5u);
}

TEST_F(AreaQueryTest, VertexRecordsNameTheirOutlineAndTheVertexWithinIt) {
  // Polygons 0 and 1 are the record's own, 2 and 3 were added for occupants, of which only the
  // first has an entry.
  AreaShape shape{{kSquare4, {{1, 1}, {1, 2}, {2, 2}}, {{3, 3}, {3.5f, 3}, {3.5f, 3.5f}}, {{0.5f, 3}, {1, 3}, {1, 3.5f}}}};
  shape.own_polygons = 2;
  const uint32_t area = NewArea(shape);
  areas::TableRecord& r = RecordOf(area);
  // No object is built for this value; it only has to come back unchanged as the outline tag.
  const uint32_t occupant = 0x40123450;
  r.change_entries = {NewZeroed(8), 1, 1};
  // The entry ties polygon 2 to the occupant. Polygon 3 has no entry, so its vertices get the tag
  // 0, the same as those of polygon 0.
  At<areas::AreaChangeEntry>(r.change_entries.data) = {2, occupant};
  const uint32_t vector = NewZeroed(sizeof(areas::AreaVector));
  // Room for 16 records holds the 13 expected, so the vector does not grow during the query and
  // the heap readings compare only its scratch memory.
  ASSERT_TRUE(core::Vector24SetCapacity(vector, 16));
  const uint32_t circle = Circle(0, 0, 0, 100);
  const uint32_t before = UsedBytes();

  AreaVerticesInRadius(0, circle, vector, 1);

  const std::vector<AreaVertexRecord> records = Records(vector);
  ASSERT_EQ(records.size(), 13u);
  struct Want {
    uint32_t index, tag, vertex;
    float x, y;
  };
  // The polygons have 4, 3, 3 and 3 vertices, so their records start at 0, 4, 7 and 10. The vertex
  // number starts again at 0 in each polygon: record 6 is vertex 2 of polygon 1. The cases take
  // the first and last record of each.
  for (const Want w : {Want{0, 0, 0, 0, 0}, Want{3, 0, 3, 0, 4}, Want{4, 1, 0, 1, 1}, Want{6, 1, 2, 2, 2},
                       Want{7, occupant, 0, 3, 3}, Want{9, occupant, 2, 3.5f, 3.5f}, Want{10, 0, 0, 0.5f, 3},
                       Want{12, 0, 2, 1, 3.5f}}) {
    const AreaVertexRecord& rec = records[w.index];
    EXPECT_EQ(rec.area_object, area) << w.index;
    EXPECT_EQ(rec.outline_tag, w.tag) << w.index;
    EXPECT_EQ(rec.vertex, w.vertex) << w.index;
    EXPECT_EQ(rec.x, w.x) << w.index;
    EXPECT_EQ(rec.y, w.y) << w.index;
    EXPECT_EQ(rec.z, 0.0f) << w.index;
  }
  EXPECT_EQ(At<areas::AreaVector>(vector).capacity, 16u);
  EXPECT_EQ(UsedBytes(), before) << "the scratch indices are freed";
}

TEST_F(AreaQueryTest, AVertexInNoOutlineIsPassedOver) {
  const uint32_t area = NewArea({{kSquare4}});
  // The outline still has four vertices but its only polygon now claims three, which leaves (0, 4)
  // without a polygon. The other three must still be recorded.
  At<orvix::be<uint16_t>>(RecordOf(area).outline.polygon_sizes.data) = 3;  // vertex 3 lies past them
  const uint32_t vector = NewZeroed(sizeof(areas::AreaVector));
  orvix::test::LogCapture log;

  AreaVerticesInRadius(0, Circle(0, 0, 0, 100), vector, 1);

  const std::vector<AreaVertexRecord> records = Records(vector);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].x, 4.0f);
  EXPECT_EQ(records[2].y, 4.0f);
  EXPECT_EQ(log.Count("lies in no outline"), 1u);
}

TEST_F(AreaQueryTest, AVectorThatCannotGrowKeepsWhatItHas) {
  NewArea({{kSquare4}});
  const uint32_t vector = NewZeroed(sizeof(areas::AreaVector));
  // Count equals capacity, so the first record already needs more room. Doubled, the capacity is
  // 0x15555556 records, or 0x200000010 bytes; cut to 32 bits that would be a request for 16 bytes
  // that seems to succeed.
  At<areas::AreaVector>(vector) = {0, 0x0AAAAAAB, 0x0AAAAAAB};  // twice that is past 32 bits of bytes
  orvix::test::LogCapture log;
  AreaVerticesInRadius(0, Circle(0, 0, 0, 100), vector, 1);
  EXPECT_EQ(At<areas::AreaVector>(vector).count, 0x0AAAAAABu);
  EXPECT_EQ(At<areas::AreaVector>(vector).capacity, 0x0AAAAAABu);
  EXPECT_EQ(log.Count("no room for"), 1u) << "the query stops at the first refusal";
}

// Each pair is a mask and a value, and an area matches when its id under the mask equals the value
// in at least one pair. Id 0x0012 under 0x0010 gives 0x0010, so the second pair finds it; id
// 0x0001 under 0x000F gives 0x0001, so the third finds that one. Unlike the other queries, this
// one also lists excluded areas.
TEST_F(AreaQueryTest, FlagMatchesListEveryLinkedAreaOfAMatchingPair) {
  struct LinkCase {
    uint8_t link_flags;
    uint16_t flags;
  };
  std::vector<uint32_t> areas;
  for (const LinkCase s : {LinkCase{AreaLinkBits::kLinked, 0x0001}, LinkCase{AreaLinkBits::kLinked | AreaLinkBits::kExcluded, 0x0012},
                       LinkCase{0, 0x0001}, LinkCase{AreaLinkBits::kLinked, 0x0100}}) {
    AreaShape shape{{kSquare4}};
    shape.link_flags = s.link_flags;
    shape.mask = 0;  // the flag query does not look at the query mask
    areas.push_back(NewArea(shape));
    RecordOf(areas.back()).area_id = s.flags;
  }
  // The fourth area is linked, so only the tag on its entry keeps it out of the (0, 0) case.
  At<orvix::be<uint32_t>>(Record(AreaList()).data + 4 * 3) = areas[3] | kWorldListTag;
  struct Case {
    const char* name;
    uint16_t pairs[6];
    std::vector<uint32_t> want;
  };
  const Case cases[] = {
      {"(0, 0) matches every linked area", {0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {areas[0], areas[1]}},
      {"second pair", {0xFFFF, 0x1234, 0x0010, 0x0010, 0xFFFF, 0}, {areas[1]}},
      {"third pair", {0xFFFF, 0x1234, 0xFFFF, 0x1234, 0x000F, 0x0001}, {areas[0]}},
  };
  for (const Case& c : cases) {
    const uint32_t result = AreaObjectsMatchingFlags(0, c.pairs[0], c.pairs[1], c.pairs[2], c.pairs[3], c.pairs[4],
                                                     c.pairs[5]);
    ASSERT_NE(result, 0u) << c.name;
    const WorldListRecord& l = At<WorldListRecord>(result);
    // The result keeps the order of the world's area list.
    EXPECT_EQ(Entries(result, kWordEntry), c.want) << c.name;
    EXPECT_EQ(float(l.growth), kWorldListGrowthFactor) << c.name;
    EXPECT_EQ(l.tagged_count, 0u);
    EXPECT_EQ(l.sweep_read + l.sweep_write + l.tagged_below_write, 0u);
  }

  const uint32_t before = UsedBytes();
  // No id equals 0x4321 in full, so no pair matches. Callers get 0 and not an empty list, and have
  // to check for it before reading the result.
  EXPECT_EQ(AreaObjectsMatchingFlags(0, 0xFFFF, 0x4321, 0xFFFF, 0x4321, 0xFFFF, 0x4321), 0u);
  EXPECT_EQ(UsedBytes(), before) << "nothing matched, nothing allocated";
}

// The world is passed as the first argument and its area would answer each of these calls, so the
// empty answers come from the cleared current world alone.
TEST_F(AreaQueryTest, NoCurrentWorldAnswersNothing) {
  NewArea({{kSquare4}});
  *kCurrentWorld = 0;
  const uint32_t vector = NewZeroed(sizeof(areas::AreaVector));
  EXPECT_EQ(AreaObjectFindAtPoint(world_, Point(2, 2, 0), 1, 1), 0u);
  EXPECT_EQ(AreaNearestEdge(world_, Point(2, 2, 0), 0, 1, 0, 0, 1.0f), 0u);
  AreaVerticesInRadius(world_, Circle(0, 0, 0, 100), vector, 1);
  EXPECT_EQ(At<areas::AreaVector>(vector).count, 0u);
  EXPECT_EQ(AreaObjectsMatchingFlags(world_, 0, 0, 0, 0, 0, 0), 0u);
}

}  // namespace
}  // namespace tarn::app
