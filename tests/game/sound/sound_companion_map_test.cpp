// The companion map: the AA shape of small trees, its invariants and contents against a model
// after random inserts and removals, removal to empty, present and absent keys, a node that
// cannot be allocated and a map without its sentinel, and erasing back to the heap's start.
#include "game/sound/manager/sound_companion_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "game/sound/sound_engine_globals.h"
#include "tests/game/sound/fuzz/sound_companion_input.h"
#include "tests/support/heap_fixture.h"

namespace tarn::sound {
namespace {

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// Drives the map directly, without files. Keys and values are passed in through record_, a scratch
// node that is never linked into the tree.
class SoundCompanionMapTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    *g_sound_heap_bytes = 0;
    map_ = SoundHeapAlloc(sizeof(SoundCompanionMap));
    ASSERT_NE(map_, 0u);
    EXPECT_EQ(SoundCompanionMapInit(map_), map_);
    record_ = SoundHeapAlloc(sizeof(SoundCompanionNode));
    // Includes the map, its sentinel and record_, so a count equal to start_ means that no tree
    // node is left.
    start_ = *g_sound_heap_bytes;
  }
  void TearDown() override {
    SoundHeapSetFailureFilter({});
    GameHeapTest::TearDown();
  }
  SoundCompanionMap& M() { return At<SoundCompanionMap>(map_); }
  SoundCompanionNode& Node(uint32_t n) { return At<SoundCompanionNode>(n); }
  // The same record_ is refilled for the next key, which works because an insert makes its own
  // node from it.
  uint32_t Insert(uint32_t key, uint32_t value) {
    Node(record_).key = key;
    Node(record_).value = value;
    // The last argument is the address of the word holding the root, not the root itself, so
    // rebalancing can put another node there.
    return SoundCompanionMapInsert(map_, record_, SoundCompanionMapRootSlot(map_));
  }
  void Remove(uint32_t key) {
    Node(record_).key = key;
    SoundCompanionMapRemove(map_, record_, SoundCompanionMapRootSlot(map_));
  }
  Pairs Contents() {
    Pairs pairs;
    EXPECT_EQ(test::SoundCompanionMapCheck(map_, pairs), "");
    return pairs;
  }
  uint32_t map_ = 0, record_ = 0, start_ = 0;
};

TEST_F(SoundCompanionMapTest, ThreeAscendingKeysMakeARootOfLevelTwo) {
  EXPECT_EQ(M().root, M().sentinel) << "empty";
  // Key 2 becomes the right child of 1 on the same level. Key 3 would make two such right links in
  // a row, which an AA tree does not allow, so 2 is lifted to level 2 with 1 and 3 below it.
  for (uint32_t k : {1u, 2u, 3u}) EXPECT_EQ(Insert(k, k * 10), 1u);
  const SoundCompanionNode& root = Node(M().root);
  EXPECT_EQ(root.key, 2u);
  EXPECT_EQ(root.level, 2);
  EXPECT_EQ(Node(root.left).key, 1u);
  EXPECT_EQ(Node(root.left).level, 1);
  EXPECT_EQ(Node(root.right).key, 3u);
  EXPECT_EQ(Node(root.right).level, 1);
  EXPECT_EQ(Contents(), (Pairs{{1, 10}, {2, 20}, {3, 30}}));
}

TEST_F(SoundCompanionMapTest, PresentKeysKeepTheirValueAndAbsentKeysRemoveNothing) {
  Insert(7, 70);
  Insert(0xFFFFFFFF, 1);  // the sentinel's key is still an ordinary key
  // Inserting a present key succeeds but changes nothing: the value stays 70.
  EXPECT_EQ(Insert(7, 71), 1u);
  Remove(8);
  Remove(0);
  EXPECT_EQ(Contents(), (Pairs{{7, 70}, {0xFFFFFFFF, 1}}));
  // The sentinel carries this same key, so the removal has to tell the real node from the
  // sentinel.
  Remove(0xFFFFFFFF);
  Remove(7);
  EXPECT_EQ(M().root, M().sentinel) << "removing the last key leaves the map empty";
  EXPECT_EQ(*g_sound_heap_bytes, start_);
}

// Random inserts and removals over a small key range (so that both hit present keys often),
// checked after every step against a model; then erased back to the heap's start.
TEST_F(SoundCompanionMapTest, RandomInsertsAndRemovalsKeepTheInvariantsAndTheModelsContents) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::map<uint32_t, uint32_t> model;
    // 3000 steps over 300 keys hit present keys constantly; the wider range of the last seed gives
    // a larger tree with fewer repeats.
    const uint32_t range = seed == 4 ? 4000 : 300;
    for (uint32_t step = 0; step < 3000; ++step) {
      const uint32_t key = random() % range, value = random();
      if (random() % 3 != 0) {
        ASSERT_EQ(Insert(key, value), 1u);
        // emplace leaves an existing entry alone, as the map does. Assigning through operator[]
        // would replace the value and the two would drift apart.
        model.emplace(key, value);
      } else {
        Remove(key);
        model.erase(key);
      }
      Pairs pairs;
      ASSERT_EQ(test::SoundCompanionMapCheck(map_, pairs), "") << "step " << step;
      // std::map runs in ascending key order, so this compares the order of the tree as well as
      // its contents.
      ASSERT_EQ(pairs, Pairs(model.begin(), model.end())) << "step " << step;
    }
    // Every key out again, in a shuffled order.
    std::vector<uint32_t> keys;
    for (const auto& [k, v] : model) keys.push_back(k);
    std::shuffle(keys.begin(), keys.end(), random);
    for (size_t i = 0; i < keys.size(); ++i) {
      // Every second key is removed singly. The others stay in, so that the erase below still has
      // nodes to free.
      if (i % 2 == 0) {
        Remove(keys[i]);
        model.erase(keys[i]);
        ASSERT_EQ(Contents(), Pairs(model.begin(), model.end()));
      }
    }
    SoundCompanionMapEraseAll(map_);
    // Erasing keeps the sentinel, and the next seed starts on this same map.
    EXPECT_EQ(M().root, M().sentinel);
    EXPECT_EQ(*g_sound_heap_bytes, start_) << "every node freed";
  }
}

TEST_F(SoundCompanionMapTest, ANodeThatCannotBeAllocatedLeavesTheTreeAsItWas) {
  // The keys are the even numbers 0 to 38. Of the refused keys, 41 belongs beyond the largest and
  // 13 between two present ones, so both an outer and an inner position are tried.
  for (uint32_t k = 0; k < 20; ++k) Insert(k * 2, k);
  const Pairs before = Contents();
  const uint32_t root = M().root;
  SoundHeapSetFailureFilter([](uint32_t size) { return size == sizeof(SoundCompanionNode); });
  EXPECT_EQ(Insert(41, 1), 0u);
  EXPECT_EQ(Insert(13, 1), 0u);
  EXPECT_EQ(Insert(6, 99), 1u) << "a present key needs no node";
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(M().root, root);
  EXPECT_EQ(Contents(), before);
}

TEST_F(SoundCompanionMapTest, AMapWithoutItsSentinelStaysEmptyAndHarmless) {
  const uint32_t bare = SoundHeapAlloc(sizeof(SoundCompanionMap));
  SoundHeapSetFailureFilter([](uint32_t size) { return size == sizeof(SoundCompanionNode); });
  SoundCompanionMapConstruct(bare);
  // Lifted before the insert, so the refusal below comes from the missing sentinel and not from a
  // lack of memory.
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(At<SoundCompanionMap>(bare).sentinel, 0u);
  EXPECT_EQ(At<SoundCompanionMap>(bare).root, 0u);
  Node(record_).key = 5;
  EXPECT_EQ(SoundCompanionMapInsert(bare, record_, SoundCompanionMapRootSlot(bare)), 0u);
  SoundCompanionMapRemove(bare, record_, SoundCompanionMapRootSlot(bare));
  SoundCompanionMapEraseAll(bare);
  EXPECT_EQ(At<SoundCompanionMap>(bare).root, 0u);
}

TEST_F(SoundCompanionMapTest, ASubtreeInsertionAndEraseReachOnlyThatSubtree) {
  for (uint32_t k : {1u, 2u, 3u}) Insert(k, k);
  const uint32_t root = M().root;
  // The address of the root's right link serves as a slot just as the root word does, which limits
  // the insert and its rebalancing to the subtree under it.
  const uint32_t right_slot = root + uint32_t(offsetof(SoundCompanionNode, right));
  Node(record_).key = 4;
  Node(record_).value = 4;
  EXPECT_EQ(SoundCompanionMapInsert(map_, record_, right_slot), 1u);
  EXPECT_EQ(M().root, root);
  EXPECT_EQ(Node(Node(root).right).key, 3u) << "3 keeps its place, 4 goes under it";
  EXPECT_EQ(Contents(), (Pairs{{1, 1}, {2, 2}, {3, 3}, {4, 4}}));
  const uint32_t before = *g_sound_heap_bytes;
  SoundCompanionMapEraseSubtree(map_, Node(root).right);
  // Erasing from the sentinel frees nothing; the count below would be off otherwise.
  SoundCompanionMapEraseSubtree(map_, M().sentinel);
  EXPECT_EQ(*g_sound_heap_bytes, before - 2 * SoundHeapBlockSize(root)) << "3 and 4, nothing else";
  // The erase was given the node, not the link leading to it, so the test itself points the link
  // at the sentinel. EraseAll would otherwise follow it into freed nodes.
  Node(root).right = uint32_t(M().sentinel);
  SoundCompanionMapEraseAll(map_);
  EXPECT_EQ(*g_sound_heap_bytes, start_);
}

}  // namespace
}  // namespace tarn::sound
