// Thinning a geometry's nodes: the marked nodes leave the array, the outlines that start after
// one move back, the links take the surviving nodes, and every refusal leaves the region as it was.
#include "game/sound/ambient/geometry_compaction.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/sound/ambient/path_measures.h"
#include "tests/game/sound/geometry_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::sound {
namespace {

class GeometryCompactionTest : public test::GeometryTest {
 protected:
  // A square (nodes 0-3), a spare node 4, a triangle (5-7) and a spare node 8, with a link of id
  // 77 from node 0 to node 5. The spare nodes are in no outline.
  uint32_t Rooms(uint32_t id = 1) {
    const uint32_t g = Geometry({{true, {{0, 0}, {4, 0}, {4, 4}, {0, 4}}},
                                 {false, {{9, 9}}},
                                 {true, {{10, 0}, {12, 0}, {11, 2}}},
                                 {false, {{20, 20}}}},
                                id, {{0, 5, 1.5f, 77, 0}});
    // Drop the spare nodes' outlines: they belong to none.
    SoundWordArray& polygons = G(g).polygons;
    const uint32_t square = Anchor(g, 0), spare = Anchor(g, 1), triangle = Anchor(g, 2), last = Anchor(g, 3);
    SoundHeapFree(spare);
    SoundHeapFree(last);
    At<be<uint32_t>>(polygons.data) = square;
    At<be<uint32_t>>(polygons.data + 4) = triangle;
    polygons.count = 2;
    return g;
  }
  void Mark(uint32_t g, uint32_t i) { At<PathNode>(Node(g, i)).index = kPathNodeRemoved; }
  std::pair<float, float> XY(uint32_t node) { return {At<PathNode>(node).x, At<PathNode>(node).y}; }
  const SoundLink& Link(uint32_t g) { return At<SoundLink>(G(g).links); }
};

TEST_F(GeometryCompactionTest, MarkedNodesLeaveAndOnlyOutlinesAfterThemMoveBack) {
  const uint32_t g = Rooms();
  Mark(g, 4);
  Mark(g, 8);
  const uint32_t old = G(g).nodes;
  const uint32_t removed = Word(0xFFFF);
  ASSERT_EQ(PathRegionRemoveMarkedNodes(g, removed), 1u);
  EXPECT_EQ(At<be<uint32_t>>(removed), 2u);
  ASSERT_EQ(G(g).node_count, 7u);
  EXPECT_NE(G(g).nodes, old);
  EXPECT_EQ(At<be<uint32_t>>(G(g).nodes - 4), 7u) << "the count word in front";
  const std::vector<std::pair<float, float>> kept{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {10, 0}, {12, 0}, {11, 2}};
  for (uint32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(XY(Node(g, i)), kept[i]) << i;
    EXPECT_EQ(At<PathNode>(Node(g, i)).index, int32_t(i)) << "the index is the position";
    EXPECT_EQ(At<PathNode>(Node(g, i)).owner, g);
  }
  EXPECT_EQ(At<PathPolygon>(Anchor(g, 0)).first_corner, Node(g, 0)) << "before every removed node: rebased";
  EXPECT_EQ(At<PathPolygon>(Anchor(g, 1)).first_corner, Node(g, 4)) << "after node 4: one node back";
  EXPECT_EQ(At<PathPolygon>(Anchor(g, 1)).corner_count, 3u);
  EXPECT_EQ(Link(g).a, Node(g, 0));
  EXPECT_EQ(Link(g).b, Node(g, 4)) << "the link's ends are the new nodes with its id";
  EXPECT_EQ(Link(g).id, 77);
}

TEST_F(GeometryCompactionTest, NoMarksGiveAnEqualCopyAndAllMarksAnEmptyArray) {
  const uint32_t g = Rooms();
  const uint32_t array = Word(0), count = Word(0);
  ASSERT_EQ(PathRegionCompactNodes(g, array, count), 1u);
  const uint32_t fresh = At<be<uint32_t>>(array);
  ASSERT_EQ(At<be<uint32_t>>(count), 9u);
  for (uint32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(XY(fresh + 36 * i), XY(Node(g, i))) << i;
    EXPECT_EQ(At<PathNode>(fresh + 36 * i).index, int32_t(i));
    EXPECT_EQ(At<PathNode>(fresh + 36 * i).edge_id, At<PathNode>(Node(g, i)).edge_id);
  }
  EXPECT_EQ(G(g).node_count, 9u) << "the region keeps its own nodes";
  EXPECT_EQ(At<PathPolygon>(Anchor(g, 1)).first_corner, fresh + 36 * 5) << "the outlines point into the copy";
  // Installed as the removal would: the links then take the copy's nodes.
  SoundPositionDelete(G(g).nodes, kPathArrayFlag | kPathFreeFlag);
  G(g).nodes = fresh;
  PathRegionRelinkEdges(g);
  EXPECT_EQ(Link(g).a, fresh);
  EXPECT_EQ(Link(g).b, fresh + 36 * 5);
  // A link carrying the no-link id would otherwise join the first two nodes on no link.
  At<SoundLink>(G(g).links).id = kPathNodeNoEdge;
  PathRegionRelinkEdges(g);
  EXPECT_EQ(Link(g).a, 0u);
  EXPECT_EQ(Link(g).b, 0u);

  // Without outlines or links every node may go.
  const uint32_t bare = Geometry({{false, {{1, 1}, {2, 2}}}}, 2);
  SoundAnchorsRelease(bare + uint32_t(offsetof(PathRegion, polygons)));
  Mark(bare, 0);
  Mark(bare, 1);
  const uint32_t removed = Word(0);
  ASSERT_EQ(PathRegionRemoveMarkedNodes(bare, removed), 1u);
  EXPECT_EQ(At<be<uint32_t>>(removed), 2u);
  EXPECT_EQ(G(bare).node_count, 0u);
  ASSERT_NE(G(bare).nodes, 0u);
  EXPECT_EQ(At<be<uint32_t>>(G(bare).nodes - 4), 0u) << "a block holding the count 0";
}

TEST_F(GeometryCompactionTest, RefusalsLeaveTheRegionAsItWas) {
  struct Case {
    const char* name;
    uint32_t marked;
    bool no_storage;
    const char* log;
  } cases[] = {
      {"a removed node that ends a link", 5, false, "still ends a link"},
      {"a removed outline corner", 2, false, "removed corner"},
      {"no storage for the new array", 4, true, "no storage"},
  };
  uint32_t id = 10;
  for (const Case& c : cases) {
    const uint32_t g = Rooms(id++);
    Mark(g, c.marked);
    const PathRegion before = G(g);
    const uint32_t first = At<PathPolygon>(Anchor(g, 1)).first_corner;
    const uint32_t array = Word(0x1234);
    orvix::test::LogCapture log;
    if (c.no_storage) FailAllocations();
    EXPECT_EQ(PathRegionCompactNodes(g, array, 0), 0u) << c.name;
    EXPECT_EQ(PathRegionRemoveMarkedNodes(g, 0), 0u) << c.name;
    SoundHeapSetFailureFilter({});
    EXPECT_GE(log.Count(c.log), 1u) << c.name;
    EXPECT_EQ(At<be<uint32_t>>(array), 0u) << c.name << ": no array to use";
    EXPECT_EQ(G(g).nodes, before.nodes) << c.name;
    EXPECT_EQ(G(g).node_count, before.node_count) << c.name;
    EXPECT_EQ(At<PathPolygon>(Anchor(g, 1)).first_corner, first) << c.name << ": no outline moved";
    EXPECT_EQ(Link(g).a, Node(g, 0)) << c.name;
    At<PathNode>(Node(g, c.marked)).index = int32_t(c.marked);  // the fixture frees it whole
  }
  EXPECT_EQ(PathRegionCompactNodes(Rooms(id), 0, Word(0)), 0u) << "no word for the array";
}

}  // namespace
}  // namespace tarn::sound
