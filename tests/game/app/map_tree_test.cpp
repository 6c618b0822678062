// The map tree's empty build: the sentinel, the root square, the quadrants down to the leaves and
// the level grids' links, over a block full of stale bytes.
#include "game/app/map_tree.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/core/heap.h"
#include "tests/support/heap_fixture.h"

namespace tarn::app {
namespace {

// Builds a map tree in a block of game heap and checks the finished node array without changing
// it. SetUp does the build before each test, so the tests share only the address in tree_ and can
// run in any order. The first test pins the sentinel and the root, the second follows the child
// indices from level to level, and the third follows the sideways links within a level.
class MapTreeTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    tree_ = core::NewLocked(sizeof(MapTree));
    ASSERT_NE(tree_, 0u);
    // Every field starts nonzero, so a field expected to be 0 passes only if the build wrote it.
    std::memset(&Tree(), 0xAB, sizeof(MapTree));
    MapTreeInit(tree_);
  }
  MapTree& Tree() { return At<MapTree>(tree_); }
  const MapNode& Node(uint32_t i) { return Tree().nodes[i]; }

  uint32_t tree_ = 0;
};

TEST_F(MapTreeTest, TheSentinelAndTheRoot) {
  const MapNode& s = Node(kMapSentinel);
  for (uint8_t mark : s.marks) EXPECT_EQ(mark, kMapClassInside);
  EXPECT_EQ(s.x0, -32767);
  EXPECT_EQ(s.y0, -32767);
  EXPECT_EQ(s.x1, 32767);
  EXPECT_EQ(s.y1, 32767);
  EXPECT_EQ(s.parent, 0);
  EXPECT_EQ(s.first_child, 0);
  const MapNode& root = Node(kMapRoot);
  EXPECT_EQ(root.x0, -1200);
  EXPECT_EQ(root.y0, -1200);
  EXPECT_EQ(root.x1, 1200);
  EXPECT_EQ(root.y1, 1200);
  EXPECT_EQ(root.parent, kMapRoot) << "the root is its own parent";
  EXPECT_EQ(root.right, 0);
  EXPECT_EQ(root.down, 0);
  EXPECT_EQ(Tree().dirty, 0);
  EXPECT_EQ(Tree().bounds[0], -1200.0f);
  EXPECT_EQ(Tree().bounds[3], 1200.0f);
  EXPECT_EQ(g_map_view->age_period, 1) << "the marks age every frame until a map panel sets the period";
}

TEST_F(MapTreeTest, EveryNodeSplitsIntoItsQuadrantsDownToTheLeaves) {
  for (uint32_t level = 0; level < kMapLevelCount; ++level) {
    for (uint32_t i = MapLevelFirst(level); i < MapLevelFirst(level + 1); ++i) {
      SCOPED_TRACE(testing::Message() << "level " << level << " node " << i);
      const MapNode& n = Node(i);
      for (uint8_t mark : n.marks) ASSERT_EQ(mark, 0);
      ASSERT_GT(n.x1, n.x0);
      ASSERT_GT(n.y1, n.y0);
      // Leaves stop here, since the child index computed below would lie past the last level.
      if (level + 1 == kMapLevelCount) {
        ASSERT_EQ(n.first_child, 0) << "a leaf";
        continue;
      }
      // Children lie in fours in their parents' order: the node at offset 2 of its level has
      // offsets 8 to 11 of the next.
      const uint32_t first = MapLevelFirst(level + 1) + 4 * (i - MapLevelFirst(level));
      ASSERT_EQ(n.first_child, first);
      // The shift rounds down, also below zero: edges -75 and 0 would meet at -38, where a
      // division gives -37.
      const int16_t mx = int16_t((n.x0 + n.x1) >> 1), my = int16_t((n.y0 + n.y1) >> 1);
      // Bit 0 of the quadrant number picks the upper x half, bit 1 the upper y half.
      const int16_t expected[4][4] = {
          {n.x0, n.y0, mx, my}, {mx, n.y0, n.x1, my}, {n.x0, my, mx, n.y1}, {mx, my, n.x1, n.y1}};
      for (uint32_t q = 0; q < 4; ++q) {
        const MapNode& c = Node(first + q);
        ASSERT_EQ(c.parent, i);
        ASSERT_EQ(c.x0, expected[q][0]) << q;
        ASSERT_EQ(c.y0, expected[q][1]) << q;
        ASSERT_EQ(c.x1, expected[q][2]) << q;
        ASSERT_EQ(c.y1, expected[q][3]) << q;
      }
    }
  }
}

// Each level is a grid of side 2^L: the right link leads to the square that starts where this one
// ends in x, the down link in y, and the links end (0) at the root square's far edges.
TEST_F(MapTreeTest, RightAndDownLinksWalkEachLevelsGrid) {
  for (uint32_t level = 0; level < kMapLevelCount; ++level) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    const uint32_t first = MapLevelFirst(level), end = MapLevelFirst(level + 1);
    uint32_t row_ends = 0, column_ends = 0;
    for (uint32_t i = first; i < end; ++i) {
      const MapNode& n = Node(i);
      if (n.right == 0) {
        ++row_ends;
        ASSERT_EQ(n.x1, kMapRootExtent) << i;
      } else {
        // The range is asserted before the link is used as an index, so a stale link fails here.
        ASSERT_GE(n.right, first);
        ASSERT_LT(n.right, end);
        const MapNode& r = Node(n.right);
        ASSERT_EQ(r.x0, n.x1) << i;
        ASSERT_EQ(r.y0, n.y0) << i;
        ASSERT_EQ(r.y1, n.y1) << i;
      }
      if (n.down == 0) {
        ++column_ends;
        ASSERT_EQ(n.y1, kMapRootExtent) << i;
      } else {
        ASSERT_GE(n.down, first);
        ASSERT_LT(n.down, end);
        const MapNode& d = Node(n.down);
        ASSERT_EQ(d.y0, n.y1) << i;
        ASSERT_EQ(d.x0, n.x0) << i;
        ASSERT_EQ(d.x1, n.x1) << i;
      }
    }
    // One end per row: at level 1 the nodes at offsets 1 and 3 end their rows, which makes 2.
    EXPECT_EQ(row_ends, MapLevelSide(level));
    EXPECT_EQ(column_ends, MapLevelSide(level));
  }
  uint32_t walked = 0;
  // The first leaf is quadrant 0 all the way down, so it starts a row, and the walk must cross
  // from parent to parent.
  for (uint32_t i = MapLevelFirst(kMapLevelCount - 1); i != 0; i = Node(i).right) ++walked;
  EXPECT_EQ(walked, MapLevelSide(kMapLevelCount - 1)) << "a whole row of leaves from the first";
}

}  // namespace
}  // namespace tarn::app
