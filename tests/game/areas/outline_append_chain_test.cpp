// Chains appended as contours (vertices from each piece's outline source, the pieces' own rays at
// their ends and the source's between them, length and circle after the outline's own contours),
// empty chains, pieces past their source, and the single pass that moves an enclosing chain first.
#include "game/areas/outline_append_chain.h"

#include <gtest/gtest.h>

#include "game/areas/area_constants.h"
#include "game/areas/vertex_rays.h"
#include "tests/game/areas/merge_chain_support.h"
#include "tests/support/log_capture.h"

namespace tarn::areas {
namespace {

using test::PieceLayout;
using test::Polygon;
using test::RunLayout;

class OutlineAppendChainTest : public test::MergeChainTest {
 protected:
  // A record whose vertex i has the ray {base + i, -i, 1}: copied rays show where they came from.
  uint32_t SourceRecord(const Polygon& polygon, float base) {
    const uint32_t record = NewRecord({polygon});
    const uint32_t rays = record + uint32_t(offsetof(AreaOutline, vertex_rays));
    for (uint32_t i = 0; i < polygon.size(); ++i) {
      const math::Vec3 ray{base + float(i), -float(i), 1.0f};
      EXPECT_TRUE(Vec3VectorPush(rays, &ray));
    }
    return record;
  }
  math::Vec3f Circle(uint32_t outline, uint32_t c) {
    const math::ContourCircle& k = At<math::ContourCircle>(Outline(outline).polygon_circles.data + 12 * c);
    return {k.x, k.y, k.radius};
  }
};

TEST_F(OutlineAppendChainTest, PiecesOfOneTwoAndFourVerticesGiveTheirVerticesAndRaysInOrder) {
  const uint32_t s1 = SourceRecord(test::kSquare4, 100);
  // The second source's polygons come from its derived outline.
  const uint32_t s2 = TableRecordCreate();
  Record(s2).derived = SourceRecord({{10, 0}, {12, 0}, {12, 2}, {10, 2}}, 200);
  const uint32_t target = SourceRecord({{-1, -1}, {-2, -1}, {-2, -2}}, 0);
  const uint32_t chains = NewList();
  AddChain(chains, {{NewConnection(), {{s1, 0, 0, {1, 0, 0}}, {s1, 1, 2, {2, 0, 0}, {3, 0, 0}}}},
                    {NewConnection(), {{s2, 0, 3, {4, 0, 0}, {5, 0, 0}}}}});

  OutlineAppendChain(ChainAddress(chains, 0), target);

  const AreaOutline& o = Outline(target);
  ASSERT_EQ(o.vertices.count, 10u);
  ASSERT_EQ(o.vertex_rays.count, 10u);
  const std::vector<test::XY> want_vertices = {{0, 0}, {4, 0}, {4, 4}, {10, 0}, {12, 0}, {12, 2}, {10, 2}};
  for (uint32_t i = 0; i < want_vertices.size(); ++i) {
    EXPECT_EQ(Vertex(target, 3 + i).x, want_vertices[i].x) << i;
    EXPECT_EQ(Vertex(target, 3 + i).y, want_vertices[i].y) << i;
  }
  // One vertex: its first ray only; two: both of the piece's rays; four: the piece's rays around
  // the source's rays of the inner vertices 1 and 2.
  const float want_rays[] = {1, 2, 3, 4, 201, 202, 5};
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(Ray(target, 3 + i).x, want_rays[i]) << i;
  EXPECT_EQ(Ray(target, 7).y, -1.0f) << "the whole ray is copied";
  EXPECT_EQ(Ray(target, 0).x, 0.0f) << "the outline's own rays stay";

  ASSERT_EQ(o.polygon_sizes.count, 2u);
  EXPECT_EQ(U16At(o.polygon_sizes, 0), 3u);
  EXPECT_EQ(U16At(o.polygon_sizes, 1), 7u);
  ASSERT_EQ(o.polygon_circles.count, 2u);
  // Box x 0..12, y 0..4.
  EXPECT_EQ(Circle(target, 1).x, 6.0f);
  EXPECT_EQ(Circle(target, 1).y, 2.0f);
  EXPECT_EQ(Circle(target, 1).z, 40.0f);
  EXPECT_EQ(o.ray_edges.count, 0u) << "ray edges are not extended";
  EXPECT_EQ(o.vertex_rays.capacity, 10u) << "room for the whole chain at once";
}

TEST_F(OutlineAppendChainTest, AChainWithoutPiecesAppendsAnEmptyContourAndItsCircle) {
  const uint32_t target = SourceRecord(test::kSquare4, 0);
  const uint32_t chains = NewList();
  AddChain(chains, {});
  AddChain(chains, {{NewConnection(), {}}});
  for (uint32_t k = 0; k < 2; ++k) OutlineAppendChain(ChainAddress(chains, k), target);
  const AreaOutline& o = Outline(target);
  EXPECT_EQ(o.vertices.count, 4u);
  ASSERT_EQ(o.polygon_sizes.count, 3u);
  EXPECT_EQ(U16At(o.polygon_sizes, 1), 0u);
  EXPECT_EQ(U16At(o.polygon_sizes, 2), 0u);
  ASSERT_EQ(o.polygon_circles.count, 3u);
  EXPECT_EQ(Circle(target, 2).z, kFiller);
}

TEST_F(OutlineAppendChainTest, APiecePastItsSourceIsLeftOutWholeAndTheRaysStayInStep) {
  const uint32_t s = SourceRecord(test::kSquare4, 100);
  const uint32_t target = NewRecord({});
  const uint32_t chains = NewList();
  AddChain(chains, {{NewConnection(), {{s, 2, 9}, {s, 3, 1}, {s, 1, 2, {7, 0, 0}, {8, 0, 0}}}}});
  orvix::test::LogCapture log;
  OutlineAppendChain(ChainAddress(chains, 0), target);
  EXPECT_EQ(Outline(target).vertices.count, 2u);
  EXPECT_EQ(Outline(target).vertex_rays.count, 2u);
  EXPECT_EQ(U16At(Outline(target).polygon_sizes, 0), 2u);
  EXPECT_EQ(Ray(target, 0).x, 7.0f);
  EXPECT_EQ(log.Count("OutlineAppendChain"), 2u);
}

class ChainsPickOuterTest : public test::MergeChainTest {
 protected:
  // A chain of one piece over the whole of a one-contour record (with rays).
  void AddContourChain(uint32_t chains, const Polygon& polygon, uint32_t contour) {
    const uint32_t record = NewRecord({polygon});
    ASSERT_TRUE(OutlineComputeVertexRays(record, record));
    AddChain(chains, {{NewConnection(), {{record, 0, uint16_t(polygon.size() - 1)}}}}, contour);
  }
  std::vector<uint32_t> Contours(uint32_t chains) {
    std::vector<uint32_t> contours;
    for (uint32_t k = 0; k < Count(chains); ++k) contours.push_back(Chain(chains, k).contour);
    return contours;
  }
};

const Polygon kOuter = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
const Polygon kInnerA = {{1, 1}, {3, 1}, {3, 3}, {1, 3}};
const Polygon kInnerB = {{6, 6}, {8, 6}, {8, 8}, {6, 8}};

TEST_F(ChainsPickOuterTest, TheEnclosingChainComesFirst) {
  struct Case {
    const char* name;
    std::vector<const Polygon*> order;
    std::vector<uint32_t> want;  // contour words, which name the chains here
  } cases[] = {
      {"inner then outer", {&kInnerA, &kOuter}, {1, 0}},
      {"outer already first", {&kOuter, &kInnerA, &kInnerB}, {0, 1, 2}},
      // Each chain that is not inside the current first one takes its place.
      {"outer last", {&kInnerA, &kInnerB, &kOuter}, {2, 0, 1}},
  };
  for (const Case& c : cases) {
    const uint32_t chains = NewList();
    for (uint32_t i = 0; i < c.order.size(); ++i) AddContourChain(chains, *c.order[i], i);
    const std::set<uint32_t> before = LiveBlocks();
    ChainsPickOuter(chains);
    EXPECT_EQ(Contours(chains), c.want) << c.name;
    EXPECT_EQ(LiveBlocks(), before) << c.name << ": the scratch outline is released";
  }
}

TEST_F(ChainsPickOuterTest, OneChainOrNoneIsLeftAsItIsWithoutHeapWork) {
  const uint32_t chains = NewList();
  ChainsPickOuter(chains);
  AddContourChain(chains, kInnerA, 7);
  const std::set<uint32_t> before = LiveBlocks();
  ChainsPickOuter(chains);
  EXPECT_EQ(Contours(chains), (std::vector<uint32_t>{7}));
  EXPECT_EQ(LiveBlocks(), before);
}

TEST_F(ChainsPickOuterTest, AChainWithoutPiecesIsNotTested) {
  const uint32_t chains = NewList();
  AddContourChain(chains, kInnerA, 0);
  AddChain(chains, {}, 1);
  AddContourChain(chains, kOuter, 2);
  ChainsPickOuter(chains);
  EXPECT_EQ(Contours(chains), (std::vector<uint32_t>{2, 1, 0}));
}

}  // namespace
}  // namespace tarn::areas
