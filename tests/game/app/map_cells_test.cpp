// The map tree's cells: rebuilds over world bounds, the search and its climb, marks, ages, block
// summaries, classification against the map view, and the per-frame refresh and slot flush.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "game/app/grow_vector.h"
#include "game/app/map_tree.h"
#include "game/app/world_bounds.h"
#include "game/app/world_list_entries.h"
#include "game/core/game_clock.h"
#include "game/core/short_array.h"
#include "game/core/step_order_log.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "game/scene/query_channels.h"
#include "tests/game/app/world_test_support.h"

namespace tarn::app {
namespace {

// Gives the tests a default map tree in guest memory, hooked into both the world record and the
// global map view, plus a clock whose frame counter they set by hand. A mark is one byte per node
// and channel: bits 0-1 hold the class, bit 2 is the visible bit and bits 3-7 hold an age from 0
// to 31. For example 0xFE is age 31, visible, class 2.
class MapCellsTest : public test::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // The map view is a global, so it is reset for each test; otherwise the channel, radius or
    // query left by an earlier test would leak into this one. The tree has to be initialised
    // before a test can index its nodes.
    tree_ = NewZeroed(sizeof(MapTree));
    MapTreeInit(tree_);
    w().map_tree = tree_;
    *g_map_view = MapViewState{};
    g_map_view->tree = tree_;
    g_map_view->age_period = 1;
    // This clock replaces whatever the global pointed at, so the frame counter moves only when a
    // test calls SetFrame.
    clock_ = NewZeroed(sizeof(core::GameClock));
    *core::g_game_clock = clock_;
    core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    // The step log holds a pointer to calls_, a member of this fixture, so it is detached before
    // the fixture is destroyed. The clock and renderer globals are cleared because they name guest
    // blocks that belong to this test.
    core::StepOrderLogInstall(nullptr);
    *core::g_game_clock = 0;
    *render::g_renderer = 0;
    WorldTest::TearDown();
  }

  MapTree& Tree() { return At<MapTree>(tree_); }
  // Returns a reference into the tree itself, so tests use it both to plant a mark byte and to
  // read back the result.
  uint8_t& Mark(uint32_t node, uint32_t channel) { return Tree().nodes[node].marks[channel]; }
  void SetFrame(uint32_t frame) { At<core::GameClock>(clock_).frame_counter = frame; }

  // The default heights 0 to 10 lie inside the tree's height limits, so a test that passes only x
  // and y is decided by the plane alone.
  static math::Aabb Box(float x0, float y0, float x1, float y1, float z0 = 0.0f, float z1 = 10.0f) {
    math::Aabb box;
    box.min = {x0, y0, z0};
    box.max = {x1, y1, z1};
    return box;
  }
  // Placement 1 searches, 0 inserts.
  uint32_t Find(const math::Aabb& box, uint32_t start = 0) { return MapTreeFindCell(tree_, box, start, 1); }
  // The start is a plain node index without block bits, and 0 asks for a search from the root.
  uint32_t Insert(const math::Aabb& box, uint32_t start = 0) { return MapTreeFindCell(tree_, box, start, 0); }
  // The leaf whose square holds the point.
  uint32_t LeafAt(float x, float y) { return Find(Box(x, y, x, y)); }

  std::vector<core::StepOrderEntry> calls_;
  uint32_t tree_ = 0;
  uint32_t clock_ = 0;
};

constexpr uint32_t kChannel = 5;
// Node 0 is the sentinel and node 1 the root. The six levels above the leaves hold 1 + 4 + 16 + 64
// + 256 + 1024 = 1365 nodes, so the leaves of the full seven-level tree begin at 1366.
constexpr uint32_t kFirstLeaf = 1366;

TEST_F(MapCellsTest, MarksOfAVisibleAndAnUnseenCell) {
  g_map_view->channel = kChannel;
  const uint32_t leaf = kFirstLeaf + 7;
  Mark(leaf, kChannel) = 0x02;  // class 2, never seen
  MapCellMark(tree_, leaf, 1);
  EXPECT_EQ(Mark(leaf, kChannel), 0xFE) << "age 31, visible, class kept";
  MapCellMark(tree_, leaf, 1);
  EXPECT_EQ(Mark(leaf, kChannel), 0xFE) << "marked twice in the frame";
  MapCellMark(tree_, leaf, 0);
  EXPECT_EQ(Mark(leaf, kChannel), 0xFA) << "not visible: the visible bit goes, age 31 stays";
  // Age 12 with the visible bit clear, byte 0x61. Marking it visible must leave the whole byte
  // alone, the clear visible bit included: only a cell whose age has run down to 0 gets the fresh
  // 0xF8 and visible bit seen above.
  Mark(leaf, kChannel) = uint8_t((12 << 3) | 1);
  MapCellMark(tree_, leaf, 1);
  EXPECT_EQ(Mark(leaf, kChannel), (12 << 3) | 1) << "a seen cell keeps its age when marked visible";
  EXPECT_EQ(Mark(leaf, kChannel + 1), 0) << "other channels untouched";
}

TEST_F(MapCellsTest, AgesOnDueAndOtherFrames) {
  struct Case {
    uint8_t age;
    uint8_t due_after, other_after;
  };
  // A due frame takes one off the age and stops at 0, so age 0 must not wrap round to 31. A frame
  // that is not due still turns age 1 into 0, while 2 and above stay as they are.
  const Case cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 2}, {30, 29, 30}, {31, 30, 30}};
  g_map_view->age_period = 2;
  for (const Case& c : cases) {
    for (const bool due : {true, false}) {
      SCOPED_TRACE(testing::Message() << "age " << int(c.age) << (due ? " due" : " not due"));
      // The leaf carries class and visible bits next to its age, so a decrement that borrowed from
      // or spilled into the low three bits would show up.
      Mark(kFirstLeaf, 3) = uint8_t((c.age << 3) | kMapVisibleBit | 1);
      Mark(kMapRoot, 3) = uint8_t(c.age << 3);
      Mark(kMapSentinel, 3) = kMapClassInside;
      // With a period of 2, frame 6 is a multiple and therefore due, and frame 7 is not.
      SetFrame(due ? 6 : 7);
      MapTreeAgeMarks(tree_, 3);
      const uint8_t after = due ? c.due_after : c.other_after;
      EXPECT_EQ(Mark(kFirstLeaf, 3), (after << 3) | kMapVisibleBit | 1);
      EXPECT_EQ(Mark(kMapRoot, 3), after << 3);
      EXPECT_EQ(Mark(kMapSentinel, 3), kMapClassInside) << "the sentinel does not age";
      EXPECT_EQ(g_map_view->channel, 3u);
    }
  }
}

TEST_F(MapCellsTest, AnAgePeriodOfZeroAgesEveryFrame) {
  g_map_view->age_period = 0;
  // Frame 7 with age 30 would separate due from not due under a longer period. The zero period
  // must neither divide by zero nor stop the ageing: 30 becomes 29.
  SetFrame(7);
  Mark(kFirstLeaf, 0) = 30 << 3;
  MapTreeAgeMarks(tree_, 0);
  EXPECT_EQ(Mark(kFirstLeaf, 0), 29 << 3);
}

TEST_F(MapCellsTest, CellVisibilityOfNodesAndBlocks) {
  // Four leaves that form a 2 by 2 square: a pair of width two reads a and b, one of height two
  // reads a and c, and the full block reads all four.
  const uint32_t a = kFirstLeaf, b = Tree().nodes[a].right, c = Tree().nodes[a].down, d = Tree().nodes[b].down;
  struct Case {
    const char* name;
    uint8_t marks[4];  // a, b, c, d
    uint32_t code;
    uint8_t expected;
  };
  // A single node returns its byte unchanged. A block whose nodes agree on the visible bit returns
  // the lowest age, so ages 20 and 9 give 9, and one node of age 0 pulls the 2x2 block to 0. A
  // block that disagrees returns 0xF8, age 31 and not visible. The 0xFF rows expect 0, which
  // proves that no node was read for those codes.
  const Case cases[] = {
      {"single node", {0x93, 0, 0, 0}, a, 0x93},
      {"pair, both visible", {(20 << 3) | 4, (9 << 3) | 4, 0, 0}, a | MapCellBits::kWidthTwo, (9 << 3) | 4},
      {"pair, neither visible", {20 << 3, 31 << 3, 0, 0}, a | MapCellBits::kWidthTwo, 20 << 3},
      {"pair, mixed", {(20 << 3) | 4, 20 << 3, 0, 0}, a | MapCellBits::kWidthTwo, 0xF8},
      {"vertical pair", {(5 << 3) | 4, 0, (2 << 3) | 4, 0}, a | MapCellBits::kHeightTwo, (2 << 3) | 4},
      {"2x2, one unseen", {(5 << 3) | 4, (5 << 3) | 4, (5 << 3) | 4, 4}, a | MapCellBits::kWidthTwo | MapCellBits::kHeightTwo, 4},
      {"node index past the tree", {0xFF, 0xFF, 0xFF, 0xFF}, kMapNodeCount, 0},
      {"needs placing: its last cell", {0x93, 0, 0, 0}, a | MapCellBits::kInvalid, 0x93},
      {"never placed", {0xFF, 0xFF, 0xFF, 0xFF}, MapCellBits::kInvalid, 0},
      {"block past the grid's edge", {0xFF, 0xFF, 0xFF, 0xFF}, (kMapNodeCount - 1) | MapCellBits::kWidthTwo, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Mark(a, 2) = k.marks[0];
    Mark(b, 2) = k.marks[1];
    Mark(c, 2) = k.marks[2];
    Mark(d, 2) = k.marks[3];
    EXPECT_EQ(MapCellVisibility(tree_, k.code, 2), k.expected);
  }
  EXPECT_EQ(MapCellVisibility(tree_, a, kMapChannelCount), 0) << "a channel past the marks";
}

TEST_F(MapCellsTest, AnInvalidCodeMarksNothing) {
  // The whole tree is compared byte for byte, since a write through a bad index could land in any
  // node or in the fields beside them.
  std::vector<uint8_t> before(sizeof(MapTree));
  std::memcpy(before.data(), &Tree(), before.size());
  // The first two codes have a node index outside the tree. The third starts at the last node, a
  // real one, but its second row would run off the grid, so the block has to be rejected before
  // its first node is written.
  for (uint32_t code : {kMapNodeCount, 0xFFFFFFFFu, (kMapNodeCount - 1) | MapCellBits::kHeightTwo}) {
    MapCellMark(tree_, code, 1);
  }
  EXPECT_EQ(std::memcmp(before.data(), &Tree(), before.size()), 0);
}

TEST_F(MapCellsTest, SearchCodesForQueriesAgainstTheRootsMidlines) {
  // The root's children are numbered from the low corner: c0 is low x and low y, c0 + 1 is high x,
  // c0 + 2 is high y. A pair is named by its lower node, so crossing y = 0 on the right gives c0 +
  // 1 with height two.
  const uint32_t c0 = Tree().nodes[kMapRoot].first_child;
  struct Case {
    const char* name;
    math::Aabb box;
    uint32_t expected;
  };
  // Result 0 means no cell, the sentinel's index. A box that touches the root's edge at 1200 gets
  // it, while one that stops at 1199 is still held by the root. The last two rows check that a NaN
  // height fails the limits and that huge coordinates saturate instead of wrapping back into the
  // tree.
  const Case cases[] = {
      {"crosses x = 0 in the lower half", Box(-10, -500, 10, -400), c0 | MapCellBits::kWidthTwo},
      {"crosses x = 0 in the upper half", Box(-10, 400, 10, 500), (c0 + 2) | MapCellBits::kWidthTwo},
      {"crosses y = 0 on the right", Box(400, -10, 500, 10), (c0 + 1) | MapCellBits::kHeightTwo},
      {"crosses y = 0 on the left", Box(-500, -10, -400, 10), c0 | MapCellBits::kHeightTwo},
      {"crosses both", Box(-10, -10, 10, 10), kMapRoot},
      {"the margin takes a box ending on x = 0 across it", Box(-100, -500, 0, -400), c0 | MapCellBits::kWidthTwo},
      {"a point in a leaf", Box(-1190, -1190, -1190, -1190), kFirstLeaf},
      {"inside the root's edge", Box(-1199, -1199, 1199, 1199), kMapRoot},
      {"on the root's upper edge", Box(0, 0, 1200, 5), 0},
      {"on the root's lower edge", Box(-1200, 0, 5, 5), 0},
      {"above the height limit", Box(5, 5, 6, 6, 0, kMapHeightHigh + 1), 0},
      {"below the height limit", Box(5, 5, 6, 6, kMapHeightLow - 1, 0), 0},
      {"a height that is not a number", Box(5, 5, 6, 6, 0, std::numeric_limits<float>::quiet_NaN()), 0},
      {"far outside, saturating", Box(-1e30f, 0, 1e30f, 5), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Find(c.box), c.expected);
  }
}

// A box that moved is found from its old cell: the climb goes up while the node does not hold the
// box, so the result is the root search's.
TEST_F(MapCellsTest, LocatingFromTheOldCellFindsWhatTheRootSearchFinds) {
  // The fixed seed makes a failing k repeatable. Places reach past the root's edge at 1200, so
  // boxes outside the tree and boxes that move in or out take part too; an old cell of 0 simply
  // starts at the root.
  std::mt19937 random(64);
  std::uniform_real_distribution<float> place(-1300.0f, 1300.0f), size(0.0f, 300.0f), step(-200.0f, 200.0f);
  for (int k = 0; k < 2000; ++k) {
    // Every fourth box is at most 3 units wide and every third at most 3 high, so small boxes that
    // settle in deep cells occur next to large ones that stop near the root.
    const float x = place(random), y = place(random), sx = size(random) * (k % 4 == 0 ? 0.01f : 1.0f),
                sy = size(random) * (k % 3 == 0 ? 0.01f : 1.0f);
    const uint32_t old_cell = Find(Box(x, y, x + sx, y + sy));
    const float dx = step(random), dy = step(random);
    const math::Aabb moved = Box(x + dx, y + dy, x + dx + sx, y + dy + sy);
    // The block bits are masked off because the start must be a node index. Without the mask a
    // pair's code would point far past the nodes.
    ASSERT_EQ(Find(moved, old_cell & MapCellBits::kNode), Find(moved)) << k << " from " << old_cell;
    const uint32_t old_insert = Insert(Box(x, y, x + sx, y + sy));
    ASSERT_EQ(Insert(moved, old_insert & MapCellBits::kNode), Insert(moved)) << k << " from " << old_insert;
  }
}

// Insertion refines what the search finds: a query that crosses a node's midlines gets the block
// of the deepest level that covers it with at most 4 by 4 nodes.
TEST_F(MapCellsTest, InsertCodesForQueriesAcrossMidlines) {
  const uint32_t c0 = Tree().nodes[kMapRoot].first_child;
  // The size fields hold 1 for two nodes and 3 for four.
  constexpr uint32_t kW2 = 1u << MapCellBits::kWidthShift, kW4 = 3u << MapCellBits::kWidthShift;
  constexpr uint32_t kH2 = 1u << MapCellBits::kHeightShift, kH4 = 3u << MapCellBits::kHeightShift;
  struct Case {
    const char* name;
    math::Aabb box;
    uint32_t expected;
  };
  // The default root is 2400 units wide, so a leaf is 37.5. In y, -500 to -400 touches leaf rows
  // 18 to 21, which makes four. The 1400-unit box would need more than four of the 300-unit nodes
  // three levels down, so it takes four 600-unit nodes two levels down. Their grandparent is the
  // root, which holds the query, hence the summarise bit.
  const Case cases[] = {
      {"a point in a leaf is the leaf", Box(-1190, -1190, -1190, -1190), kFirstLeaf},
      {"held by one child all the way down", Box(100, 100, 101, 101), LeafAt(100.5f, 100.5f)},
      {"crosses both of the root's midlines: four leaves", Box(-10, -10, 10, 10), LeafAt(-11, -11) | kW2 | kH2},
      {"crosses x = 0 and four leaves of y", Box(-10, -500, 10, -400), LeafAt(-11, -501) | kW2 | kH4},
      {"too wide for the leaves: a block two levels down, summarised by the root",
       Box(-700, -10, 700, 10), (Tree().nodes[c0].first_child + 2u) | kW4 | kH2 | MapCellBits::kSummarise},
      {"on the root's upper edge", Box(0, 0, 1200, 5), 0},
      {"above the height limit", Box(5, 5, 6, 6, 0, kMapHeightHigh + 1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Insert(c.box), c.expected);
  }
}

// Every inserted block overlaps the query with each of its nodes, covers it whole, is no coarser
// than the search's cell, and is summarised only through a node that holds the query.
TEST_F(MapCellsTest, InsertedBlocksCoverTheQueryWithNodesItOverlaps) {
  std::mt19937 random(108);
  std::uniform_real_distribution<float> place(-1250.0f, 1250.0f), size(0.0f, 900.0f);
  uint32_t blocks = 0, summarised = 0;
  for (int k = 0; k < 3000; ++k) {
    const float x = place(random), y = place(random);
    const float sx = size(random) * (k % 3 == 0 ? 0.02f : 1.0f), sy = size(random) * (k % 5 == 0 ? 0.02f : 1.0f);
    const math::Aabb box = Box(x, y, x + sx, y + sy);
    const uint32_t code = Insert(box), searched = Find(box);
    // Search and insertion must agree on which boxes have no cell; such a box has no block to
    // examine.
    if (searched == 0) {
      ASSERT_EQ(code, 0u) << k;
      continue;
    }
    // The view keeps the integer query of the last search, margin included. It is read straight
    // after Find, because another search would overwrite it, and the checks below need these
    // limits rather than the float box.
    const int32_t q[4] = {g_map_view->query[0], g_map_view->query[1], g_map_view->query[2], g_map_view->query[3]};
    MapBlock block;
    ASSERT_TRUE(MapCellBlock(Tree(), code, block)) << k;
    // Starts as an inverted rectangle so that the first node replaces all four sides; the loop
    // then grows it to the union of the block's nodes.
    int32_t x0 = 32767, y0 = 32767, x1 = -32767, y1 = -32767;
    for (uint32_t b = 0; b < block.count; ++b) {
      const MapNode& n = Tree().nodes[block.nodes[b]];
      ASSERT_TRUE(n.x0 < q[2] && q[0] < n.x1 && n.y0 < q[3] && q[1] < n.y1) << k << " node " << block.nodes[b];
      x0 = std::min<int32_t>(x0, n.x0), y0 = std::min<int32_t>(y0, n.y0);
      x1 = std::max<int32_t>(x1, n.x1), y1 = std::max<int32_t>(y1, n.y1);
    }
    ASSERT_TRUE(x0 <= q[0] && q[2] <= x1 && y0 <= q[1] && q[3] <= y1) << k;
    const MapNode& first = Tree().nodes[code & MapCellBits::kNode];
    const MapNode& found = Tree().nodes[searched & MapCellBits::kNode];
    ASSERT_LE(first.x1 - first.x0, found.x1 - found.x0) << k;
    blocks += block.count > 1;
    if ((code & MapCellBits::kSummarise) != 0) {
      ++summarised;
      // A summarised block is judged by the node two levels above its first node, so that node has
      // to hold the whole query. Otherwise its class would say nothing about the part outside it.
      const MapNode& g = Tree().nodes[Tree().nodes[first.parent].parent];
      ASSERT_TRUE(g.x0 <= q[0] && q[2] <= g.x1 && g.y0 <= q[1] && q[3] <= g.y1) << k;
    }
  }
  // These floors keep the test from passing with nothing but single nodes, where the block and
  // summarise checks would hardly run.
  EXPECT_GT(blocks, 100u);
  EXPECT_GT(summarised, 10u);
}

TEST_F(MapCellsTest, BuildSnapsTheWorldRectangleAndChoosesTheDepth) {
  MapTreeBuild(tree_, 0.0f, 0.0f, 100.0f, 100.0f);
  const MapNode& root = Tree().nodes[kMapRoot];
  EXPECT_EQ(root.x0, -128);
  EXPECT_EQ(root.y0, -128);
  EXPECT_EQ(root.x1, 128);
  EXPECT_EQ(root.y1, 128);
  EXPECT_EQ(root.parent, kMapRoot);
  // Levels count from 0, so the first node of level 5 less one is the last node of a five-level
  // tree: 1 + 4 + 16 + 64 + 256 = 341. Level 4, nodes 86 to 341, holds its leaves, which must have
  // no children although the full tree continues below them.
  const uint32_t last = MapLevelFirst(5) - 1;  // 341 nodes after the sentinel: five levels
  EXPECT_EQ(last, 341u);
  for (uint32_t i = MapLevelFirst(4); i <= last; ++i) ASSERT_EQ(Tree().nodes[i].first_child, 0) << i;
  EXPECT_NE(Tree().nodes[MapLevelFirst(4) - 1].first_child, 0);
  EXPECT_EQ(Tree().nodes[last].parent, MapLevelFirst(4) - 1) << "the build writes the parents";
  EXPECT_EQ(Tree().nodes[last].x1, 128);
  for (uint8_t m : Tree().nodes[kMapSentinel].marks) EXPECT_EQ(m, kMapClassInside);
  EXPECT_EQ(LeafAt(50, 50) >= MapLevelFirst(4) && LeafAt(50, 50) <= last, true);
  EXPECT_EQ(Find(Box(130, 0, 131, 1)), 0u) << "outside the new root";
  // A stale cell of the old, deeper tree climbs to the new root.
  EXPECT_EQ(Find(Box(50, 50, 51, 51), kMapNodeCount - 1), LeafAt(50.5f, 50.5f));
}

TEST_F(MapCellsTest, BuildDepthsAndLimits) {
  struct Case {
    float x0, y0, x1, y1;
    int16_t root[4];
    uint32_t levels;
  };
  // The corners fall on multiples of 128, with the low side one step further out: -3000 rounds
  // down to -3072 and goes to -3200, while 3000 goes up to 3072. Even an empty extent at 0
  // therefore gets a root from -128 to 128. Widths of 256, 6272 and 10368 give 5, 6 and 7 levels,
  // and huge bounds clamp to 32767.
  const Case cases[] = {
      {0, 0, 0, 0, {-128, -128, 128, 128}, 5},
      {-3000, -100, 3000, 100, {-3200, -256, 3072, 128}, 6},
      {-5000, -5000, 5000, 5000, {-5248, -5248, 5120, 5120}, 7},
      {-1e9f, -1e9f, 1e9f, 1e9f, {-32767, -32767, 32767, 32767}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << ", " << c.x1);
    MapTreeBuild(tree_, c.x0, c.y0, c.x1, c.y1);
    const MapNode& root = Tree().nodes[kMapRoot];
    EXPECT_EQ(root.x0, c.root[0]);
    EXPECT_EQ(root.y0, c.root[1]);
    EXPECT_EQ(root.x1, c.root[2]);
    EXPECT_EQ(root.y1, c.root[3]);
    // The first node of the last level has no children and the node just before it, the end of the
    // level above, does. The two checks together fix the depth exactly.
    const uint32_t last_level_first = MapLevelFirst(c.levels - 1);
    EXPECT_EQ(Tree().nodes[last_level_first].first_child, 0);
    EXPECT_NE(Tree().nodes[last_level_first - 1].first_child, 0);
  }
  // An empty world's bounds (min above max) keep the default square.
  MapTreeBuild(tree_, 1e30f, 1e30f, -1e30f, -1e30f);
  EXPECT_EQ(Tree().nodes[kMapRoot].x0, -kMapRootExtent);
  EXPECT_EQ(Tree().nodes[kMapRoot].x1, kMapRootExtent);
  // Four consecutive nodes share a parent, so a leaf's offset from the first leaf divided by 4 is
  // its parent's offset in level 5.
  EXPECT_EQ(Tree().nodes[kMapNodeCount - 1].parent, MapLevelFirst(5) + (kMapNodeCount - 1 - kFirstLeaf) / 4);
}

TEST_F(MapCellsTest, SubtreeWritesAndTheUpdateOverAUniformTree) {
  g_map_view->channel = kChannel;
  // The search state is the class that the subtree writers store, here 2 for the clear and later 0
  // for the update.
  g_map_view->search_state = 2;
  MapNodeClearSubtree(tree_, kMapRoot);
  for (uint32_t i = kMapRoot; i < kMapNodeCount; ++i) ASSERT_EQ(Mark(i, kChannel), 2) << i;
  EXPECT_EQ(Mark(kMapSentinel, kChannel), kMapClassInside);
  std::vector<uint8_t> before(sizeof(MapTree));
  std::memcpy(before.data(), &Tree(), before.size());
  MapNodeSetSubtree(tree_, kMapRoot);
  EXPECT_EQ(std::memcmp(before.data(), &Tree(), before.size()), 0) << "the update over a uniform tree";
  // Under a node marked 3, the update writes each child's subtree that differs.
  const uint32_t c0 = Tree().nodes[kMapRoot].first_child;
  // Age 7 on the root shows that the update replaces only the class bits. The children get mixed
  // classes, 3 on c0 with a 1 beneath it and 2 elsewhere, so the update must descend past nodes
  // that differ from one another.
  Mark(kMapRoot, kChannel) = kMapClassInside | (7 << 3);
  Mark(c0, kChannel) = kMapClassInside;
  Mark(Tree().nodes[c0].first_child, kChannel) = 1;
  g_map_view->search_state = 0;
  MapNodeSetSubtree(tree_, kMapRoot);
  EXPECT_EQ(Mark(kMapRoot, kChannel), 7 << 3) << "class written, age kept";
  for (uint32_t i = kMapRoot; i < kMapNodeCount; ++i) ASSERT_EQ(Mark(i, kChannel) & kMapClassBits, 0) << i;
}

// A node wholly inside the square is classified further down; one that is partly in it or outside
// gives its class to its whole subtree.
TEST_F(MapCellsTest, ClassifyAgainstTheSquareAroundThePoint) {
  struct Case {
    const char* name;
    int32_t x, y, radius;
    uint8_t root, leaf;
  };
  // The classes are 0 for outside, 1 for partly inside, 2 for a node that covers the square and 3
  // for a node inside it. Around (1000, 1000) with radius 500 the square spans 500 to 1500 and
  // straddles the edge at 1200, giving 1. Marks are not cleared between rows, so each row also has
  // to overwrite the previous one in the whole tree.
  const Case cases[] = {
      {"the square holds the root", 0, 0, 2000, 3, 3},
      {"it straddles the root's edge", 1000, 1000, 500, 1, 1},
      {"the root covers it", 0, 0, 10, 2, 2},
      {"far away", 5000, 5000, 10, 0, 0},
      {"back over the root", -100, 100, 1400, 3, 3},
      {"the sides pass the 32-bit range", -5, 5, std::numeric_limits<int32_t>::max(), 3, 3},
  };
  g_map_view->channel = kChannel;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_map_view->point_x = c.x;
    g_map_view->point_y = c.y;
    g_map_view->radius = c.radius;
    MapTreeClassify(tree_, kMapRoot);
    EXPECT_EQ(Mark(kMapRoot, kChannel), c.root);
    for (uint32_t i = kMapRoot; i < kMapNodeCount; ++i) ASSERT_EQ(Mark(i, kChannel), c.leaf) << i;
  }
  EXPECT_TRUE(calls_.empty()) << "no view-volume test with a radius";
}

TEST_F(MapCellsTest, ClassifyWithRadiusZeroUsesTheCamerasViewVolume) {
  // The radius is left as SetUp reset it, which sends the classification to the camera's view
  // volume instead of a square.
  g_map_view->channel = 1;
  g_map_view->camera = 0x1234;
  MapViewVolumeAround(0);
  MapTreeClassify(tree_, kMapRoot);
  for (uint32_t i = kMapRoot; i < kMapNodeCount; ++i) ASSERT_EQ(Mark(i, 1), kMapClassInside) << i;
  MapViewVolumeAround(10);
  MapTreeClassify(tree_, kMapRoot);
  for (uint32_t i = kMapRoot; i < kMapNodeCount; ++i) ASSERT_EQ(Mark(i, 1), 0) << i;
}

TEST_F(MapCellsTest, ObjectCellClassAndTheItemsMapFlags) {
  const uint32_t a = kFirstLeaf, b = Tree().nodes[a].right;
  const uint32_t object = NewObject({0, 0, 0});
  const uint32_t item = NewZeroed(sizeof(render::RenderObject));
  auto& o = At<objects::GameObject>(object);
  auto& r = At<render::RenderObject>(item);
  struct Case {
    const char* name;
    uint32_t code;
    uint8_t a, b;
    uint8_t expected;
    uint16_t flags;
  };
  using Bits = render::RenderObjectMapBits;
  // A block's class is the OR of its nodes' classes, so 1 and 2 give 3. In these rows kCellPartly
  // ends up set throughout, and kCellSeen is cleared only when the result is exactly 1.
  const Case cases[] = {
      {"single, partly", a, 1, 3, 1, Bits::kCellPartly},
      {"single, inside", a, 3, 1, 3, Bits::kCellSeen | Bits::kCellPartly},
      {"pair, one inside", a | MapCellBits::kWidthTwo, 1, 3, 3, Bits::kCellSeen | Bits::kCellPartly},
      {"pair, ORed", a | MapCellBits::kWidthTwo, 1, 2, 3, Bits::kCellSeen | Bits::kCellPartly},
      {"pair, outside", a | MapCellBits::kWidthTwo, 0, 0, 0, Bits::kCellSeen | Bits::kCellPartly},
      {"to be placed again: its last cell", a | MapCellBits::kInvalid, 1, 3, 1, Bits::kCellPartly},
      {"never placed", MapCellBits::kInvalid, 3, 3, 0, Bits::kCellSeen | Bits::kCellPartly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    o.box_written = c.code;
    Mark(a, 4) = c.a;
    Mark(b, 4) = c.b;
    // Starting with kCellSeen set makes its removal visible, and bit 0 stands for the other flags
    // in the word, which must survive.
    r.map_flags = Bits::kCellSeen | 0x0001;
    EXPECT_EQ(MapObjectCellClass(world_, object, item, 4), c.expected);
    EXPECT_EQ(r.map_flags, c.flags | 0x0001);
  }
  // Summarised through the node two levels above, when that one is inside.
  const uint32_t grandparent = Tree().nodes[Tree().nodes[a].parent].parent;
  // The block's own nodes give 0 | 1 = 1, so a result of 3 can only come from the grandparent.
  // With the grandparent at 2 the answer falls back to 1. Item 0 is passed here, so the class is
  // worked out without a render object to flag.
  Mark(a, 4) = 0;
  Mark(b, 4) = 1;
  Mark(grandparent, 4) = kMapClassInside;
  o.box_written = a | MapCellBits::kWidthTwo | MapCellBits::kSummarise;
  EXPECT_EQ(MapObjectCellClass(world_, object, 0, 4), kMapClassInside);
  Mark(grandparent, 4) = 2;
  EXPECT_EQ(MapObjectCellClass(world_, object, 0, 4), 1);
}

TEST_F(MapCellsTest, SlotFlushMarksTheBatchObjectsAndDropsThem) {
  const uint32_t renderer = NewZeroed(sizeof(render::SceneRenderer));
  *render::g_renderer = renderer;
  At<render::SceneRenderer>(renderer).query_channel = 6;
  // The lists are addressed by their offset inside the guest renderer record: the array of channel
  // lists, then six whole entries for channel 6.
  const uint32_t pair = renderer + uint32_t(offsetof(render::SceneRenderer, channel_lists)) +
                        6 * uint32_t(sizeof(render::ChannelLists));
  const uint32_t objects_list = pair + uint32_t(offsetof(render::ChannelLists, owners));
  const uint32_t words_list = pair + uint32_t(offsetof(render::ChannelLists, queries));
  const uint32_t seen = NewObject({0, 0, 0}), unseen = NewObject({0, 0, 0});
  for (uint32_t object : {seen, unseen}) At<objects::GameObject>(object).render = NewZeroed(sizeof(render::RenderObject));
  At<render::RenderObject>(At<objects::GameObject>(seen).render).channel_bits = 1u << 6;
  At<objects::GameObject>(seen).box_written = kFirstLeaf;
  At<objects::GameObject>(unseen).box_written = kFirstLeaf + 1;
  // Objects and query words are parallel arrays, so each push to one is matched in the other. The
  // 0 in the middle is an entry without an object, which the flush has to pass over while keeping
  // the two in step.
  for (uint32_t object : {seen, 0u, unseen}) {
    ASSERT_TRUE(core::ShortArrayPushWord(objects_list, object));
    ASSERT_TRUE(core::ShortArrayPushWord(words_list, scene::kNoQuery));
  }
  Mark(kFirstLeaf + 1, 6) = 2;
  MapSlotFlush(tree_, 6);
  // Entries without a query are taken as visible: the collect clears the seen object's bit 6.
  EXPECT_EQ(At<render::RenderObject>(At<objects::GameObject>(seen).render).channel_bits, 0u);
  // Both cells come out at age 31 with the visible bit clear. The second byte also keeps its
  // class: 0xF8 | 2 = 0xFA.
  EXPECT_EQ(Mark(kFirstLeaf, 6), 0xF8);
  EXPECT_EQ(Mark(kFirstLeaf + 1, 6), 0xFA);
  EXPECT_EQ(At<core::ShortArray>(objects_list).count, 0);
  EXPECT_EQ(At<core::ShortArray>(words_list).count, 0);
  ASSERT_FALSE(calls_.empty());
  EXPECT_EQ(calls_.front().step, "QueryChannelCollect");
  // The log is emptied so that any step recorded by the second flush stands out.
  calls_.clear();
  MapSlotFlush(tree_, 6);
  EXPECT_TRUE(calls_.empty()) << "an empty batch list returns before counting";
}

TEST_F(MapCellsTest, RefreshRebuildsAndPlacesTheObjectsThatLostTheirCells) {
  Tree().dirty = 1;
  Tree().bounds[0] = 0.0f;
  Tree().bounds[1] = 0.0f;
  Tree().bounds[2] = 100.0f;
  Tree().bounds[3] = 100.0f;
  w().cell_refresh = 1;
  const uint32_t lost = NewObject({50, 50, 1}, objects::ObjectTypeBits::kBoundsBox);
  const uint32_t kept = NewObject({50, 50, 1}, objects::ObjectTypeBits::kBoundsBox);
  const uint32_t unboxed = NewObject({50, 50, 1});
  // The invalid bit asks for a new place, and the node index is a stale one from the deeper
  // default tree. The rebuilt tree has only 341 nodes in use, so placement has to climb from an
  // index beyond them.
  At<objects::GameObject>(lost).box_written = MapCellBits::kInvalid | (kMapNodeCount - 1);
  // A code without the invalid bit is left alone even though the tree is rebuilt, so whoever
  // changes the bounds has to invalidate the objects' cells too.
  At<objects::GameObject>(kept).box_written = 77;
  At<objects::GameObject>(unboxed).box_written = MapCellBits::kInvalid;
  WorldListMakeEmpty(w().kind_lists[kKindListRenderNodes]);
  for (uint32_t object : {lost, kept, unboxed}) {
    ASSERT_TRUE(GrowVectorPush(WorldKindListAddress(world_, kKindListRenderNodes), object));
  }
  MapTreeRefresh(world_);
  EXPECT_EQ(Tree().dirty, 0);
  EXPECT_EQ(Tree().nodes[kMapRoot].x1, 128) << "rebuilt over the stored bounds";
  EXPECT_EQ(At<objects::GameObject>(lost).box_written, LeafAt(50, 50));
  EXPECT_EQ(At<objects::GameObject>(kept).box_written, 77u);
  EXPECT_EQ(At<objects::GameObject>(unboxed).box_written, MapCellBits::kInvalid);
  EXPECT_EQ(w().cell_refresh, 0);
}

TEST_F(MapCellsTest, WorldBoundsOverTheBoundedObjects) {
  using Type = objects::ObjectTypeBits;
  const uint32_t renderer = NewZeroed(sizeof(render::SceneRenderer));
  *render::g_renderer = renderer;
  // An object counts towards the world bounds only with all three type bits. The third object
  // lacks kAttachable, so its box of 5000 each way must not widen the result.
  constexpr uint32_t kBounded = Type::kRenderObject | Type::kBoundsBox | Type::kAttachable;
  const uint32_t plain = NewObject({0, 0, 0}, kBounded), oriented = NewObject({0, 0, 0}, kBounded | Type::kOrientedBounds);
  const uint32_t unbounded = NewObject({0, 0, 0}, Type::kRenderObject | Type::kBoundsBox);
  for (uint32_t object : {plain, oriented, unbounded}) {
    At<objects::GameObject>(object).bounds = NewZeroed(sizeof(objects::ObjectBounds));
  }
  auto& pb = At<objects::ObjectBounds>(At<objects::GameObject>(plain).bounds);
  pb.world.min = {-10, -20, -1};
  pb.world.max = {30, 40, 2};
  auto& ob = At<objects::ObjectBounds>(At<objects::GameObject>(oriented).bounds);
  // An oriented object is measured by its local box taken through its matrix; its world box is
  // left zeroed here. The translation sits in row 3, so the unit box reaches x = 101, which
  // becomes the world's upper x.
  ob.local.min = {0, 0, 0};
  ob.local.max = {1, 1, 1};
  math::Store(ob.matrix, math::kIdentity);
  ob.matrix.m[3][0] = 100.0f;  // moved to x = 100..101
  auto& ub = At<objects::ObjectBounds>(At<objects::GameObject>(unbounded).bounds);
  ub.world.min = {-5000, -5000, -5000};
  ub.world.max = {5000, 5000, 5000};
  WorldListMakeEmpty(w().active_list);
  const uint32_t active = world_ + uint32_t(offsetof(WorldRecord, active_list));
  for (uint32_t object : {plain, oriented, unbounded}) {
    ASSERT_TRUE(GrowVectorPushPair(active, object, At<objects::GameObject>(object).type));
  }
  WorldBoundsUpdate(world_);
  const float expected[6] = {-10, -20, -1, 101, 40, 2};
  for (uint32_t k = 0; k < 6; ++k) {
    // Six values map onto two rows of three, minimum then maximum: k = 4 is row 1, column 1, the
    // upper y of 40.
    EXPECT_EQ(w().saved_view[k / 3][k % 3], expected[k]) << k;
    EXPECT_EQ(At<render::SceneRenderer>(renderer).scene_bounds[k], expected[k]) << k;
  }
  // The tree keeps only the plane, in the order low x, low y, high x, high y, so index 3 is the
  // upper y.
  EXPECT_EQ(Tree().bounds[0], -10.0f);
  EXPECT_EQ(Tree().bounds[3], 40.0f);
  EXPECT_EQ(Tree().dirty, 1);
  for (uint32_t object : {plain, oriented, unbounded}) {
    EXPECT_EQ(At<objects::GameObject>(object).box_written, objects::kBoxWritten) << "placed again";
  }
  // The refresh rebuilds over the new bounds and clears the dirty flag, which the next check
  // relies on. The low x of -10 rounds down to -128 and goes one step further to -256.
  MapTreeRefresh(world_);
  EXPECT_EQ(Tree().nodes[kMapRoot].x0, -256);
  Mark(kFirstLeaf, 0) = 0xFC;
  WorldBoundsUpdate(world_);
  EXPECT_EQ(Tree().dirty, 0) << "unchanged bounds ask for no rebuild, so the marks stay";
  // Without a tree nothing changes, not even the cell words.
  w().map_tree = 0;
  At<objects::GameObject>(plain).box_written = 5;
  WorldBoundsUpdate(world_);
  EXPECT_EQ(At<objects::GameObject>(plain).box_written, 5u);
}

}  // namespace
}  // namespace tarn::app
