// Node weights and masks of the second stage: the root alone, children weighted by their links,
// negligible links cutting their subtrees, nodes reached by several paths, signs carried along,
// masks chosen by link byte and cut down to the character's layout, the standard tree after a
// cross-fade, and graphs past the path stacks, the node slots or the path budget.
#include "game/characters/playback/node_weights.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/game/characters/pass_weights_fixture.h"

namespace tarn::characters {
namespace {

using test::GuestInvoke;

class NodeWeightsTest : public test::PassWeightsTest {
 protected:
  // The layout's float index of element i of section k.
  static uint32_t SectionFloat(uint32_t k, uint32_t i) {
    uint32_t at = kFloatBlockSingles;
    for (uint32_t s = 0; s < k; ++s) at += kLayout[s];
    return at + i;
  }
  // Element i of section k in a block of the float block array (laid out for the largest counts).
  static uint32_t SourceFloat(uint32_t k, uint32_t i) { return kAnimFloatRefOffsets[kFloatRefFirstSection + k] + i; }
  static std::vector<float> Scaled(std::vector<float> v, float w) {
    for (float& f : v) f *= w;
    return v;
  }
};

TEST_F(NodeWeightsTest, ASingleNodeTakesTheWholeWeightAndAllOnesMask) {
  const uint16_t root = Node(kAnimClipNode);
  BindTo(root);
  Slot(root).index = 7;
  NodeWeights();
  EXPECT_EQ(SlotWeight(root), kAnimK1);
  EXPECT_EQ(Slot(root).index, kNodeSlotNoIndex);
  EXPECT_EQ(Mask(root), Filled(kAnimK1));
  for (uint32_t k = 0; k < kAnimFloatCounts; ++k) EXPECT_EQ(Slot(root).weight_mask.counts[k], kLayout[k]) << k;
}

// root → a (w0), root → b (w1), a → leaf: link weights as stage 1 leaves them.
TEST_F(NodeWeightsTest, PathWeightsMultiplyAlongTheLinks) {
  const struct {
    const char* name;
    float w0, w1, w_leaf;
    float a, b, leaf;
  } cases[] = {
      {"two children share the root", 0.25f, 0.75f, 1.0f, 0.25f, 0.75f, 0.25f},
      {"a path multiplies its links", 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.25f},
      {"a negative weight keeps its sign", -0.5f, 1.0f, 0.5f, -0.5f, 1.0f, -0.25f},
      {"a negligible link cuts its subtree", 5.0e-5f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f},
      {"a negligible negative link too", -5.0e-5f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f},
      {"a negligible leaf link", 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f},
  };
  const uint16_t root = Node(kAnimBlendNode);
  const uint16_t a = Node(kAnimBlendNode);
  const uint16_t b = Node(kAnimClipNode);
  const uint16_t leaf = Node(kAnimClipNode);
  const uint16_t to_a = Link(a, root);
  const uint16_t to_b = Link(b, root);
  const uint16_t to_leaf = Link(leaf, a);
  BindTo(root);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetWeight(to_a, c.w0);
    SetWeight(to_b, c.w1);
    SetWeight(to_leaf, c.w_leaf);
    NodeWeights();
    EXPECT_EQ(SlotWeight(root), 1.0f);
    EXPECT_EQ(SlotWeight(a), c.a);
    EXPECT_EQ(SlotWeight(b), c.b);
    EXPECT_EQ(SlotWeight(leaf), c.leaf);
    EXPECT_EQ(Mask(a), Filled(c.a));
    EXPECT_EQ(Mask(b), Filled(c.b));
    EXPECT_EQ(Mask(leaf), Filled(c.leaf));
    EXPECT_EQ(Weight(to_a), c.w0) << "link weights stay as stage 1 left them";
  }
}

// root → a (0.5) → shared, root → b (0.25) → shared; a's link to shared takes mask byte 3, whose
// section 1 holds 0.5.
TEST_F(NodeWeightsTest, ANodeOnTwoPathsSumsBothWithTheirMasks) {
  for (uint32_t i = 0; i < kAnimFloatRefLengths[1]; ++i) FloatBlock(3).floats[SourceFloat(1, i)] = 0.5f;
  const uint16_t root = Node(kAnimBlendNode);
  const uint16_t a = Node(kAnimBlendNode);
  const uint16_t b = Node(kAnimBlendNode);
  const uint16_t shared = Node(kAnimClipNode);
  const uint16_t to_a = Link(a, root);
  const uint16_t to_b = Link(b, root);
  const uint16_t masked = Link(shared, a, 3);
  const uint16_t plain = Link(shared, b);
  BindTo(root);
  SetWeight(to_a, 0.5f);
  SetWeight(to_b, 0.25f);
  SetWeight(masked, 1.0f);
  SetWeight(plain, 1.0f);
  NodeWeights();

  EXPECT_EQ(SlotWeight(shared), 0.75f);
  std::vector<float> expected = Filled(0.75f);
  for (uint32_t i = 0; i < kLayout[1]; ++i) expected[SectionFloat(1, i)] = 0.5f * 0.5f + 0.25f;
  EXPECT_EQ(Mask(shared), expected);
  EXPECT_EQ(Mask(a), Filled(0.5f)) << "a's own link has no mask";
}

// Each section of the link byte's block is cut down to the character's count of it; the cache
// lives for one character's walk, so an edited block is seen by the next.
TEST_F(NodeWeightsTest, MasksAreTrimmedToTheLayoutAndRereadForEachCharacter) {
  const auto fill = [this](uint32_t block, float base) {
    for (uint32_t i = 0; i < kFloatBlockSingles; ++i) FloatBlock(block).floats[i] = base + 0.25f * float(i + 1);
    for (uint32_t k = 0; k < kAnimFloatCounts; ++k) {
      for (uint32_t i = 0; i < kAnimFloatRefLengths[k]; ++i) {
        FloatBlock(block).floats[SourceFloat(k, i)] = base + float(10 * (k + 1) + i);
      }
    }
  };
  const auto trimmed = [](float base) {
    std::vector<float> v;
    for (uint32_t i = 0; i < kFloatBlockSingles; ++i) v.push_back(base + 0.25f * float(i + 1));
    for (uint32_t k = 0; k < kAnimFloatCounts; ++k) {
      for (uint32_t i = 0; i < kLayout[k]; ++i) v.push_back(base + float(10 * (k + 1) + i));
    }
    return v;
  };
  fill(5, 0.0f);
  const uint16_t root = Node(kAnimBlendNode);
  const uint16_t child = Node(kAnimClipNode);
  const uint16_t link = Link(child, root, 5);
  BindTo(root);
  SetWeight(link, 1.0f);
  NodeWeights();
  EXPECT_EQ(Mask(child), trimmed(0.0f));
  EXPECT_EQ(Mask(root), Filled(kAnimK1));

  fill(5, 100.0f);
  NodeWeights();
  EXPECT_EQ(Mask(child), trimmed(100.0f));
}

TEST_F(NodeWeightsTest, LinkBytesPastTheLastBlockUseTheLastBlock) {
  FloatBlock(kAnimFloatLastIndex).floats[SourceFloat(4, 1)] = 0.25f;
  FloatBlock(7).floats[SourceFloat(4, 1)] = 0.5f;
  const struct {
    uint8_t link_byte;
    float section4_element1;
  } cases[] = {{7, 0.5f}, {kAnimFloatLastIndex, 0.25f}, {kAnimStandardLinkByte, 0.25f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.link_byte));
    const uint16_t root = Node(kAnimBlendNode);
    const uint16_t child = Node(kAnimClipNode);
    const uint16_t link = Link(child, root, c.link_byte);
    BindTo(root);
    SetWeight(link, 2.0f);
    NodeWeights();
    std::vector<float> expected = Filled(2.0f);
    expected[SectionFloat(4, 1)] = 2.0f * c.section4_element1;
    EXPECT_EQ(Mask(child), expected);
  }
}

TEST_F(NodeWeightsTest, StandardTreeWeightsTheSelectedGroupsLeaves) {
  Select();
  Prepare();
  const AnimStandardTree& tree = Tree();
  for (uint32_t j = 1; j < kAnimStandardLeavesPerGroup; ++j) SetParam(tree.leaf_links[5 * 3 + j], 0.5f);
  GuestInvoke(TARN_GUEST_ADDRESS(AnimCrossFadeSelect), playback_, uint32_t(tree.root), uint32_t(tree.group_links[3]),
              0.0f);
  LinkWeights();
  NodeWeights();

  EXPECT_EQ(SlotWeight(tree.root), 1.0f);
  const float layered[] = {0.0625f, 0.0625f, 0.125f, 0.25f, 0.5f};
  for (uint32_t g = 0; g < kAnimStandardGroups; ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(SlotWeight(tree.groups[g]), g == 3 ? 1.0f : 0.0f);
    for (uint32_t j = 0; j < kAnimStandardLeavesPerGroup; ++j) {
      const uint16_t leaf = tree.leaves[5 * g + j];
      const float w = g == 3 ? layered[j] : 0.0f;
      EXPECT_EQ(SlotWeight(leaf), w) << j;
      EXPECT_EQ(Mask(leaf), Filled(w)) << j;
    }
  }
}

// A model past the float blocks' design counts: the masks keep the largest counts, and the slots
// after the entry's are not reached.
TEST_F(NodeWeightsTest, LayoutCountsPastTheBlocksAreCutToTheirSections) {
  for (uint32_t k = 0; k < kPassLayoutCounts; ++k) Work().layout_counts[k] = 255;
  const uint16_t root = Node(kAnimBlendNode);
  const uint16_t child = Node(kAnimClipNode);
  const uint16_t link = Link(child, root);
  BindTo(root);
  SetWeight(link, 0.5f);
  Work().node_slots[2].weight = 9.0f;
  Work().node_slots[3].weight = 9.0f;
  NodeWeights();
  EXPECT_EQ(Slot(child).weight_mask.float_count, kAnimFloatCount);
  EXPECT_EQ(Mask(child), std::vector<float>(kAnimFloatCount, 0.5f));
  EXPECT_EQ(float(Work().node_slots[2].weight), 9.0f);
  EXPECT_EQ(float(Work().node_slots[3].weight), 9.0f);
}

// A chain of blend nodes 20 links long: the path stacks follow 15 links, and the nodes past them
// keep weight 0 and an empty mask.
TEST_F(NodeWeightsTest, NodesPastTheDeepestFollowedPathKeepWeightZero) {
  std::vector<uint16_t> chain = {Node(kAnimBlendNode)};
  std::vector<uint16_t> links;
  for (int d = 1; d <= 20; ++d) {
    chain.push_back(Node(kAnimBlendNode));
    links.push_back(Link(chain.back(), chain[chain.size() - 2]));
  }
  BindTo(chain[0]);
  for (const uint16_t link : links) SetWeight(link, 0.875f);
  NodeWeights();
  float w = 1.0f;
  for (uint32_t d = 0; d < chain.size(); ++d) {
    SCOPED_TRACE(d);
    if (d > kNodeWeightPathLinks) {
      EXPECT_EQ(SlotWeight(chain[d]), 0.0f);
      EXPECT_EQ(Mask(chain[d]), Filled(0.0f));
      continue;
    }
    EXPECT_EQ(SlotWeight(chain[d]), w);
    EXPECT_EQ(Mask(chain[d]), Filled(w));
    w = 0.875f * w;
  }
  EXPECT_EQ(Work().masks.depth, 1) << "every push was popped";
  EXPECT_EQ(Work().phases.count, 1);
}

// root → a → root: every trip round the loop is one more path, until the path stacks are full.
TEST_F(NodeWeightsTest, ALoopingGraphEndsAtThePathStacks) {
  const uint16_t root = Node(kAnimBlendNode);
  const uint16_t a = Node(kAnimBlendNode);
  const uint16_t down = Link(a, root);
  const uint16_t up = Link(root, a);
  BindTo(root);
  SetParam(down, 1.0f);
  SetParam(up, 1.0f);
  LinkWeights();
  NodeWeights();
  // The root is reached at depths 0, 2, .., 14 and a at 1, 3, .., 15.
  EXPECT_EQ(SlotWeight(root), 8.0f);
  EXPECT_EQ(SlotWeight(a), 8.0f);
  EXPECT_EQ(Mask(a), Filled(8.0f));
  EXPECT_EQ(Work().masks.depth, 1);
  EXPECT_EQ(Work().phases.count, 1);
}

// A root over 140 clips: the work record has 128 node slots, and the link cells after them stay
// as stage 1 left them.
TEST_F(NodeWeightsTest, PositionsPastTheNodeSlotsAreNotWritten) {
  const uint16_t root = Node(kAnimBlendNode);
  std::vector<uint16_t> clips;
  for (int i = 0; i < 140; ++i) {
    clips.push_back(Node(kAnimClipNode));
    Link(clips.back(), root);
  }
  BindTo(root);
  ASSERT_EQ(Entry().node_list.count, 141);
  for (uint32_t c = 0; c < kPassLinkCells; ++c) {
    Work().link_cells[c].weight = 0.5f;
    Work().link_cells[c].flags = 0xFF;
  }
  NodeWeights();
  for (uint32_t c = 0; c < kPassLinkCells; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(float(Work().link_cells[c].weight), 0.5f);
    EXPECT_EQ(Work().link_cells[c].flags, c < 140 ? 0x7F : 0xFF) << "bit 7 is cleared for the entry's links only";
  }
  EXPECT_EQ(SlotWeight(clips[0]), 0.5f);
  EXPECT_EQ(Work().node_slots[kPassNodeSlots - 1].weight, 0.5f);
}

// Thirteen levels of two nodes, each joined to both nodes of the next level: 2^(L-1) paths reach each
// node of level L. With link weights of 1 every node handled adds 1, so the slots sum to the
// number of nodes the walk handled before its budget ran out.
TEST_F(NodeWeightsTest, ManyPathsThroughSharedNodesAreCutAtTheBudget) {
  const uint16_t root = Node(kAnimBlendNode);
  std::vector<uint16_t> level = {root};
  std::vector<uint16_t> links;
  for (int l = 1; l <= 13; ++l) {
    std::vector<uint16_t> next = {Node(kAnimBlendNode), Node(kAnimBlendNode)};
    for (const uint16_t parent : level) {
      for (const uint16_t child : next) links.push_back(Link(child, parent));
    }
    level = next;
  }
  BindTo(root);
  for (const uint16_t link : links) SetWeight(link, 1.0f);
  NodeWeights();
  double sum = 0;
  for (uint32_t p = 0; p < Entry().node_list.count; ++p) sum += Work().node_slots[p].weight;
  EXPECT_EQ(sum, 4096.0);
  EXPECT_EQ(SlotWeight(root), 1.0f);
}

}  // namespace
}  // namespace tarn::characters
