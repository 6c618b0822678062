// Outlines read from the level data: written by the area data writer, read back equal with the
// cursor behind the block; truncated and inconsistent blocks refused; the polygon circles.
#include "game/areas/outline_read.h"

#include <gtest/gtest.h>

#include "game/areas/area_constants.h"
#include "tests/game/areas/area_test_support.h"
#include "tests/support/log_capture.h"

namespace tarn::areas {
namespace {

using test::kHole;
using test::kSquare4;
using test::OutlineOf;
using tools::OutlineData;
using tools::WriteOutline;

// Puts bytes into the level data stream, reads an outline from them and compares it with the data
// they were written from. The per-vertex flag decides whether rays and ray edges are part of the
// block, so the writer and the reader must be given the same value. The circles are not compared
// by value after a read, just counted; their values have a test of their own.
class OutlineReadTest : public test::AreaTest {
 protected:
  uint32_t Read(const std::vector<uint8_t>& bytes, bool per_vertex, bool* read = nullptr) {
    SetStream(bytes);
    const uint32_t outline = OutlineCreate();
    // This helper returns a value, and gtest's fatal assertions need a void function, so a failure
    // here does not stop the test.
    EXPECT_NE(outline, 0u);
    const bool ok = OutlineRead(outline, per_vertex ? 1 : 0);
    if (read != nullptr) *read = ok;
    // The outline is returned even when the read was refused, so that a test can look at what was
    // left in it.
    return outline;
  }
  void ExpectEqual(uint32_t outline, const OutlineData& d, bool per_vertex) {
    const AreaOutline& o = Outline(outline);
    // A fatal failure leaves this helper but not the test that called it. Each count is asserted
    // before the loop that indexes by it.
    ASSERT_EQ(o.vertices.count, d.vertices.size());
    for (uint32_t i = 0; i < d.vertices.size(); ++i) {
      const math::Vec3f v = Vertex(outline, i);
      EXPECT_EQ(v.x, d.vertices[i][0]);
      EXPECT_EQ(v.y, d.vertices[i][1]);
      EXPECT_EQ(v.z, d.vertices[i][2]);
    }
    ASSERT_EQ(o.polygon_sizes.count, d.polygon_sizes.size());
    EXPECT_EQ(o.polygon_sizes.capacity, d.polygon_sizes.size()) << "sized to exactly M";
    for (uint32_t p = 0; p < d.polygon_sizes.size(); ++p) EXPECT_EQ(U16At(o.polygon_sizes, p), d.polygon_sizes[p]);
    ASSERT_EQ(o.index_list.count, d.index_list.size());
    for (uint32_t k = 0; k < d.index_list.size(); ++k) EXPECT_EQ(U16At(o.index_list, k), d.index_list[k]);
    EXPECT_EQ(o.polygon_circles.count, d.polygon_sizes.size());
    if (!per_vertex) {
      EXPECT_EQ(o.vertex_rays.count, 0u);
      EXPECT_EQ(o.ray_edges.count, 0u);
      return;
    }
    ASSERT_EQ(o.vertex_rays.count, d.vertices.size());
    for (uint32_t i = 0; i < d.vertices.size(); ++i) {
      EXPECT_EQ(Ray(outline, i).x, d.rays[i].x);
      EXPECT_EQ(Ray(outline, i).y, d.rays[i].y);
      // The third number written for a ray is its edge index. It goes to the ray edges, and the
      // ray's own z gets the filler.
      EXPECT_EQ(Ray(outline, i).z, kFiller);
    }
  }
};

TEST_F(OutlineReadTest, WrittenOutlinesReadBackEqualWithTheCursorBehindTheBlock) {
  OutlineData d = OutlineOf({kSquare4, kHole});
  d.index_list = {3, 1, 4};
  // The edges run down from 7 to 0 while the vertices run up, so an index stored in place of the
  // edge would show. One vertex gets a height for the same reason: with zeros throughout, a lost z
  // would pass.
  for (uint32_t i = 0; i < 8; ++i) d.rays.push_back({0.5f * float(i), -1.0f, float(7 - i)});
  d.vertices[2][2] = 1.25f;
  for (bool per_vertex : {false, true}) {
    SCOPED_TRACE(per_vertex);
    const std::vector<uint8_t> bytes = WriteOutline(d, per_vertex);
    bool read = false;
    const uint32_t outline = Read(bytes, per_vertex, &read);
    EXPECT_TRUE(read);
    ExpectEqual(outline, d, per_vertex);
    // Whatever follows in the level data is read from here, so a cursor off by even a byte would
    // spoil it.
    EXPECT_EQ(BytesRead(), bytes.size());
    if (per_vertex) {
      for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(RayEdge(outline, i), 7 - i);
    }
    OutlineDestroy(outline);
  }
}

TEST_F(OutlineReadTest, AnEmptyOutlineIsEightBytes) {
  bool read = false;
  const uint32_t outline = Read(WriteOutline({}, false), false, &read);
  EXPECT_TRUE(read);
  EXPECT_EQ(BytesRead(), 8u);
  EXPECT_EQ(Outline(outline).vertices.count, 0u);
  EXPECT_EQ(Outline(outline).polygon_sizes.count, 0u);
  EXPECT_EQ(Outline(outline).polygon_circles.count, 0u);
}

TEST_F(OutlineReadTest, RayEdgeIndicesAreTruncatedToSixteenBits) {
  // 4465 vertices: 4464 (70000 modulo 65536) names a vertex.
  OutlineData d;
  d.vertices.assign(4465, {0.0f, 0.0f, 0.0f});
  // The sizes have to add up to the vertex count or the block is refused, so one polygon takes
  // them all.
  d.polygon_sizes = {4465};
  d.rays.assign(4465, {});
  // The fraction is dropped towards zero and the low sixteen bits are kept: 5.7 gives 5, -0.9
  // gives 0, -1 gives 0xFFFF and 70000 gives 70000 - 65536 = 4464. The value 0xFFFF is accepted
  // although it lies past the 4465 vertices, because it marks a ray without an edge.
  d.rays[0].edge = 5.7f;
  d.rays[1].edge = -1.0f;
  d.rays[2].edge = 70000.0f;
  d.rays[3].edge = -0.9f;
  bool read = false;
  const uint32_t outline = Read(WriteOutline(d, true), true, &read);
  ASSERT_TRUE(read);
  EXPECT_EQ(RayEdge(outline, 0), 5u);
  EXPECT_EQ(RayEdge(outline, 1), 0xFFFFu) << "a ray that met nothing";
  EXPECT_EQ(RayEdge(outline, 2), 4464u);
  EXPECT_EQ(RayEdge(outline, 3), 0u);
}

TEST_F(OutlineReadTest, TruncatedAndInconsistentBlocksAreRefusedWithOneLine) {
  OutlineData good = OutlineOf({kSquare4});
  good.rays.assign(4, {1.0f, 0.0f, 1.0f});
  OutlineData short_sizes = good;
  // Four vertices need sizes that sum to four. Here the sum is 3, and in the next variant 4 + 2 =
  // 6.
  short_sizes.polygon_sizes = {3};
  OutlineData long_sizes = good;
  long_sizes.polygon_sizes = {4, 2};
  OutlineData far_edge = good;
  // Edges name vertices 0..3, so 4 is the first value out of range.
  far_edge.rays[1].edge = 4.0f;
  const std::vector<uint8_t> whole = WriteOutline(good, true);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"cut in the vertices", {whole.begin(), whole.begin() + 20}},
      {"cut in the rays", {whole.begin(), whole.end() - 10}},
      {"without its last byte", {whole.begin(), whole.end() - 1}},
      {"sizes short of the vertices", WriteOutline(short_sizes, true)},
      {"sizes past the vertices", WriteOutline(long_sizes, true)},
      {"a ray edge past the vertices", WriteOutline(far_edge, true)},
      {"a count past the block", {0xFF, 0xFF, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orvix::test::LogCapture log;
    // Starts as the opposite of the expected result, so the check below cannot pass on the initial
    // value.
    bool read = true;
    const uint32_t outline = Read(c.bytes, true, &read);
    EXPECT_FALSE(read);
    const AreaOutline& o = Outline(outline);
    // Some of these blocks fail late, after vertices were already read. A refused outline must
    // still hold no storage and no elements, so that nothing half read can be used.
    for (const AreaVector* v : {&o.vertices, &o.polygon_sizes, &o.index_list, &o.vertex_rays, &o.ray_edges,
                                &o.polygon_circles}) {
      EXPECT_EQ(v->data, 0u);
      EXPECT_EQ(v->count, 0u);
    }
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_LE(BytesRead(), c.bytes.size());
  }
}

TEST_F(OutlineReadTest, PolygonCirclesBoundEveryPolygonButTheOuterOne) {
  const uint32_t outline = OutlineCreate();
  // The triangle's box is x 1..3 and y 1..2, so its centre is (2, 1.5). The half sides are 1 and
  // 0.5, and the stored radius is 1 + 0.25 = 1.25, without a square root. These numbers are exact
  // in binary, which allows the plain comparisons.
  AddPolygons(outline, {kSquare4, {{1, 1}, {3, 1}, {3, 2}}, {{2.5f, 3.5f}}});
  const AreaOutline& o = Outline(outline);
  ASSERT_EQ(o.polygon_circles.count, 3u);
  const auto circle = [&](uint32_t p) { return At<math::ContourCircle>(o.polygon_circles.data + 12 * p); };
  // The outer polygon gets filler in place of a circle, so code that reads the circles must not
  // take entry 0 for a real bound.
  EXPECT_EQ(float(circle(0).x), kFiller);
  EXPECT_EQ(float(circle(0).radius), kFiller);
  EXPECT_EQ(float(circle(1).x), 2.0f);
  EXPECT_EQ(float(circle(1).y), 1.5f);
  EXPECT_EQ(float(circle(1).radius), 1.25f) << "the squared half diagonal";
  EXPECT_EQ(float(circle(2).x), 2.5f) << "a single vertex: a circle of radius 0 on it";
  EXPECT_EQ(float(circle(2).y), 3.5f);
  EXPECT_EQ(float(circle(2).radius), 0.0f);
}

}  // namespace
}  // namespace tarn::areas
