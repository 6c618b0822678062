// The engine's red-black trees: walks at the ends, the header as end position, the insertion and
// removal steps against a sorted set, with the red-black rules checked after every change.
#include "game/sound/api_a/sound_tree.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "game/sound/sound_engine_globals.h"
#include "tests/support/heap_fixture.h"

namespace tarn::sound {
namespace {

// Exercises the linking, unlinking and stepping routines of the intrusive trees, with the fixture
// playing the container that owns the keys. Insert does the key search and then hands the parent
// and side to the link step, while Find repeats the search for removals. Check and ExpectMatches
// then verify colours, links, count and order against a std::set, walking forward from the
// leftmost node and backward from the header. Keys must be unique, so callers insert only what the
// set does not hold.
class SoundTreeTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    header_ = SoundHeapAlloc(sizeof(SoundTreeHeader));
    ASSERT_NE(header_, 0u);
    SoundTreeHeaderInit(header_);
  }
  SoundTreeHeader& H() { return At<SoundTreeHeader>(header_); }
  SoundTreeNode& N(uint32_t node) { return At<SoundTreeNode>(node); }
  uint32_t Key(uint32_t node) { return At<SoundMapNode>(node).key; }

  // A container's insertion: the key walk, then the link.
  uint32_t Insert(uint32_t key) {
    // On an empty tree the walk never runs, and the header itself remains as the parent of the
    // first node.
    uint32_t parent = header_;
    bool left = true;
    for (uint32_t at = H().root; at != 0;) {
      parent = at;
      left = key < Key(at);
      at = left ? uint32_t(N(at).left) : uint32_t(N(at).right);
    }
    const uint32_t node = SoundHeapAlloc(sizeof(SoundMapNode));
    EXPECT_NE(node, 0u);
    At<SoundMapNode>(node).key = key;
    // The link step compares no keys: it trusts the side given, which has to be the one where the
    // walk fell off the tree.
    SoundTreeLink(header_, parent, node, parent == header_ || left);
    return node;
  }
  void Erase(uint32_t node) { SoundTreeEraseNode(header_, node); }
  // Returns 0 for an absent key, not the header.
  uint32_t Find(uint32_t key) {
    for (uint32_t at = H().root; at != 0;) {
      if (Key(at) == key) return at;
      at = key < Key(at) ? uint32_t(N(at).left) : uint32_t(N(at).right);
    }
    return 0;
  }
  // Black height of the subtree, with its links and colours checked on the way.
  int Check(uint32_t node, uint32_t parent) {
    // A null child counts as one black node, so a missing child is weighed against a real subtree
    // on the other side.
    if (node == 0) return 1;
    EXPECT_EQ(N(node).parent, parent);
    if (N(node).colour == kSoundRed) {
      for (const uint32_t child : {uint32_t(N(node).left), uint32_t(N(node).right)}) {
        if (child != 0) {
          EXPECT_EQ(N(child).colour, kSoundBlack) << "red child of a red node";
        }
      }
    }
    const int left = Check(N(node).left, node);
    const int right = Check(N(node).right, node);
    EXPECT_EQ(left, right) << "black heights differ below " << Key(node);
    return left + (N(node).colour == kSoundBlack ? 1 : 0);
  }
  void ExpectMatches(const std::set<uint32_t>& expected) {
    ASSERT_EQ(H().count, expected.size());
    // The header stays red while the root is black, so their colours tell them apart.
    EXPECT_EQ(H().colour, kSoundRed);
    if (H().root != 0) {
      EXPECT_EQ(N(H().root).colour, kSoundBlack);
    }
    Check(H().root, header_);
    std::vector<uint32_t> forward;
    // The size limit ends the walk if damaged links form a loop; the one extra key it lets in
    // makes the comparison fail.
    for (uint32_t at = H().leftmost; at != header_ && forward.size() <= expected.size(); at = SoundTreeNext(at)) {
      forward.push_back(Key(at));
    }
    EXPECT_EQ(forward, std::vector<uint32_t>(expected.begin(), expected.end()));
    std::vector<uint32_t> backward;
    // Stepping back from the header gives the rightmost node, so the backward walk begins at the
    // end position and takes exactly as many steps as there are keys.
    uint32_t at = header_;
    for (size_t i = 0; i < expected.size(); ++i) {
      at = SoundTreePrev(at);
      backward.push_back(Key(at));
    }
    EXPECT_EQ(backward, std::vector<uint32_t>(expected.rbegin(), expected.rend()));
  }
  uint32_t header_ = 0;
};

TEST_F(SoundTreeTest, TheHeaderIsTheEndOfEmptyAndOneElementTrees) {
  EXPECT_EQ(H().leftmost, header_) << "begin is end";
  EXPECT_EQ(SoundTreePrev(header_), header_);
  const uint32_t only = Insert(7);
  EXPECT_EQ(N(only).colour, kSoundBlack);
  EXPECT_EQ(SoundTreeNext(only), header_);
  EXPECT_EQ(SoundTreePrev(header_), only);
  // The root as rightmost node, with a left child only.
  const uint32_t low = Insert(3);
  EXPECT_EQ(SoundTreeNext(only), header_);
  EXPECT_EQ(SoundTreeNext(low), only);
  EXPECT_EQ(SoundTreeMinimum(only), low);
  EXPECT_EQ(SoundTreeMaximum(low), low);
  Erase(low);
  Erase(only);
  EXPECT_EQ(H().leftmost, header_);
  EXPECT_EQ(H().rightmost, header_);
  EXPECT_EQ(H().root, 0u);
  EXPECT_EQ(SoundTreeMinimum(0), 0u) << "a null node is reported, not followed";
  EXPECT_EQ(SoundTreeNext(0), 0u);
}

TEST_F(SoundTreeTest, RemovingANodeWithTwoChildrenMovesItsSuccessorAndLeavesItsElement) {
  // Inserting 25 recolours 10 and 30 black, which leaves 20 as a black root and 25 and 35 as red
  // leaves under 30. The successor of 20 is therefore a red leaf that has to become black when it
  // takes the root's place.
  for (const uint32_t k : {20u, 10u, 30u, 25u, 35u}) Insert(k);
  const uint32_t z = Find(20);
  const uint32_t successor = Find(25);
  const uint32_t z_colour = N(z).colour;
  SoundTreeUnlinkRebalance(z, SoundTreeRootSlot(header_), SoundTreeLeftmostSlot(header_),
                           SoundTreeRightmostSlot(header_));
  // The unlink step works on the links and the root, leftmost and rightmost slots, not on the
  // count, which ExpectMatches compares next.
  H().count = H().count - 1;
  EXPECT_EQ(H().root, successor);
  EXPECT_EQ(N(successor).colour, z_colour) << "the colours are exchanged";
  EXPECT_EQ(Key(z), 20u) << "the removed node's element still belongs to the caller";
  ExpectMatches({10, 25, 30, 35});
  // Freed only after its key has been read above.
  SoundHeapFree(z);
  Erase(Find(10));  // the leftmost without a right child: its parent takes its role
  EXPECT_EQ(Key(H().leftmost), 25u);
  ExpectMatches({25, 30, 35});
}

TEST_F(SoundTreeTest, RandomInsertionsAndRemovalsKeepTheRulesAndTheOrder) {
  std::mt19937 random(155);
  std::set<uint32_t> expected;
  for (int round = 0; round < 3000; ++round) {
    // Each draw toggles its key: absent keys go in and present ones come out, so the tree keeps
    // growing and shrinking.
    const uint32_t key = random() % 400;
    if (expected.count(key) != 0) {
      Erase(Find(key));
      expected.erase(key);
    } else {
      Insert(key);
      expected.insert(key);
    }
    // The full walk runs only every 97th round, while the root's colour is checked in each one.
    if (round % 97 == 0) ExpectMatches(expected);
    if (H().root != 0) {
      ASSERT_EQ(N(H().root).colour, kSoundBlack);
    }
  }
  ExpectMatches(expected);
  // Ascending and descending runs, the cases that rotate most.
  while (!expected.empty()) {
    // Removing the smallest key each time takes away the leftmost node, until the tree is empty
    // for the runs below.
    Erase(Find(*expected.begin()));
    expected.erase(expected.begin());
  }
  for (uint32_t k = 0; k < 300; ++k) Insert(k);
  // Goes from 600 down to 301, so 300 is in neither run.
  for (uint32_t k = 600; k > 300; --k) Insert(k);
  for (uint32_t k = 0; k < 300; ++k) expected.insert(k);
  for (uint32_t k = 600; k > 300; --k) expected.insert(k);
  ExpectMatches(expected);
  for (uint32_t k = 600; k > 150; --k) {
    // The set decides whether to erase, because Find would return 0 for the absent key 300. Keys 0
    // to 150 remain.
    if (expected.erase(k) != 0) Erase(Find(k));
  }
  ExpectMatches(expected);
}

}  // namespace
}  // namespace tarn::sound
