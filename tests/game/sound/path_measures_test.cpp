// Node construction and the planar measures over nodes, outlines and links.
#include "game/sound/ambient/path_measures.h"

#include <gtest/gtest.h>

#include "bridge/guest_invoke.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_node.h"
#include "game/sound/ambient/path_region.h"
#include "tests/game/sound/path_layer_fixture.h"

namespace tarn::sound {
namespace {

// Checks how nodes are built and copied, and the plane geometry worked out from them: distances,
// intercepts, cosines, outline boxes and corner nudges. The helpers lay nodes out one after
// another and return the first address, so tests reach node i at 36 * i bytes from it. Edges and
// outlines refer to those nodes rather than copying them, so a moved corner is seen at once by
// what reads the nodes, while an outline's stored box stays as it was until it is updated. The
// class tables are set up before any node, because construction and assignment go through them.
class PathMeasuresTest : public test::PathLayerTest {
 protected:
  void SetUp() override {
    PathLayerTest::SetUp();
    PathClassTablesStaticInit();
  }
  uint32_t Nodes(std::initializer_list<std::pair<float, float>> points) {
    const uint32_t first = Record(uint32_t(points.size()) * sizeof(PathNode));
    uint32_t i = 0;
    for (const auto& [x, y] : points) PathNodeCtorXY(first + 36 * i++, x, y);
    return first;
  }
  uint32_t Edge(uint32_t a, uint32_t b) {
    const uint32_t e = Record(sizeof(PathSegment));
    At<PathSegment>(e) = {a, b};
    return e;
  }
  uint32_t Anchor(uint32_t first, uint32_t count) {
    const uint32_t a = Record(sizeof(PathPolygon));
    // The initialisation comes before the fields are set, so nothing it writes can undo them, and
    // the box update comes last because it reads the corners.
    SoundAnchorInit(a);
    At<PathPolygon>(a).first_corner = first;
    At<PathPolygon>(a).corner_count = count;
    SoundAnchorBoundsUpdate(a);
    return a;
  }
};

TEST_F(PathMeasuresTest, NodesAreBuiltCopiedAndAssignedThroughTheirTable) {
  const uint32_t n = Record(sizeof(PathNode));
  // A marker set before construction. Finding it unchanged afterwards shows that the constructor
  // leaves these words alone, so code that builds a node in used memory can't count on them being
  // cleared.
  At<PathNode>(n).owner_object = 0x55;
  EXPECT_EQ(PathNodeCtorXY(n, 1, 2), n);
  EXPECT_EQ(At<PathNode>(n).class_table, g_path_node_table.address());
  EXPECT_EQ(At<PathNode>(n).index, kPathNodeNoIndex);
  EXPECT_EQ(At<PathNode>(n).edge_id, kPathNodeNoEdge);
  EXPECT_EQ(At<PathNode>(n).owner_object, 0x55u) << "words 16 to 24 untouched";
  At<PathNode>(n).owner = 0x1000;
  At<PathNode>(n).index = 4;
  const uint32_t c = Record(sizeof(PathNode));
  At<PathNode>(c).description_word = 0x66;
  EXPECT_EQ(PathNodeCopyCtor(c, n), c);
  EXPECT_EQ(At<PathNode>(c).y, 2.0f);
  EXPECT_EQ(At<PathNode>(c).owner, 0x1000u);
  EXPECT_EQ(At<PathNode>(c).index, 4);
  EXPECT_EQ(At<PathNode>(c).description_word, 0x66u) << "the destination keeps its words 16 to 24";
  const uint32_t d = Nodes({{9, 9}});
  // Calls the assignment through the function address in the class table, which needs the routines
  // the fixture registered. Like the constructors, it returns the destination.
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(g_path_node_table->slots[kPathNodeAssignSlot], d, n), d);
  EXPECT_EQ(At<PathNode>(d).x, 1.0f);
}

TEST_F(PathMeasuresTest, DistancesInterceptsAndCosines) {
  const uint32_t v = Nodes({{1, 1}, {4, 5}, {2, 0}, {2, 7}, {0, 0}, {0, 3}, {5, 5}});
  const auto node = [&](uint32_t i) { return v + 36 * i; };
  // The differences are 3 and 4, so the square is 9 + 16 = 25, with no root taken.
  EXPECT_EQ(SoundPointDistanceSquared(node(0), node(1)), 25.0f);
  // The slope is 4/3 and the line passes through (4, 5), so the intercept is 5 - 16/3 = -1/3.
  EXPECT_FLOAT_EQ(SoundEdgeIntercept(Edge(node(0), node(1))), 5.0f - 4.0f / 3.0f * 4.0f);
  // A vertical edge has no finite slope, so the steep constant stands in for it. The 7 shows that
  // the second end, (2, 7), is the point used; the first would give 0 in its place.
  EXPECT_EQ(SoundEdgeIntercept(Edge(node(2), node(3))), 7.0f - kSoundSteepSlope * 2.0f) << "a vertical edge";
  EXPECT_FLOAT_EQ(SoundEdgeCosine(Edge(node(4), node(5)), Edge(node(2), node(3))), 1.0f);
  // The edge to (5, 5) and the one to (0, 3) are 45 degrees apart. Edge lengths have no effect on
  // the result.
  EXPECT_FLOAT_EQ(SoundEdgeCosine(Edge(node(4), node(6)), Edge(node(4), node(5))), float(M_SQRT1_2));
  // An edge of length 0 has no direction, and dividing by its length would give no usable cosine.
  // The result is 1, the same as for parallel edges, so callers can't tell the two apart by the
  // value.
  EXPECT_EQ(SoundEdgeCosine(Edge(node(4), node(4)), Edge(node(0), node(1))), 1.0f) << "a degenerate first edge";
  EXPECT_EQ(SoundEdgeCosine(Edge(node(0), node(1)), Edge(node(6), node(6))), 1.0f) << "a degenerate second edge";
}

TEST_F(PathMeasuresTest, AnOutlinesBoxRejectsSegmentsOnOneSideOnly) {
  // The box runs from (0, 0) to (4, 3), though no single corner has both the highest x and the
  // highest y.
  const uint32_t v = Nodes({{0, 0}, {4, 1}, {2, 3}});
  const uint32_t a = Anchor(v, 3);
  EXPECT_EQ(At<PathPolygon>(a).low.x, 0.0f);
  EXPECT_EQ(At<PathPolygon>(a).high.x, 4.0f);
  EXPECT_EQ(At<PathPolygon>(a).high.y, 3.0f);
  const uint32_t p = Nodes({{1, 1}, {9, 9}, {-5, 5}, {9, 5}, {-1, 2}, {1, 4}, {4, 3}});
  const auto node = [&](uint32_t i) { return p + 36 * i; };
  struct Case {
    const char* name;
    // Rejection needs both ends beyond the same side. (-5, 5) and (9, 5) are both above y = 3 and
    // are rejected. (-1, 2) is to the left and (1, 4) above, so no one side excludes both. An end
    // exactly on (4, 3) counts as touching, so the limits belong to the box.
    uint32_t a, b, touches;
  } cases[] = {
      {"one end inside", 0, 1, 1},
      {"both above, left and right of it", 2, 3, 0},
      {"past the corner, left to above", 4, 5, 1},
      {"on the box's corner", 6, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SoundAnchorBoxTouchesSegment(a, Edge(node(c.a), node(c.b))), c.touches) << c.name;
  }
  // With one corner the box shrinks to the point (7, 8), which shows that low and high both start
  // from a real corner.
  const uint32_t one = Anchor(Nodes({{7, 8}}), 1);
  EXPECT_EQ(At<PathPolygon>(one).low.x, 7.0f);
  EXPECT_EQ(At<PathPolygon>(one).high.y, 8.0f);
}

TEST_F(PathMeasuresTest, ANudgeMovesACornerSidewaysOneStep) {
  const uint32_t v = Nodes({{0, 0}, {4, 0}, {4, -3}});
  const uint32_t a = Anchor(v, 3);
  // The direction is taken from the corner before, (0, 0) to (4, 0), and decides the sign of each
  // step.
  SoundVertexNudge(a, 1, 0);  // dx 4, dy 0: x up, y down
  EXPECT_FLOAT_EQ(At<PathNode>(v + 36).x, 4.0f + kSoundNudgeStep);
  EXPECT_FLOAT_EQ(At<PathNode>(v + 36).y, -kSoundNudgeStep);
  // The corner before has already been moved, so the step now runs from the nudged position down
  // to (4, -3). dy stays negative, and x goes down.
  SoundVertexNudge(a, 2, 0);  // dy < 0: x down
  EXPECT_FLOAT_EQ(At<PathNode>(v + 72).x, 4.0f - kSoundNudgeStep);
  // Corner 1 now lies outside the stored box. Code that relies on the box after a nudge has to run
  // SoundAnchorBoundsUpdate first.
  EXPECT_EQ(At<PathPolygon>(a).high.x, 4.0f) << "the box is not updated";
  // Three corners have the indices 0 to 2, so index 3 would address memory behind the last node.
  SoundVertexNudge(a, 3, 0);  // past the outline: refused
  const uint32_t link = Record(sizeof(SoundLink));
  EXPECT_EQ(SoundLinkInit(link, v, v + 36, 2.5f, 7, 9), link);
  EXPECT_EQ(At<SoundLink>(link).id, 7);
  EXPECT_EQ(At<SoundLink>(link).value, 2.5f);
  EXPECT_EQ(At<SoundLink>(link).last, 9u);
}

}  // namespace
}  // namespace tarn::sound
