// Durations of tool-written clips through the duration walk: a clip node lasts its scaled chain,
// blend nodes their longest child, synchronized nodes the weighted average that they write over
// every clip below them; continue flags follow the clips' next ids.
#include <gtest/gtest.h>

#include "tests/game/characters/graph_timing_fixture.h"

namespace tarn::characters {
namespace {

// Builds small graphs of clip and composite nodes, runs the duration walk over them and checks two
// places where a duration is kept: the node's state and its slot. Each test loads a clip bank,
// makes and links nodes, binds the root, and then sets clips and weights before the walk runs.
// State and slot agree for clips, while a composite's result is read from its slot. Many fields
// are given wrong values first, so that a passing check proves the walk wrote them. Clip lengths
// are frames divided by rate, so 90 frames at 30 last 3 s.
constexpr uint16_t kFirstClip = 40;

class NodeDurationsTest : public test::GraphTimingTest {};

TEST_F(NodeDurationsTest, AClipLastsItsChainScaledAndContinuesOnlyWithANextClip) {
  const struct {
    const char* name;
    std::vector<test::ChainEntryLayout> entries;
    float scale;
    uint16_t next;
    float duration;
    bool continues;
  } cases[] = {
      {"30 frames at 30 and 15 at 15, scale -2", {{30, 30}, {15, 15}}, -2.0f, kNoClipId, 4.0f, false},
      {"the same with a next clip", {{30, 30}, {15, 15}}, -2.0f, kFirstClip, 4.0f, true},
      {"a half scale", {{60, 30}}, 0.5f, kNoClipId, 1.0f, false},
      {"an entry without a rate adds nothing", {{30, 30}, {90, 0}}, 1.0f, kNoClipId, 1.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one test body, so the fixture is rebuilt by hand to give each a new bank and
    // graph.
    TearDown();
    SetUp();
    LoadBank(kFirstClip, {{c.entries}});
    const uint16_t clip = Node(kAnimClipNode);
    Bind(clip);
    // The continues flag starts as the opposite of what is expected, so the walk has to set it in
    // one case and clear it in the others.
    Play(clip, kFirstClip, c.next, 0.5f, kNodePlaying | (c.continues ? 0 : kNodeContinues));
    State(clip).length_scale = c.scale;
    Durations();
    EXPECT_FLOAT_EQ(float(State(clip).duration), c.duration);
    EXPECT_FLOAT_EQ(SlotDuration(clip), c.duration);
    EXPECT_EQ((State(clip).flags & kNodeContinues) != 0, c.continues);
    EXPECT_NE(State(clip).flags & kNodePlaying, 0) << "a clip keeps playing";
  }
}

TEST_F(NodeDurationsTest, ClipNodesWithoutAClipOrWithOneTheBanksDoNotHoldLastNothing) {
  LoadBank(kFirstClip, {{}});
  const uint16_t root = Node(kAnimBlendNode);
  const uint16_t empty = Node(kAnimClipNode);
  const uint16_t unknown = Node(kAnimClipNode);
  const uint16_t motion = Node(kAnimMotionNode);
  for (const uint16_t n : {empty, unknown, motion}) Link(n, root);
  Bind(root);
  // Stale durations of 7 s make the zeros below prove a write and not just an untouched slot.
  for (const uint16_t n : {empty, unknown, motion}) SetSlotDuration(n, 7.0f);
  // This node has a next clip but no current one; the next clip alone must not keep it continuing.
  Play(empty, kNoClipId, kFirstClip, 0.5f, kNodePlaying | kNodeContinues | 0x05);
  // Id 49 lies outside the loaded bank, yet the node does have a clip id, which is what sets it
  // apart from the empty node.
  Play(unknown, kFirstClip + 9, kFirstClip, 0.5f);
  State(motion).flags = kNodePlaying | kNodeContinues;
  State(unknown).duration = 7.0f;

  Durations();
  EXPECT_EQ(State(empty).flags, 0x05) << "playing and continues cleared, the low bits kept";
  EXPECT_EQ(float(State(empty).duration), 0.0f);
  EXPECT_EQ(SlotDuration(empty), 0.0f);
  EXPECT_EQ(float(State(unknown).duration), 0.0f);
  EXPECT_EQ(SlotDuration(unknown), 0.0f);
  EXPECT_EQ(State(unknown).flags, kNodePlaying | kNodeContinues) << "its next clip still counts";
  EXPECT_EQ(State(motion).flags, 0);
  EXPECT_EQ(SlotDuration(motion), 0.0f);
  // The longest child lasts 0 s, so the blend does too, although it still continues through the
  // unknown clip's node.
  EXPECT_EQ(SlotDuration(root), 0.0f);
  EXPECT_NE(State(root).flags & kNodeContinues, 0) << "one child continues";
}

TEST_F(NodeDurationsTest, ABlendLastsItsLongestChildAndLeavesTheClipsTheirOwn) {
  LoadBank(kFirstClip, {{{{30, 30}}}, {{{90, 30}}}});
  // Both kinds must follow the same rule; each pass makes its own nodes and binds its own root.
  for (const uint8_t kind : {kAnimBlendNode, kAnimCrossFadeNode}) {
    SCOPED_TRACE(int(kind));
    const uint16_t root = Node(AnimNodeKind(kind));
    const uint16_t a = Node(kAnimClipNode);
    const uint16_t b = Node(kAnimClipNode);
    Link(a, root);
    Link(b, root);
    Bind(root);
    Play(a, kFirstClip, kNoClipId);
    Play(b, kFirstClip + 1, kNoClipId);
    // The stale continues flag must be cleared by the walk, while the 9 s written next must
    // survive it.
    State(root).flags = kNodePlaying | kNodeContinues;
    State(root).duration = 9.0f;
    Durations();
    EXPECT_FLOAT_EQ(SlotDuration(root), 3.0f);
    EXPECT_EQ(float(State(root).duration), 9.0f) << "a composite's state keeps its duration field";
    EXPECT_FLOAT_EQ(float(State(a).duration), 1.0f);
    EXPECT_FLOAT_EQ(float(State(b).duration), 3.0f);
    EXPECT_EQ(State(root).flags, kNodePlaying) << "no child continues";
  }
}

// The weighted average is (0.25 * 1 + 0.75 * 3) / 1 = 2.5 s, which neither the longest child (3 s)
// nor a plain mean (2 s) would give.
TEST_F(NodeDurationsTest, ASynchronizedBlendImposesItsWeightedDurationOnItsClips) {
  LoadBank(kFirstClip, {{{{30, 30}}}, {{{90, 30}}}});
  for (const uint8_t kind : {kAnimSyncBlendNode, kAnimLayeredBlendNode}) {
    SCOPED_TRACE(int(kind));
    const uint16_t root = Node(AnimNodeKind(kind));
    const uint16_t a = Node(kAnimClipNode);
    const uint16_t b = Node(kAnimClipNode);
    Link(a, root);
    Link(b, root);
    Bind(root);
    Play(a, kFirstClip, kFirstClip);
    Play(b, kFirstClip + 1, kNoClipId);
    SetLinkWeight(a, 0.25f);
    SetLinkWeight(b, 0.75f);
    Durations();
    EXPECT_FLOAT_EQ(SlotDuration(root), 2.5f);
    for (const uint16_t clip : {a, b}) {
      EXPECT_FLOAT_EQ(float(State(clip).duration), 2.5f);
      EXPECT_FLOAT_EQ(SlotDuration(clip), 2.5f);
    }
    EXPECT_NE(State(root).flags & kNodeContinues, 0) << "clip a continues";

    // Weights that sum to no more than the threshold give the group and its clips nothing.
    SetLinkWeight(a, 0.5e-4f);
    // The weights are equal, so dividing by their tiny sum would still give 2 s; the zeros below
    // show that the sum is tested first.
    SetLinkWeight(b, 0.5e-4f);
    Durations();
    EXPECT_EQ(SlotDuration(root), 0.0f);
    EXPECT_EQ(float(State(a).duration), 0.0f);
    EXPECT_EQ(float(State(b).duration), 0.0f);
  }
}

TEST_F(NodeDurationsTest, TheHighestSynchronizedNodeDecidesTheDurationOfEveryClipBelowIt) {
  // outer (sync) -> inner (sync) -> clips of 1 s and 3 s; outer -> blend -> clip of 4 s.
  LoadBank(kFirstClip, {{{{30, 30}}}, {{{90, 30}}}, {{{120, 30}}}});
  const uint16_t outer = Node(kAnimSyncBlendNode);
  const uint16_t inner = Node(kAnimSyncBlendNode);
  const uint16_t blend = Node(kAnimBlendNode);
  const uint16_t a = Node(kAnimClipNode);
  const uint16_t b = Node(kAnimClipNode);
  const uint16_t c = Node(kAnimClipNode);
  Link(inner, outer);
  Link(blend, outer);
  Link(a, inner);
  Link(b, inner);
  Link(c, blend);
  Bind(outer);
  Play(a, kFirstClip, kNoClipId);
  Play(b, kFirstClip + 1, kNoClipId);
  Play(c, kFirstClip + 2, kNoClipId);
  // The links under both synchronized nodes weigh the same, so each average is a plain mean. The
  // weight of c has no part in its blend's duration, which is the longest child.
  for (const uint16_t n : {inner, blend, a, b}) SetLinkWeight(n, 0.5f);
  SetLinkWeight(c, 1.0f);

  Durations();
  // inner: (1 + 3) / 2 = 2; blend: 4; outer: (2 + 4) / 2 = 3.
  EXPECT_FLOAT_EQ(SlotDuration(inner), 2.0f);
  EXPECT_FLOAT_EQ(SlotDuration(blend), 4.0f) << "composite nodes below keep their own duration";
  EXPECT_FLOAT_EQ(SlotDuration(outer), 3.0f);
  // Clips a and b would last 2 s if the inner node's average stood; 3 s shows that the outer
  // node's write reaches through both composites and comes out on top.
  for (const uint16_t clip : {a, b, c}) {
    EXPECT_FLOAT_EQ(float(State(clip).duration), 3.0f);
    EXPECT_FLOAT_EQ(SlotDuration(clip), 3.0f);
  }
}

TEST_F(NodeDurationsTest, AGraphThatLoopsBackOrSharesChildrenIsSynchronizedOnce) {
  // sync -> two blends -> one shared clip, and a link from a blend back to the sync node: every
  // path below the sync node reaches the clip, and one of them never ends.
  LoadBank(kFirstClip, {{{{30, 30}}}});
  const uint16_t sync = Node(kAnimSyncBlendNode);
  uint16_t blends[2] = {Node(kAnimBlendNode), Node(kAnimBlendNode)};
  const uint16_t clip = Node(kAnimClipNode);
  for (const uint16_t blend : blends) {
    Link(blend, sync);
    Link(clip, blend);
  }
  // The sync node becomes a child of its own child here, so a walk that did not stop at nodes
  // already being visited would never return.
  Link(sync, blends[1]);
  Bind(sync);
  Play(clip, kFirstClip, kNoClipId);
  // The clip has two parents and so two links; the weights are written cell by cell to cover both
  // of them and the link back.
  for (uint32_t c = 0; c < At<AnimEntry>(entry_).link_list.count; ++c) Work().link_cells[c].weight = 1.0f;

  Durations();
  // With equal weights the average is (1 + 1) / 2 = 1 s; the link back must not lengthen the
  // second blend.
  EXPECT_FLOAT_EQ(SlotDuration(sync), 1.0f) << "both blends last the clip's 1 s";
  EXPECT_FLOAT_EQ(float(State(clip).duration), 1.0f);
}

}  // namespace
}  // namespace tarn::characters
