// The area records' outline services that the area queries stand on.
#include "game/areas/table_record.h"
#include "game/areas/record_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/game/app/area_fixture.h"

namespace tarn::app {
namespace {

using areas::FindCumulativeIndex;
using areas::kNoPolygon;
using areas::TableRecordContainsPoint;
using areas::TableRecordContainsPointOuter;
using test::AreaShape;
using test::kSquare4;

// Each test builds its area records afresh in test memory and calls the area services directly
// with the record's 32-bit address, reading fields back through At<>.
class AreaRecordTest : public test::AreaTest {
 protected:
  math::Vec3 P(float x, float y, float z) { return {x, y, z}; }
};

// The record holds polygons of 4 and 3 vertices, so the running totals are 4 and 7. Vertices 0 to
// 3 fall in polygon 0 with first vertex 0, and 4 to 6 in polygon 1 with first vertex 4. Index 7 is
// one past the end and yields kNoPolygon, with the total of 7 as the first vertex.
TEST_F(AreaRecordTest, FindCumulativeIndexNamesThePolygonAndItsFirstVertex) {
  const uint32_t record = NewRecord({{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 0}, {1, 0}, {0, 1}}}});
  struct Case {
    uint32_t vertex, polygon, first;
  };
  for (const Case c : {Case{0, 0, 0}, Case{3, 0, 0}, Case{4, 1, 4}, Case{6, 1, 4}, Case{7, kNoPolygon, 7},
                       Case{0xFFFFFFFF, kNoPolygon, 7}}) {
    // The 0xAAAA start value matches no expected answer, so a path that forgot to write the first
    // vertex would show, including the kNoPolygon ones.
    orvix::be<uint32_t> first = 0xAAAA;
    EXPECT_EQ(FindCumulativeIndex(record, c.vertex, &first), c.polygon) << c.vertex;
    EXPECT_EQ(first, c.first) << c.vertex;
  }
  // With no polygons the output is still written, as a total of 0.
  orvix::be<uint32_t> first = 0xAAAA;
  EXPECT_EQ(FindCumulativeIndex(NewRecord({}), 0, &first), kNoPolygon);
  EXPECT_EQ(first, 0u);
}

TEST_F(AreaRecordTest, TheHeightRangeIncludesBothEnds) {
  AreaShape shape{{kSquare4}};
  shape.min_height = -1.5f;
  shape.max_height = 2.5f;
  const uint32_t record = NewRecord(shape);
  struct Case {
    float z;
    uint32_t inside;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // nextafter gives the closest float beyond each end, so even a tiny tolerance in the comparison
  // would fail here. NaN must count as outside, which a test written as "reject if below or above"
  // would get wrong.
  for (const Case c : {Case{-1.5f, 1}, Case{2.5f, 1}, Case{0, 1}, Case{std::nextafter(-1.5f, -2.0f), 0},
                       Case{std::nextafter(2.5f, 3.0f), 0}, Case{nan, 0}}) {
    const math::Vec3 p = P(2, 2, c.z);
    EXPECT_EQ(TableRecordContainsPoint(record, &p), c.inside) << c.z;
    EXPECT_EQ(TableRecordContainsPointOuter(record, &p), c.inside) << c.z;
  }
}

TEST_F(AreaRecordTest, TheOuterTestIgnoresTheInnerPolygons) {
  const uint32_t record = NewRecord({{kSquare4, {{1, 1}, {1, 3}, {3, 3}, {3, 1}}}});  // a hole, clockwise
  // The hole spans 1 to 3 on both axes. (2, 2) is therefore inside the outer polygon but cut out
  // by the hole, while (0.5, 0.5) lies in the ring between the two.
  const math::Vec3 in_hole = P(2, 2, 0), in_ring = P(0.5f, 0.5f, 0), outside = P(5, 5, 0);
  EXPECT_EQ(TableRecordContainsPoint(record, &in_hole), 0u);
  EXPECT_EQ(TableRecordContainsPointOuter(record, &in_hole), 1u);
  EXPECT_EQ(TableRecordContainsPoint(record, &in_ring), 1u);
  EXPECT_EQ(TableRecordContainsPointOuter(record, &outside), 0u);
}

// Polygons come from the derived record and the height range from the record that was asked. The
// two outlines and the two height ranges are disjoint, so each point below can match one
// combination and no other.
TEST_F(AreaRecordTest, TheDerivedOutlineGivesThePolygonsAndTheRecordTheHeights) {
  AreaShape shape{{kSquare4}};
  shape.min_height = 0;
  shape.max_height = 1;
  const uint32_t record = NewRecord(shape);
  AreaShape other{{{{10, 10}, {12, 10}, {12, 12}, {10, 12}}}};
  other.min_height = 100;
  other.max_height = 200;
  const uint32_t derived = NewRecord(other);
  At<areas::TableRecord>(record).derived = derived;
  EXPECT_EQ(areas::ForwardOrSelf(record), derived);
  EXPECT_EQ(areas::ForwardOrSelf(derived), derived);
  // Both a link to itself, checked above, and a link of 0 must resolve to the record's own
  // address.
  At<areas::TableRecord>(derived).derived = 0;
  EXPECT_EQ(areas::ForwardOrSelf(derived), derived) << "0 stands for the record itself";

  // derived_height has z = 150, inside the derived record's 100 to 200 but outside the asking
  // record's 0 to 1, so it must be rejected.
  const math::Vec3 in_derived = P(11, 11, 0.5f), in_own = P(2, 2, 0.5f), derived_height = P(11, 11, 150);
  EXPECT_EQ(TableRecordContainsPoint(record, &in_derived), 1u);
  EXPECT_EQ(TableRecordContainsPoint(record, &in_own), 0u);
  EXPECT_EQ(TableRecordContainsPoint(record, &derived_height), 0u);
  EXPECT_EQ(TableRecordContainsPointOuter(record, &in_derived), 1u);
}

TEST_F(AreaRecordTest, TheInfoBlockTakesTheChangeTableOnlyWhenAsked) {
  const uint32_t record = NewRecord({{kSquare4, {{1, 1}, {1, 2}, {2, 2}}}});
  areas::AreaOutline& o = At<areas::AreaOutline>(record);
  o.change_table = 0x40001230;
  o.change_first = 1;
  math::OutlineInfo with{}, without{};
  areas::TableRecordGetInfo(record, &with, areas::ChangeTable::kWith);
  areas::TableRecordGetInfo(record, &without, areas::ChangeTable::kWithout);
  // The contour data is the same either way: 2 polygons with 4 + 3 = 7 vertices, and pointers to
  // the record's own arrays rather than to copies.
  for (const math::OutlineInfo* info : {&with, &without}) {
    EXPECT_EQ(info->contour_count, 2);
    EXPECT_EQ(info->vertex_count, 7);
    EXPECT_EQ(info->vertices, o.vertices.data);
    EXPECT_EQ(info->contour_sizes, o.polygon_sizes.data);
    EXPECT_EQ(info->vertex_records, o.vertex_rays.data);
  }
  EXPECT_EQ(with.status_table, 0x40001230u);
  EXPECT_EQ(with.status_first, 1u);
  EXPECT_EQ(without.status_table, 0u);
  EXPECT_EQ(without.status_first, 0u);
}

TEST_F(AreaRecordTest, VerticesInSphereNeedTheFirstObjectsBoxWithinReach) {
  AreaShape shape{{kSquare4}};
  shape.box = {{0, 0, 0}, {4, 4, 1}};
  const uint32_t area = NewArea(shape);
  const uint32_t record = At<areas::AreaObject>(area).owner;
  const uint32_t indices = NewZeroed(sizeof(areas::IndexVector));
  const auto found = [&](math::Sphere circle) {
    // The count is cleared so that each search is read on its own, while the vector's storage and
    // capacity carry over between calls.
    At<areas::IndexVector>(indices).count = 0;
    // The call must return true even when no vertex is found, so an empty result is told by the
    // count and not by the return value.
    EXPECT_TRUE(areas::TableRecordVerticesInSphere(record, &circle, indices));
    const areas::IndexVector& v = At<areas::IndexVector>(indices);
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < v.count; ++i) out.push_back(At<orvix::be<uint16_t>>(v.data + 2 * i));
    return out;
  };
  // From (4, 4) with radius 4, two corners lie exactly 4 away and count, while the opposite corner
  // is about 5.66 away. At z = 50 the box top at 1 is 49 away. From (-3, 2) with radius 3 the box
  // is just touched at x = 0, yet the nearest corners are about 3.6 away.
  EXPECT_EQ(found({{4, 4, 0}, 4.0f}), (std::vector<uint32_t>{1, 2, 3})) << "the radius is inclusive";
  EXPECT_EQ(found({{4, 4, 50}, 4.0f}), std::vector<uint32_t>{}) << "the box is out of the sphere's reach";
  EXPECT_EQ(found({{-3, 2, 0}, 3.0f}), (std::vector<uint32_t>{})) << "the box is reached, no vertex";
  EXPECT_EQ(At<areas::IndexVector>(indices).capacity, 4u) << "grown by doubling";

  // The sphere is the one that found three vertices above, so the empty result comes from the
  // missing object alone.
  RecordOf(area).object_count = 0;
  EXPECT_EQ(found({{4, 4, 0}, 4.0f}), std::vector<uint32_t>{}) << "no first object, no box";
}

}  // namespace
}  // namespace tarn::app
