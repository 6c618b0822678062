// Record geometry: ring neighbours, the transform, the segment queries over the derived outline and
// the vertex search's guards.
#include "game/areas/record_geometry.h"

#include <gtest/gtest.h>

#include "game/areas/area_object.h"
#include "tests/game/areas/area_test_support.h"

namespace tarn::areas {
namespace {

using test::kHole;
using test::kSquare4;

class RecordGeometryTest : public test::AreaTest {};

TEST_F(RecordGeometryTest, NeighboursWrapWithinTheirPolygon) {
  // The square takes vertices 0 to 3, the lone point 4 and the hole 5 to 8, so 9 is the first
  // index past the end.
  const uint32_t record = NewRecord({kSquare4, {{2, 2}}, kHole});
  struct Case {
    // Vertex 0 wraps back to 3 and vertex 8 on to 5, each within its own polygon. The lone vertex
    // 4 is its own neighbour on both sides, and an index past the end comes back unchanged.
    uint32_t vertex, previous, next;
  } cases[] = {{0, 3, 1}, {2, 1, 3}, {3, 2, 0}, {4, 4, 4}, {5, 8, 6}, {8, 7, 5}, {9, 9, 9}, {0xFFFF, 0xFFFF, 0xFFFF}};
  for (const Case& c : cases) {
    // The two start values differ from the expected ones, so a call that wrote nothing would fail.
    orvix::be<uint32_t> previous = 0xAA, next = 0xBB;
    TableRecordAdjacentVertices(record, c.vertex, &previous, &next);
    EXPECT_EQ(previous, c.previous) << c.vertex;
    EXPECT_EQ(next, c.next) << c.vertex;
  }
}

TEST_F(RecordGeometryTest, TheTransformMovesVerticesAndTurnsRays) {
  const uint32_t record = NewRecord({{{1, 0}, {0, 1}, {0, 0}}});
  const math::Vec3 ray{1, 0, 0};
  ASSERT_TRUE(Vec3VectorPush(record + uint32_t(offsetof(AreaOutline, vertex_rays)), &ray));
  math::Matrix44 m{};
  // Points multiply as rows: (1,0,0) turns to (0,1,0) and with the translation becomes (10,21,30),
  // while (0,1,0) turns to (-1,0,0) and becomes (9,20,30).
  m.m[0][1] = 1;   // x to y
  m.m[1][0] = -1;  // y to -x
  m.m[2][2] = 1;
  m.m[3][0] = 10;
  m.m[3][1] = 20;
  m.m[3][2] = 30;
  TableRecordTransform(record, &m);
  EXPECT_EQ(Vertex(record, 0).x, 10.0f);
  EXPECT_EQ(Vertex(record, 0).y, 21.0f);
  EXPECT_EQ(Vertex(record, 1).x, 9.0f);
  EXPECT_EQ(Vertex(record, 2).z, 30.0f);
  EXPECT_EQ(Ray(record, 0).x, 0.0f) << "rays take no translation";
  EXPECT_EQ(Ray(record, 0).y, 1.0f);
  EXPECT_EQ(Outline(record).vertex_rays.count, 1u) << "only the rays the record has";
}

TEST_F(RecordGeometryTest, SegmentQueriesReadTheDerivedOutlineAndItsChangeTable) {
  const uint32_t record = NewRecord({kSquare4});
  // Only the derived outline has the hole, so a blocked segment shows that the query went there
  // and not to the record's own outline.
  const uint32_t derived = NewRecord({kSquare4, kHole});
  Record(record).derived = derived;
  const math::Vec3 a{0.5f, 2, 0}, b{3.5f, 2, 0};
  EXPECT_EQ(TableRecordSegmentQuery(record, &a, &b), 1u) << "the derived outline's hole is in the way";
  // The change table switches the hole off.
  const uint32_t entries = NewZeroed(8);
  At<orvix::be<uint32_t>>(entries) = math::kContourSwitchedOff;
  Outline(derived).change_table = entries;
  // The table starts at contour 1, so its first word is for the hole; contour 0, the square, has
  // no entry.
  Outline(derived).change_first = 1;
  EXPECT_EQ(TableRecordSegmentQuery(record, &a, &b), 0u);
  // Taking the table away puts the hole back in the way for the radius query.
  Outline(derived).change_table = 0;
  math::CorridorCornerResult out{};
  EXPECT_EQ(TableRecordRadiusSegmentQuery(record, &out, &a, &b, nullptr, 1.5f), 1u);
  EXPECT_EQ(out.found, 1u);
  EXPECT_GE(out.vertex, 4u) << "a corner of the hole";
}

TEST_F(RecordGeometryTest, TheVertexSearchNeedsAnObjectWithAChildBox) {
  const uint32_t record = NewRecord({kSquare4});
  const uint32_t indices = NewZeroed(sizeof(AreaVector));
  const math::Sphere sphere{{0, 0, 0}, 10.0f};
  EXPECT_TRUE(TableRecordVerticesInSphere(record, &sphere, indices)) << "no objects";
  const uint32_t object = NewZeroed(sizeof(AreaObject));
  // NewWords gives the address of a vector, but the record needs the address of the words
  // themselves, so the next line replaces it with the vector's data.
  Record(record).objects = NewWords({object});
  Record(record).objects = At<AreaVector>(Record(record).objects).data;
  Record(record).object_count = 1;
  // Finding nothing still returns true, so the empty index list is what shows that no vertex was
  // taken.
  EXPECT_TRUE(TableRecordVerticesInSphere(record, &sphere, indices)) << "an object without children";
  EXPECT_EQ(At<AreaVector>(indices).count, 0u);
}

}  // namespace
}  // namespace tarn::areas
