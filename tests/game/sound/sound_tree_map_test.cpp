// The keyed tree instances against std::map: find, unique insertion and attach for signed, unsigned
// and byte keys and for a set, with the red-black rules and the count checked after every step;
// element access; and an insertion that gets no node leaving the tree as it was.
#include "game/sound/core/sound_containers.h"
#include "game/sound/core/sound_tree_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "game/sound/core/sound_handle_map.h"
#include "tests/game/sound/sound_container_fixture.h"

namespace tarn::sound {
namespace {

// Runs keyed tree operations and a std::map side by side and compares the two after each step.
// Keys and values go through a scratch pair in guest memory, and the insertion reports its node
// and flag in a scratch result. The fixture's one header is shared by the runs of a test, so a run
// frees the nodes and initialises the header again before another instance uses it. The header's
// address doubles as the end position: walks stop there and a failed find returns it.
class SoundTreeMapTest : public test::SoundContainerTest {
 protected:
  void SetUp() override {
    SoundContainerTest::SetUp();
    header_ = Scratch(sizeof(SoundTreeHeader));
    SoundTreeHeaderInit(header_);
    pair_ = Scratch(16);
    result_ = Scratch(sizeof(SoundInsertResult));
  }
  void TearDown() override {
    // The nodes are reached through the header, so they are freed before the base fixture takes
    // its memory down.
    SoundTreeFreeAll(header_, H().root);
    SoundContainerTest::TearDown();
  }
  SoundTreeHeader& H() { return At<SoundTreeHeader>(header_); }
  SoundTreeNode& N(uint32_t node) { return At<SoundTreeNode>(node); }

  // A byte key occupies the first byte of the pair, with the value still at offset 4. Written as a
  // big-endian word, key 0x91 would put 0x91 in the fourth byte and leave 0 where the byte key is
  // read.
  void SetPair(const SoundTreeInstance& kind, uint32_t key, uint32_t value) {
    if (kind.key == SoundTreeKey::kByte) {
      At<uint8_t>(pair_) = uint8_t(key);
      At<be<uint32_t>>(pair_ + 4) = value;
    } else {
      At<be<uint32_t>>(pair_) = key;
      At<be<uint32_t>>(pair_ + 4) = value;
    }
  }
  // Returns a copy, because the next insertion overwrites the scratch result; a test can then
  // compare an earlier result with a later one.
  SoundInsertResult Insert(const SoundTreeInstance& kind, uint32_t key, uint32_t value) {
    SetPair(kind, key, value);
    SoundTreeInsertUniqueKeyed(kind, result_, header_, pair_);
    return At<SoundInsertResult>(result_);
  }
  uint32_t ValueOf(uint32_t node) { return At<be<uint32_t>>(node + kSoundTreeElementOffset + 4); }

  // Returns the number of black nodes on a path down from this node, counting the null end as 1,
  // and checks parent links and red nodes on the way. A black root with two red leaves gives 1 for
  // each leaf and 2 for the root. The root's expected parent is the header.
  int BlackHeight(uint32_t node, uint32_t parent) {
    if (node == 0) return 1;
    EXPECT_EQ(N(node).parent, parent);
    if (N(node).colour == kSoundRed) {
      for (const uint32_t child : {uint32_t(N(node).left), uint32_t(N(node).right)}) {
        if (child != 0) {
          EXPECT_EQ(N(child).colour, kSoundBlack) << "a red node with a red child";
        }
      }
    }
    const int left = BlackHeight(N(node).left, node);
    EXPECT_EQ(left, BlackHeight(N(node).right, node));
    return left + (N(node).colour == kSoundBlack ? 1 : 0);
  }
  // The rules, the count, the order and the values against the model (keys as the instance
  // compares them).
  template <typename Key>
  void ExpectMatches(const SoundTreeInstance& kind, const std::map<Key, uint32_t>& model, bool has_value) {
    ASSERT_EQ(H().count, model.size());
    if (H().root != 0) {
      EXPECT_EQ(N(H().root).colour, kSoundBlack);
    }
    BlackHeight(H().root, header_);
    auto it = model.begin();
    for (uint32_t at = H().leftmost; at != header_; at = SoundTreeNext(at), ++it) {
      // Stops a walk that yields more nodes than the model has entries, before the end iterator is
      // dereferenced.
      ASSERT_NE(it, model.end());
      // The model key is widened to the word the instance reports: a signed -1 compares as
      // 0xFFFFFFFF.
      EXPECT_EQ(SoundTreeNodeKey(kind, at), uint32_t(it->first));
      if (has_value) {
        EXPECT_EQ(ValueOf(at), it->second);
      }
    }
    // Catches a walk that reaches the header too early.
    EXPECT_EQ(it, model.end());
  }

  // Key is the type by which the model orders its entries, and it has to sort as the instance
  // does: int32_t for signed words, uint32_t for unsigned ones, uint8_t for bytes. has_value is
  // false for a set, whose elements carry no value to compare.
  template <typename Key>
  void RunAgainstModel(const SoundTreeInstance& kind, uint32_t key_range, bool has_value) {
    // A fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
    std::mt19937 random(163);
    std::map<Key, uint32_t> model;
    for (int step = 0; step < 1500; ++step) {
      // Centres the keys on 0: a range of 200 gives -100 to 99, and as unsigned words the negative
      // ones become very large.
      const uint32_t key = uint32_t(int32_t(random() % key_range) - int32_t(key_range / 2));
      const uint32_t wide = kind.key == SoundTreeKey::kByte ? (key & 0xFF) : key;
      const uint32_t found = SoundTreeFindKeyed(kind, header_, wide);
      const auto in_model = model.find(Key(wide));
      ASSERT_EQ(found != header_, in_model != model.end()) << "find of " << wide;
      // A key that is present is erased about half the time; otherwise it is inserted again, which
      // exercises the duplicate path.
      if (found != header_ && random() % 2 == 0) {
        SoundTreeEraseNode(header_, found);
        model.erase(in_model);
      } else {
        const SoundInsertResult r = Insert(kind, wide, uint32_t(step));
        EXPECT_EQ(r.inserted, in_model == model.end() ? 1 : 0);
        EXPECT_EQ(SoundTreeNodeKey(kind, r.node), wide);
        model.emplace(Key(wide), uint32_t(step));  // a present key keeps its first value
      }
      ExpectMatches(kind, model, has_value);
      // A fatal assertion inside ExpectMatches returns only from that helper, so the run has to
      // end itself here.
      if (HasFailure()) return;
    }
  }

  uint32_t header_ = 0, pair_ = 0, result_ = 0;
};

TEST_F(SoundTreeMapTest, EachInstanceMatchesAnOrderedMapThroughInsertionsAndRemovals) {
  RunAgainstModel<int32_t>(kSoundIntPtrMap, 200, true);
  // Freed before the header is initialised again, since the root that leads to the old nodes is
  // lost afterwards.
  SoundTreeFreeAll(header_, H().root);
  SoundTreeHeaderInit(header_);
  RunAgainstModel<uint32_t>(kSoundWordMap, 200, true);  // the negative keys sort last
  SoundTreeFreeAll(header_, H().root);
  SoundTreeHeaderInit(header_);
  // The 600 values, cut to their low byte, cover all 256 byte keys.
  RunAgainstModel<uint8_t>(kSoundItemParamMap, 600, true);
  SoundTreeFreeAll(header_, H().root);
  SoundTreeHeaderInit(header_);
  RunAgainstModel<uint32_t>(kSoundWordSet, 200, false);
}

TEST_F(SoundTreeMapTest, TheFirstNodeIsRootLeftmostAndRightmostAndADuplicateChangesNothing) {
  EXPECT_EQ(SoundTreeFindKeyed(kSoundIntPtrMap, header_, 5), header_) << "find on an empty tree";
  const SoundInsertResult first = Insert(kSoundIntPtrMap, 5, 50);
  ASSERT_EQ(first.inserted, 1);
  EXPECT_EQ(H().root, first.node);
  EXPECT_EQ(H().leftmost, first.node);
  EXPECT_EQ(H().rightmost, first.node);
  EXPECT_EQ(N(first.node).parent, header_);
  EXPECT_EQ(H().count, 1u);
  const SoundInsertResult again = Insert(kSoundIntPtrMap, 5, 99);
  EXPECT_EQ(again.inserted, 0);
  EXPECT_EQ(again.node, first.node);
  EXPECT_EQ(ValueOf(first.node), 50u) << "the existing node is left as it was";
  EXPECT_EQ(H().count, 1u);
}

TEST_F(SoundTreeMapTest, SignedAndUnsignedInstancesOrderTheTopBitApart) {
  struct Case {
    const char* name;
    SoundTreeInstance kind;
    uint32_t first_key;  // the leftmost after inserting 0, 0xFFFFFFFF and 7
  };
  for (const Case& c : {Case{"signed", kSoundIntPtrMap, 0xFFFFFFFF}, Case{"unsigned", kSoundWordMap, 0},
                        Case{"set", kSoundWordSet, 0}}) {
    // Signed order is -1, 0, 7, so 0xFFFFFFFF is leftmost and 7 rightmost; unsigned order is 0, 7,
    // 0xFFFFFFFF.
    for (const uint32_t key : {0u, 0xFFFFFFFFu, 7u}) Insert(c.kind, key, key);
    EXPECT_EQ(SoundTreeNodeKey(c.kind, H().leftmost), c.first_key) << c.name;
    EXPECT_EQ(SoundTreeNodeKey(c.kind, H().rightmost), c.first_key == 0 ? 0xFFFFFFFFu : 7u) << c.name;
    SoundTreeFreeAll(header_, H().root);
    SoundTreeHeaderInit(header_);
  }
}

TEST_F(SoundTreeMapTest, ByteKeysOrderUnsignedAndConstructedValuesGoInOnce) {
  // Signed bytes would put 0x80 and 0xFF before 0.
  for (const uint32_t key : {0x80u, 0x7Fu, 0xFFu, 0u}) Insert(kSoundItemParamMap, key, key);
  std::vector<uint32_t> order;
  for (uint32_t at = H().leftmost; at != header_; at = SoundTreeNext(at)) {
    order.push_back(SoundTreeNodeKey(kSoundItemParamMap, at));
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{0, 0x7F, 0x80, 0xFF}));
  SoundTreeFreeAll(header_, H().root);
  SoundTreeHeaderInit(header_);
  int fills = 0;
  // The callback writes the whole element, key included, into the new node. Its key has to equal
  // the one passed for the search, or the node would sit in the wrong place.
  const auto fill = [&](uint32_t element) {
    ++fills;
    At<be<uint32_t>>(element) = uint32_t(-7);
    At<be<uint32_t>>(element + 180) = 0xABCD;  // the last word of a 184-byte element
  };
  const SoundTreeInsertion first = SoundTreeInsertUniqueWith(kSoundHandleMapTree, header_, uint32_t(-7), fill);
  const SoundTreeInsertion again = SoundTreeInsertUniqueWith(kSoundHandleMapTree, header_, uint32_t(-7), fill);
  EXPECT_TRUE(first.inserted);
  EXPECT_FALSE(again.inserted);
  EXPECT_EQ(again.node, first.node);
  EXPECT_EQ(fills, 1);
  EXPECT_EQ(At<be<uint32_t>>(first.node + kSoundTreeElementOffset + 180), 0xABCDu);
}

TEST_F(SoundTreeMapTest, ElementAccessInsertsAZeroValueOnceAndReturnsTheSamePair) {
  const uint32_t key = Scratch(4);
  At<uint8_t>(key) = 0x91;
  const uint32_t pair = SoundByteMapFindOrAdd(header_, key);
  ASSERT_NE(pair, 0u);
  // A reference into guest memory, so the later checks through p see the value written below and
  // would see a second call clearing it.
  const SoundItemParamPair& p = At<SoundItemParamPair>(pair);
  EXPECT_EQ(p.key, 0x91);
  EXPECT_EQ(p.value.byte, 0);
  EXPECT_EQ(p.value.words[0], 0u);
  EXPECT_EQ(p.value.words[1], 0u);
  At<SoundItemParamPair>(pair).value.words[1] = 4;
  EXPECT_EQ(SoundByteMapFindOrAdd(header_, key), pair);
  EXPECT_EQ(p.value.words[1], 4u);
  EXPECT_EQ(H().count, 1u);
}

TEST_F(SoundTreeMapTest, AnInsertionWithoutANodeReportsNoneAndLeavesTheTree) {
  for (const uint32_t key : {10u, 20u, 30u}) Insert(kSoundWordMap, key, key);
  // The key word is prepared while memory is still available; the pair and result that Insert uses
  // were set aside in SetUp.
  const uint32_t key = Word(15);
  Exhaust();
  // 15 belongs between 10 and 20, so a failed insertion would show if it had already touched a
  // link or the count. Node 0 tells this result from a duplicate, which also reports inserted as 0
  // but names the existing node.
  const SoundInsertResult r = Insert(kSoundWordMap, 15, 1);
  EXPECT_EQ(r.node, 0u);
  EXPECT_EQ(r.inserted, 0);
  EXPECT_EQ(SoundKeyTreeValueAt(header_, key), 0u) << "element access reports no pair";
  EXPECT_EQ(Insert(kSoundWordMap, 20, 1).inserted, 0) << "a present key needs no node";
  Release();
  // Key 20 still has the value 20, not the 1 offered while memory was exhausted.
  ExpectMatches<uint32_t>(kSoundWordMap, {{10, 10}, {20, 20}, {30, 30}}, true);
}

}  // namespace
}  // namespace tarn::sound
