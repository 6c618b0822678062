// Shape node and block chains taken from the shape manager's pools, the packed-normal decoder and
// the two side-of-line tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "game/core/heap.h"
#include "game/core/shape_manager.h"
#include "game/render/device_lock.h"
#include "game/render/render_object.h"
#include "game/math/types.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"

namespace tarn::core {
namespace {

inline constexpr uint32_t kPrelinkedNodes = kShapePrelinkedNodes;
inline constexpr uint32_t kPrelinkedBlocks = kShapePrelinkedBlocks;

// Each test starts with a manager that has two entries in one group and a render object with an
// empty node chain. The accessors compute addresses from the vectors' current data, because
// creating a node or block can grow them.
class ShapeNodesTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    render::DeviceLockStaticInit();  // buffers are released under it
    manager_ = NewLocked(sizeof(ShapeManager));
    ASSERT_NE(manager_, 0u);
    ShapeManagerInit(manager_);
    // Entry 0 heads a group that entry 1 belongs to.
    for (uint32_t e = 0; e < 2; ++e) {
      // The entries are pushed directly and not through ShapeDrawEntryAdd, so the tests need no
      // items, materials or textures.
      const uint32_t entry = scene::RecordVectorPush60(manager_ + offsetof(ShapeManager, entries));
      ASSERT_NE(entry, 0u);
      orvix::console::GuestMemset(entry, 0, sizeof(ShapeDrawEntry));
      At<ShapeDrawEntry>(entry).head = 0;
      // Entry 0 gets 2.5 and entry 1 gets 3.5, so a node's initial life tells which entry it was
      // read from.
      At<ShapeDrawEntry>(entry).p[2] = 2.5f + float(e);
    }
    object_ = Zeroed(sizeof(render::RenderObject));
    At<render::RenderObject>(object_).shape_chain = kShapeNone;
  }

  void TearDown() override {
    // TearDown also runs when an assertion in SetUp fails, and manager_ may then still be 0. The
    // manager is released before the base class tears down, since its memory belongs to the
    // fixture's heap.
    if (manager_ != 0) ShapeManagerRelease(manager_);
    GameHeapTest::TearDown();
  }

  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = NewLocked(size);
    EXPECT_NE(block, 0u);
    orvix::console::GuestMemset(block, 0, size);
    return block;
  }
  ShapeManager& Mgr() { return At<ShapeManager>(manager_); }
  ShapeNode& Node(int32_t i) { return At<ShapeNode>(Mgr().nodes.data + uint32_t(i) * sizeof(ShapeNode)); }
  ShapeDrawEntry& Entry(uint32_t i) { return At<ShapeDrawEntry>(Mgr().entries.data + i * sizeof(ShapeDrawEntry)); }
  int32_t Head() { return At<render::RenderObject>(object_).shape_chain; }

  uint32_t manager_ = 0;
  uint32_t object_ = 0;
};

TEST_F(ShapeNodesTest, NodesComeFromThePrelinkedPoolThenAppend) {
  for (int32_t i = 0; i < int32_t(kPrelinkedNodes); ++i) {
    EXPECT_EQ(ShapeNodeCreate(manager_, object_, 1, 0, uint8_t(i)), i);
    // Creating a node from the free chain reuses a record that is already in the vector, so the
    // count must not move until the pool runs out.
    EXPECT_EQ(uint32_t(Mgr().nodes.count), kPrelinkedNodes);
  }
  EXPECT_EQ(int32_t(Mgr().free_nodes), kShapeNone);
  // The pool's 10 nodes have indices 0 to 9, so the eleventh is appended with index 10.
  EXPECT_EQ(ShapeNodeCreate(manager_, object_, 1, 0, 10), 10);
  EXPECT_EQ(uint32_t(Mgr().nodes.count), kPrelinkedNodes + 1);

  // The chain runs from the newest to the oldest, linked both ways.
  EXPECT_EQ(Head(), 10);
  int32_t expected = 10;
  int32_t previous = kShapeNone;
  for (int32_t n = Head(); n != kShapeNone; n = Node(n).next) {
    // expected counts down from 10 with each node visited. Ending at -1 proves that the walk met
    // exactly 11 nodes in order.
    EXPECT_EQ(n, expected--);
    EXPECT_EQ(int32_t(Node(n).previous), previous);
    EXPECT_EQ(uint32_t(Node(n).object), object_);
    EXPECT_EQ(uint32_t(Node(n).entry), 1u);
    // The node was created on entry 1, whose p[2] is 2.5 + 1. The life comes from the entry
    // itself, while the node count below goes to the head of its group.
    EXPECT_EQ(float(Node(n).life), 3.5f) << "the class's initial life";
    EXPECT_EQ(int32_t(Node(n).blocks), kShapeNone);
    EXPECT_EQ(Node(n).tag, uint8_t(n));
    previous = n;
  }
  EXPECT_EQ(expected, -1);
  EXPECT_EQ(uint32_t(Entry(0).node_count), 11u) << "counted on the group's head entry";
  EXPECT_EQ(uint32_t(Entry(1).node_count), 0u);
  EXPECT_EQ(uint32_t(Mgr().live_count), 11u);
  EXPECT_EQ(uint32_t(Mgr().high_water), 11u);
}

TEST_F(ShapeNodesTest, SerialsCountOnlyWhenAskedAndSkipZero) {
  EXPECT_EQ(uint32_t(Node(ShapeNodeCreate(manager_, object_, 0, 0, 0)).serial), 1u);
  EXPECT_EQ(uint32_t(Mgr().serial), 1u);
  // The fourth argument decides whether the serial advances first: with 0 the node gets the
  // current value 1, with 1 it gets 2. From 0xFFFFFFFF the next value would wrap to 0, so it
  // becomes 1.
  EXPECT_EQ(uint32_t(Node(ShapeNodeCreate(manager_, object_, 0, 1, 0)).serial), 2u);
  Mgr().serial = 0xFFFFFFFF;
  EXPECT_EQ(uint32_t(Node(ShapeNodeCreate(manager_, object_, 0, 1, 0)).serial), 1u);
}

TEST_F(ShapeNodesTest, ChainSelectorPicksTheHeadAndABadOneChangesNothing) {
  EXPECT_EQ(ShapeNodeCreate(manager_, object_, 0, 0, 0), 0);
  EXPECT_EQ(Head(), 0) << "the render object's chain word";
  // The count itself is the first selector out of range.
  Mgr().chain_selector = kShapeChainSelectorCount;
  EXPECT_EQ(ShapeNodeCreate(manager_, object_, 0, 0, 0), kShapeNone);
  Mgr().chain_selector = 0;
  EXPECT_EQ(ShapeNodeCreate(manager_, object_, 7, 0, 0), kShapeNone) << "no such entry";
  // Node 0 went to the one call that succeeded. The free chain still starts at 1 and the live
  // count is 1, so neither refused call took a node.
  EXPECT_EQ(int32_t(Mgr().free_nodes), 1);
  EXPECT_EQ(uint32_t(Mgr().live_count), 1u);
}

TEST_F(ShapeNodesTest, BlocksChainAtTheNodesFrontAndAppendWhenTheFreeChainIsEmpty) {
  const int32_t node = ShapeNodeCreate(manager_, object_, 0, 0, 0);
  uint32_t last = 0;
  // Runs one step past the pool size, so the last block has to be appended. Unlike node creation,
  // which returns an index, ShapeBlockCreate returns an address, with 0 for failure.
  for (uint32_t j = 0; j <= kPrelinkedBlocks; ++j) {
    last = ShapeBlockCreate(manager_, node, 100 + j);
    ASSERT_NE(last, 0u);
    EXPECT_EQ(int32_t(Node(node).blocks), int32_t(j));
    EXPECT_EQ(uint32_t(At<ShapeBlock>(last).kind), 100 + j);
  }
  EXPECT_EQ(uint32_t(Mgr().blocks.count), kPrelinkedBlocks + 1);
  // Computed from the vector's current data, so the returned address must be the one that holds
  // after any growth.
  EXPECT_EQ(last, Mgr().blocks.data + kPrelinkedBlocks * sizeof(ShapeBlock));
  int32_t expected = int32_t(kPrelinkedBlocks);
  int32_t previous = kShapeNone;
  for (int32_t b = Node(node).blocks; b != kShapeNone;) {
    const ShapeBlock& block = At<ShapeBlock>(Mgr().blocks.data + uint32_t(b) * sizeof(ShapeBlock));
    EXPECT_EQ(b, expected--);
    EXPECT_EQ(int32_t(block.previous), previous);
    previous = b;
    b = block.next;
  }
  EXPECT_EQ(expected, -1);
  EXPECT_EQ(ShapeBlockCreate(manager_, 99, 0), 0u) << "no such node";
}

// The word holds three signed 10-bit fields, with x in the lowest bits. 0x3FF reads as -1, 0x1FF
// as 511 and 0x200 as -512. In the fourth case y is 1 and z is 0x3FE, which reads as -2.
TEST_F(ShapeNodesTest, PackedNormalsSignExtendTheirFields) {
  struct Case {
    uint32_t word;
    float x, y, z;
  } cases[] = {
      {0x000003FF, -1, 0, 0},
      {0x000001FF, 511, 0, 0},
      {0x00000200, -512, 0, 0},
      {(1u << 10) | (0x3FEu << 20), 0, 1, -2},
      {0xC0000000, 0, 0, 0},  // the two top bits are ignored
  };
  // One block holds both the packed word and, 4 bytes further on, the vector it is unpacked into.
  const uint32_t word = Zeroed(4 + sizeof(math::Vec3));
  for (const Case& c : cases) {
    At<orvix::be<uint32_t>>(word) = c.word;
    UnpackPackedNormal(word, word + 4);
    const math::Vec3& out = At<math::Vec3>(word + 4);
    EXPECT_EQ(float(out.x), c.x * kShapeNormalScale) << std::hex << c.word;
    EXPECT_EQ(float(out.y), c.y * kShapeNormalScale) << std::hex << c.word;
    EXPECT_EQ(float(out.z), c.z * kShapeNormalScale) << std::hex << c.word;
  }
}

TEST_F(ShapeNodesTest, SideTestsCompareAgainstTheLinesPerpendicular) {
  const uint32_t points = Zeroed(4 * sizeof(math::Vec3));
  auto set = [&](uint32_t i, float x, float y, float z) { math::Store(At<math::Vec3>(points + 12 * i), {x, y, z}); };
  const uint32_t p = points, a = points + 12, b = points + 24, q = points + 36;
  // AB along x, Q above it: P is on Q's side when its y is positive.
  set(1, 0, 0, 0);
  set(2, 4, 0, 0);
  set(3, 1, 2, 0);
  // For P (3, 0.5) the signed distance towards Q is 0.5, which passes a threshold of 0.25 but not
  // 0.75. For (-2, -0.5) it is -0.5: the wrong side, yet above -1. On the line the distance is 0,
  // and since 0 is not greater than 0, both tests answer 0.
  struct Case {
    float px, py;
    float threshold;
    uint32_t side, far_side;
  } cases[] = {
      {3, 0.5f, 0.25f, 1, 1}, {3, 0.5f, 0.75f, 1, 0}, {-2, -0.5f, -1.0f, 0, 1}, {5, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    set(0, c.px, c.py, 7);
    EXPECT_EQ(LineSideTest(0, p, a, b, q), c.side) << c.px << "," << c.py;
    EXPECT_EQ(LineSideDistanceTest(0, p, 0, a, b, q, c.threshold), c.far_side) << c.px << "," << c.py;
  }
  // A line of zero length answers 0 whatever P and Q are.
  set(2, 0, 0, 0);
  set(0, 0, 5, 0);
  EXPECT_EQ(LineSideTest(0, p, a, b, q), 0u);
  // A distance of 0 would pass a threshold of -100, so the answer 0 shows that the zero length is
  // handled before the comparison.
  EXPECT_EQ(LineSideDistanceTest(0, p, 0, a, b, q, -100.0f), 0u);
}

}  // namespace
}  // namespace tarn::core
