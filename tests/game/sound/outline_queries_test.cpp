// Segment queries against a region's outlines.
#include "game/sound/ambient/outline_queries.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_node.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_word_array.h"
#include "tests/game/sound/path_layer_fixture.h"

namespace tarn::sound {
namespace {

// Places outlines in a region and checks which segments cross them, where the crossings lie and
// what the engine heap holds afterwards. An outline's corners are consecutive nodes, and a segment
// stores the addresses of its two end nodes, so a test can make a corner itself the end of a
// segment. Each outline is entered in the region's polygon list, which the region-wide queries
// walk, while the single-outline query takes the polygon directly. The corners and most loose
// nodes share this owner value.
constexpr uint32_t kOwner = 0x1000;

class OutlineQueriesTest : public test::PathLayerTest {
 protected:
  void SetUp() override {
    PathLayerTest::SetUp();
    // Must come before any node is built, because the constructor stores the node table's address
    // in the node.
    PathClassTablesStaticInit();
    region_ = Record(sizeof(PathRegion));
  }
  void TearDown() override {
    // The list's buffer is engine heap memory reached through the region record, so it goes before
    // the base class frees that record.
    SoundHeapFree(At<PathRegion>(region_).polygons.data);
    PathLayerTest::TearDown();
  }
  uint32_t Node(float x, float y, uint32_t owner = kOwner) {
    const uint32_t n = Record(sizeof(PathNode));
    PathNodeCtorXY(n, x, y);
    At<PathNode>(n).owner = owner;
    return n;
  }
  // An outline of the region over new corners.
  uint32_t Outline(const std::vector<std::pair<float, float>>& corners, bool closed) {
    // One block for all corners, since a polygon keeps just its first corner and a count. Corner i
    // is found 36 * i bytes further on.
    const uint32_t first = Record(uint32_t(corners.size()) * sizeof(PathNode));
    for (uint32_t i = 0; i < corners.size(); ++i) {
      PathNodeCtorXY(first + 36 * i, corners[i].first, corners[i].second);
      At<PathNode>(first + 36 * i).owner = kOwner;
    }
    const uint32_t p = Record(sizeof(PathPolygon));
    SoundAnchorInit(p);
    At<PathPolygon>(p).corner_count = uint32_t(corners.size());
    At<PathPolygon>(p).first_corner = first;
    At<PathPolygon>(p).closed = closed ? 1 : 0;
    // The box is computed from the corners and their count, so both have to be in place first.
    SoundAnchorBoundsUpdate(p);
    SoundWordArrayPush(region_ + uint32_t(offsetof(PathRegion, polygons)), Word(p));
    return p;
  }
  uint32_t Segment(uint32_t a, uint32_t b) {
    const uint32_t s = Record(sizeof(PathSegment));
    At<PathSegment>(s) = {a, b};
    return s;
  }
  uint32_t region_ = 0;
};

TEST_F(OutlineQueriesTest, SegmentsCrossOutlinesButNotAtTheirOwnEnds) {
  const uint32_t square = Outline({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, true);
  // corner is (0, 0), corner + 36 is (4, 0) and corner + 72 is (4, 4). Passing these addresses
  // makes the segment end at the outline's own node, not at a separate node with equal
  // coordinates.
  const uint32_t corner = At<PathPolygon>(square).first_corner;
  struct Case {
    const char* name;
    // From the corner to (6, 5) the segment leaves through the side x = 4 at y = 10/3, which
    // counts. The diagonal meets the outline just at its own ends and does not. A segment wholly
    // inside crosses no side, so being within a closed outline is not a crossing.
    uint32_t a, b, crosses;
  } cases[] = {
      {"through two sides", Node(-1, 2), Node(5, 2), 1},
      {"beside the box", Node(6, 0), Node(9, 9), 0},
      {"from a corner out across nothing", corner, Node(-3, -3), 0},
      {"from a corner across the far sides", corner, Node(6, 5), 1},
      {"corner to corner, the diagonal", corner, corner + 72, 0},
      {"along a side between its corners", corner, corner + 36, 0},
      {"inside", Node(1, 1), Node(3, 3), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SoundSegmentCrossesAnchor(square, Segment(c.a, c.b)), c.crosses) << c.name;
    // The region holds just the square during this loop, so its answer is the exact opposite of
    // the single outline's. The outlines further down are added after it for that reason.
    EXPECT_EQ(SoundGeometryOutlinesClear(region_, c.a, c.b), 1 - c.crosses) << c.name;
  }
  // An outline whose every corner is an end of the segment.
  const uint32_t pair = Outline({{7, 7}, {8, 8}}, false);
  const uint32_t ends = At<PathPolygon>(pair).first_corner;
  EXPECT_EQ(SoundSegmentCrossesAnchor(pair, Segment(ends, ends + 36)), 0u);
  // The open outline has no closing side.
  const uint32_t hook = Outline({{10, 0}, {12, 0}, {12, 2}}, false);
  EXPECT_EQ(SoundSegmentCrossesAnchor(hook, Segment(Node(11, -1), Node(11, 1))), 1u);
  // A closing side from (12, 2) back to (10, 0) would be met at (11, 1). The segment stays above y
  // = 0 and left of x = 12, so it misses both real sides.
  EXPECT_EQ(SoundSegmentCrossesAnchor(hook, Segment(Node(10.5f, 1.5f), Node(11.5f, 0.5f))), 0u)
      << "where a closing side would be";
}

TEST_F(OutlineQueriesTest, CrossingsAreListedInEdgeOrderWithNewNodes) {
  Outline({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, true);
  // Lies far from the route and adds nothing to the list, so the two crossings both come from the
  // square.
  Outline({{10, 10}, {11, 11}}, false);
  const uint32_t list = Record(sizeof(SoundWordArray));
  // The route x = 2 from y = -1 to 5 meets the first side at (2, 0) and the third at (2, 4). Each
  // crossing becomes a new node on the engine heap, and its address is added to the list, so the
  // list's user has to free the nodes.
  SoundRouteBlocked(region_, Node(2, -1), Node(2, 5), list);
  ASSERT_EQ(At<SoundWordArray>(list).count, 2u);
  const uint32_t p0 = At<be<uint32_t>>(At<SoundWordArray>(list).data);
  const uint32_t p1 = At<be<uint32_t>>(At<SoundWordArray>(list).data + 4);
  EXPECT_NE(p0, p1);
  EXPECT_EQ(At<PathNode>(p0).y, 0.0f) << "the bottom side first";
  EXPECT_EQ(At<PathNode>(p1).y, 4.0f);
  // The region's polygon list and the crossing list take 128 bytes each and the nodes 36 each, 328
  // in total. A scratch node that was not given back would show up here as 36 more.
  EXPECT_EQ(Bytes(), 2 * 128u + 2 * 36) << "the outlines and the list, two nodes; the unused scratch node went back";
  SoundWordArrayDeleteAll(list);
  EXPECT_EQ(At<SoundWordArray>(list).count, 0u);
  EXPECT_EQ(Bytes(), 2 * 128u) << "the nodes went back, the storage stays";
  // DeleteAll keeps the buffer for reuse, and this list is not known to TearDown, so its storage
  // is freed by hand.
  SoundHeapFree(At<SoundWordArray>(list).data);

  const uint32_t empty = Record(sizeof(SoundWordArray));
  const uint32_t bare = Record(sizeof(PathRegion));
  SoundRouteBlocked(bare, Node(2, -1), Node(2, 5), empty);
  EXPECT_EQ(At<SoundWordArray>(empty).count, 0u) << "a region without outlines";
  EXPECT_EQ(SoundGeometryOutlinesClear(bare, Node(2, -1), Node(2, 5)), 1u);
  FailAllocations();
  // The same route has two crossings when memory is available, so the empty list here is due to
  // the failed allocations.
  SoundRouteBlocked(region_, Node(2, -1), Node(2, 5), empty);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(At<SoundWordArray>(empty).count, 0u) << "no node, no crossing written";
}

TEST_F(OutlineQueriesTest, SegmentsMeetAtAPointOrWhereTheirLinesCrossIt) {
  const uint32_t a = Node(0, 0), c = Node(4, 4), b = Node(0, 4);
  EXPECT_EQ(SoundSegmentsMeetAt(Node(4, 0), a, b, c), 1u) << "{a, c} and {b, v} cross at (2, 2)";
  // (1, 3) lies on the same line through b as (4, 0), y = 4 - x, but {b, v} now ends before
  // reaching (2, 2). The lines still cross, so the answer has to depend on the extent of the
  // segment.
  EXPECT_EQ(SoundSegmentsMeetAt(Node(1, 3), a, b, c), 0u) << "their lines cross at (2, 2), beyond v";
  EXPECT_EQ(SoundSegmentsMeetAt(Node(2, 2, 0), a, Node(9, 2), c), 1u) << "the crossing is v itself";
}

}  // namespace
}  // namespace tarn::sound
