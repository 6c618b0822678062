// The outline rebuilt from corner objects: which contours are kept, the arrays that follow, the
// gate and the height range.
#include "game/areas/outline_rebuild.h"

#include <gtest/gtest.h>

#include "game/areas/area_agent_get_path_step.h"
#include "game/areas/area_constants.h"
#include "game/areas/link_tables.h"
#include "game/math/object_transform.h"
#include "tests/game/areas/area_test_support.h"

namespace tarn::areas {
namespace {

using test::Polygon;

// Each test gets one record and one gate, and Rebuild may run on them several times. A later call
// replaces the outline of an earlier one, so a test can compare two results on the same record.
// NewOutlineObject only builds the input. Nothing in the outline changes until Rebuild passes the
// objects on.
class OutlineRebuildTest : public test::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    record_ = TableRecordCreate();
    // The gate is the flag byte of the record that owns the area: a link table's.
    gate_ = NewZeroed(sizeof(LinkTable));
    At<LinkTable>(gate_).flags = kRebuildGateValue;
  }
  // An outline object whose corners stand at the points, at height z.
  uint32_t NewOutlineObject(const Polygon& corners, float z = 0.0f) {
    // The outline objects are the area's link tables.
    const uint32_t o = NewZeroed(sizeof(LinkTable));
    std::vector<uint32_t> entries;
    for (const test::XY& c : corners) {
      entries.push_back(NewZeroed(sizeof(objects::CountedRecord40Entry)));
      At<objects::CountedRecord40Entry>(entries.back()).object = NewCorner(c.x, c.y, z);
    }
    // The edges hold the entries in the order of the points, which later makes the vertex order of
    // the contour. An empty polygon gives an object with no entries, the input for an empty
    // contour.
    SetWords(At<LinkTable>(o).edges, entries);
    return o;
  }
  // Rebuilds the outline from the record's link tables, which become outline_objects.
  void Rebuild(const std::vector<uint32_t>& outline_objects) {
    // The list handed over is the record's own link_tables field, so the lookups between contours
    // and link tables made after the rebuild see the same objects in the same order.
    const uint32_t tables = record_ + uint32_t(offsetof(TableRecord, link_tables));
    // Dropping the count first keeps the objects of an earlier Rebuild in the same test out of
    // this one.
    At<AreaVector>(tables).count = 0;
    for (const uint32_t o : outline_objects) {
      const uint32_t slot = AreaVectorEmplace(tables, 4);
      // A failed ASSERT leaves only this helper, before the outline is rebuilt; the calling test
      // carries on.
      ASSERT_NE(slot, 0u);
      At<orvix::be<uint32_t>>(slot) = o;
    }
    TableRecordRebuildOutline(record_, gate_, tables, record_);
  }
  std::vector<uint32_t> Sizes() {
    std::vector<uint32_t> sizes;
    // The sizes are stored as 16-bit values and widened here, so that a test can compare them with
    // a plain list.
    for (uint32_t p = 0; p < Outline(record_).polygon_sizes.count; ++p) {
      sizes.push_back(U16At(Outline(record_).polygon_sizes, p));
    }
    return sizes;
  }

  uint32_t record_ = 0, gate_ = 0;
};

TEST_F(OutlineRebuildTest, KeepsExactlyTheInnerContoursInsideTheOuterOne) {
  const Polygon outer = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const Polygon inside_a = {{1, 1}, {1, 3}, {3, 3}, {3, 1}};
  // Two corners lie inside and only (5,12) is beyond y = 10, so a single corner outside is enough
  // to drop the object.
  const Polygon one_corner_out = {{5, 5}, {5, 12}, {6, 5}};
  // All four corners are inside the outer square, but this square spans 2 to 4 and inside_a spans
  // 1 to 3, so their edges cross at (2,3) and (3,2). It is dropped because inside_a, which comes
  // earlier, was kept.
  const Polygon crossing_a = {{2, 2}, {2, 4}, {4, 4}, {4, 2}};
  const Polygon inside_b = {{6, 6}, {6, 8}, {8, 8}};
  // No edge of this one meets the outer square, so looking for crossings alone would keep it. Its
  // corners are what rule it out.
  const Polygon around_everything = {{-1, -1}, {11, -1}, {11, 11}, {-1, 11}};
  const Polygon on_the_outer_edge = {{10, 4}, {9, 5}, {9, 4}};
  const std::vector<uint32_t> objects = {NewOutlineObject(outer),      NewOutlineObject(inside_a),
                                         NewOutlineObject(one_corner_out), NewOutlineObject(crossing_a),
                                         NewOutlineObject(inside_b),    NewOutlineObject(around_everything),
                                         NewOutlineObject(on_the_outer_edge)};
  Rebuild(objects);
  // A corner on the outer edge starts an edge there, which counts as a crossing. The objects left
  // out have no contour at all.
  EXPECT_EQ(Sizes(), (std::vector<uint32_t>{4, 4, 3}));
  // 4 + 4 + 3 vertices: contour 0 holds 0 to 3, contour 1 holds 4 to 7 and contour 2 holds 8 to
  // 10.
  ASSERT_EQ(Outline(record_).vertices.count, 11u);
  EXPECT_EQ(Vertex(record_, 4).x, 1.0f);
  EXPECT_EQ(Vertex(record_, 8).x, 6.0f) << "inside_b follows inside_a";
  // The contours name their objects past the skipped ones: contour 2 is inside_b's, whose corner
  // entries the path steps read at its vertices.
  EXPECT_EQ(OwnContourCount(record_), 3u);
  // The position is the object's place in the list and the value its contour. Object 4 gets
  // contour 2 because objects 2 and 3 were dropped before it.
  const uint32_t expected_contours[] = {0, 1, kNoContour, kNoContour, 2, kNoContour, kNoContour};
  for (uint32_t j = 0; j < objects.size(); ++j) EXPECT_EQ(ContourOfLinkTable(record_, j), expected_contours[j]) << j;
  EXPECT_EQ(OutlineObjectOfContour(record_, 2), objects[4]);
  EXPECT_EQ(OutlineObjectOfContour(record_, 3), 0u);
  // Vertex 9 is the second corner of contour 2, which starts at 8, so its entry is the second
  // 4-byte word of the edges of object 4.
  EXPECT_EQ(TableRecordCornerEntry(record_, 9),
            uint32_t(At<orvix::be<uint32_t>>(At<LinkTable>(objects[4]).edges.data + 4)));
  const AreaOutline& o = Outline(record_);
  ASSERT_EQ(o.index_list.count, 11u);
  EXPECT_EQ(o.index_list.capacity, 11u);
  for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(U16At(o.index_list, i), i);
  EXPECT_EQ(o.vertex_rays.count, 11u);
  EXPECT_EQ(o.ray_edges.count, 11u);
  EXPECT_EQ(o.polygon_circles.count, 3u);
}

TEST_F(OutlineRebuildTest, TheFirstObjectIsAlwaysKeptAndCornerlessObjectsGiveEmptyContours) {
  const Polygon clockwise = {{0, 0}, {0, 5}, {5, 5}, {5, 0}};
  Rebuild({NewOutlineObject(clockwise)});
  EXPECT_EQ(Sizes(), (std::vector<uint32_t>{4}));
  const Polygon outer = {{0, 0}, {5, 0}, {5, 5}, {0, 5}};
  // The object without corners still takes contour 1 with size 0, so the triangle after it is
  // contour 2. The rays come to 4 + 0 + 3 = 7.
  Rebuild({NewOutlineObject(outer), NewOutlineObject({}), NewOutlineObject({{1, 1}, {2, 1}, {1, 2}})});
  EXPECT_EQ(Sizes(), (std::vector<uint32_t>{4, 0, 3}));
  EXPECT_EQ(Outline(record_).vertex_rays.count, 7u) << "the empty contour casts nothing and ends";
}

TEST_F(OutlineRebuildTest, CornersWithAFullTransformStandAtItsPositionRow) {
  const uint32_t o = NewOutlineObject({{0, 0}, {1, 0}, {0, 1}});
  const uint32_t entry = At<orvix::be<uint32_t>>(At<LinkTable>(o).edges.data + 4);
  objects::GameObject& corner = At<objects::GameObject>(At<objects::CountedRecord40Entry>(entry).object);
  // The type is replaced as a whole, and the transform then points to a matrix that is zero except
  // for its position row. Vertex 1 can therefore only get (7,8,9) from that row, not from the
  // (1,0) it was created with.
  corner.type = objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform;
  corner.transform = NewZeroed(sizeof(math::Matrix44));
  At<math::Vec3>(corner.transform + math::kMatrixPositionOffset) = {7, 8, 9};
  Rebuild({o});
  EXPECT_EQ(Vertex(record_, 1).x, 7.0f);
  EXPECT_EQ(Vertex(record_, 1).z, 9.0f);
}

TEST_F(OutlineRebuildTest, HeightsSpanTheCornersWithTheMarginsAndTheLeastSpan) {
  // With all corners at height 3 the span is 0, so the top is first raised by the least span and
  // the margin is added after that.
  Rebuild({NewOutlineObject({{0, 0}, {4, 0}, {4, 4}}, 3.0f)});
  EXPECT_EQ(float(Outline(record_).min_height), 3.0f - kCornerHeightMarginBelow);
  EXPECT_EQ(float(Outline(record_).max_height), 3.0f + kCornerHeightMinimumSpan + kCornerHeightMarginAbove);

  const uint32_t tall = NewOutlineObject({{0, 0}, {4, 0}, {4, 4}});
  // Byte 8 is the third entry. Raising its corner to 10 gives a span of 0 to 10, to which only the
  // margins are added.
  const uint32_t entry = At<orvix::be<uint32_t>>(At<LinkTable>(tall).edges.data + 8);
  At<math::Vec3>(At<objects::GameObject>(At<objects::CountedRecord40Entry>(entry).object).transform).z = 10.0f;
  Rebuild({tall});
  EXPECT_EQ(float(Outline(record_).min_height), 0.0f - kCornerHeightMarginBelow);
  EXPECT_EQ(float(Outline(record_).max_height), 10.0f + kCornerHeightMarginAbove);

  // Without corners the range is that of a flat outline at the empty minimum, least span and
  // margins included.
  Rebuild({});
  EXPECT_EQ(Outline(record_).vertices.count, 0u);
  EXPECT_EQ(float(Outline(record_).min_height), kCornerHeightEmptyMin - kCornerHeightMarginBelow);
  EXPECT_EQ(float(Outline(record_).max_height),
            kCornerHeightEmptyMin + kCornerHeightMinimumSpan + kCornerHeightMarginAbove);
}

TEST_F(OutlineRebuildTest, AnObjectThatFailsTheGateLeavesEmptyArraysAndTheHeights) {
  // This first rebuild passes the gate and fills the arrays, so the checks below show that a
  // failing one empties them.
  Rebuild({NewOutlineObject({{0, 0}, {4, 0}, {4, 4}})});
  Outline(record_).min_height = -5.0f;
  // Nonzero flags fail here as well as zero, so testing the byte for nonzero would not do as the
  // gate.
  for (uint8_t flags : {0x01, 0x02, 0x07, 0x00}) {
    At<LinkTable>(gate_).flags = flags;
    Rebuild({NewOutlineObject({{0, 0}, {4, 0}, {4, 4}})});
    EXPECT_EQ(Outline(record_).vertices.data, 0u) << int(flags);
    EXPECT_EQ(Outline(record_).polygon_sizes.count, 0u) << int(flags);
    EXPECT_EQ(float(Outline(record_).min_height), -5.0f) << int(flags);
  }
}

}  // namespace
}  // namespace tarn::areas
