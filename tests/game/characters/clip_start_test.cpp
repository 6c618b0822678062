// Clip start on clip nodes (the follow-up from the bank, the phase clamp, an unknown clip, the
// queue on running and stopped nodes) and the standard tree's plays, fades, clip weights and
// queries, on a character selected onto the standard tree, through the guest registrations; the
// follow-ups and lengths also from a bank loaded from tool-written records.
#include "game/characters/playback/clip_start.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/characters/playback/playback_accessors.h"
#include "tests/game/characters/standard_tree_fixture.h"

namespace tarn::characters {
namespace {

using bridge::GuestInvoke;

// Each test starts with a character that has a bank of clips and is selected onto the standard
// tree. The helpers name a clip node by its group and its place in the group, and read its state
// and the weights of its links, while the actions go through the registered routines.
class ClipStartTest : public test::StandardTreeTest {
 protected:
  // Bank of first id 40: clip 40 follows with 42, clip 41 has no follow-up, clip 42 is followed
  // by itself, clip 43 has 61 frames; 44 is not in the bank.
  void SetUp() override {
    StandardTreeTest::SetUp();
    // A fatal failure in the base set-up only ends that function, so this has to stop before the
    // tree and the character are used.
    if (HasFatalFailure()) return;
    // A follow-up is given as an offset from the bank's first id, so .following = 2 means clip 42,
    // and for the third clip that is the clip itself.
    bank_ = Bank(40, {Clip({.following = 2}), Clip({}), Clip({.following = 2}), Clip({.frames = 61})});
    // The count is one more than the clips given, so id 44 lies within the counted range and still
    // has no clip.
    SetCount(bank_, 5);
    AnimRecordSetBank(character_, bank_);
    Select();
  }
  void Select() {
    ManagerF4Select(tree(), character_);
    ASSERT_EQ(Tree().selected_playback, AnimRecordPlayback(character_));
  }
  uint32_t tree() { return *g_anim_standard_tree; }
  uint32_t playback() { return AnimRecordPlayback(character_); }
  // Leaves of all groups lie in one flat array, group after group, and their links use the same
  // index.
  uint16_t LeafNode(uint32_t g, uint32_t j) { return Tree().leaves[kAnimStandardLeavesPerGroup * g + j]; }
  float LeafLink(uint32_t g, uint32_t j) {
    return AnimLinkParamGet(playback(), Tree().leaf_links[kAnimStandardLeavesPerGroup * g + j]);
  }
  float GroupLink(uint32_t g) { return AnimLinkParamGet(playback(), Tree().group_links[g]); }
  // The cast holds for the root alone, whose state is a cross-fade state.
  AnimCrossFadeState& Root() { return reinterpret_cast<AnimCrossFadeState&>(State(Tree().root)); }

  void Start(uint16_t node, uint16_t clip, float phase) {
    GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimClipNodeStart), playback(), character_, node, clip, phase);
  }
  void Play(uint16_t clip, float phase) { GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimTreePlay), tree(), clip, phase); }
  void FadeTo(uint16_t clip, float phase, float fade) {
    // The tree argument is 0 here, and the tests find the effect in the selected standard tree.
    GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimTreeFadeTo), 0u, clip, phase, fade);
  }

  uint32_t bank_ = 0;
};

TEST_F(ClipStartTest, AClipNodeTakesItsFollowUpFromTheBank) {
  struct Case {
    uint16_t clip;
    uint16_t next;
    bool continues;
  };
  // A node continues when its clip is followed by itself, which holds for 42 alone.
  const Case cases[] = {{40, 42, false}, {41, kNoClipId, false}, {42, 42, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    // The cases start the same leaf one after another without a reset, so each start must also
    // replace the follow-up left by the one before.
    Start(LeafNode(0, 0), c.clip, 0.25f);
    const AnimNodeState& s = Leaf(0, 0);
    EXPECT_EQ(s.clip_id, c.clip);
    EXPECT_EQ(s.next_clip_id, c.next);
    EXPECT_EQ((s.flags & kNodeContinues) != 0, c.continues);
    EXPECT_NE(s.flags & kNodePlaying, 0);
    EXPECT_EQ(s.phase, 0.25f);
  }
}

// The same bank as the loaders build it from tool-written clips and bank: the follow-ups come from
// the clips' header bytes and the lengths from their segments.
TEST_F(ClipStartTest, ALoadedBankGivesTheFollowUpsAndTheLengths) {
  const uint32_t loaded = LoadBanks({{40, {{.following = 2}, {}, {.following = 2}, {.frames = 61}}}});
  ASSERT_NE(loaded, 0u);
  AnimRecordSetBank(character_, loaded);
  Select();
  const struct {
    uint16_t clip;
    uint16_t next;
    bool continues;
  } cases[] = {{40, 42, false}, {41, kNoClipId, false}, {42, 42, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip);
    Start(LeafNode(0, 0), c.clip, 0.25f);
    const AnimNodeState& s = Leaf(0, 0);
    EXPECT_EQ(s.clip_id, c.clip);
    EXPECT_EQ(s.next_clip_id, c.next);
    EXPECT_EQ((s.flags & kNodeContinues) != 0, c.continues);
    EXPECT_NE(s.flags & kNodePlaying, 0);
  }
  Start(LeafNode(0, 0), 44, 0.25f);
  EXPECT_EQ(Leaf(0, 0).clip_id, kNoClipId) << "past the bank's clips";

  AnimTreeReset(tree());
  // The phase runs over the frame count less one: 0.5 * 60 is 30, where 0.5 * 61 would give 30.5.
  Play(43, 0.5f);
  EXPECT_EQ(GuestInvoke<float>(TARN_GUEST_ADDRESS(AnimTreeFirstClipFrame), 0u), 30.0f) << "half of 61 frames";
}

TEST_F(ClipStartTest, TheNoPhaseValueKeepsThePhaseAndAnUnknownClipEmptiesTheNode) {
  Start(LeafNode(0, 1), 40, 0.5f);
  Start(LeafNode(0, 1), 41, kNoPhase);
  EXPECT_EQ(Leaf(0, 1).phase, 0.5f);
  EXPECT_EQ(Leaf(0, 1).clip_id, 41);
  // With all bits set beforehand, the 0x3F below shows that emptying the node clears the top two
  // bits and keeps the other six.
  Leaf(0, 1).flags = 0xFF;
  Start(LeafNode(0, 1), 44, 0.75f);
  const AnimNodeState& s = Leaf(0, 1);
  EXPECT_EQ(s.clip_id, kNoClipId);
  EXPECT_EQ(s.next_clip_id, kNoClipId);
  EXPECT_EQ(s.phase, 0.0f);
  EXPECT_EQ(s.flags, 0x3F);

  // Not a clip node: nothing is written.
  const AnimNodeState group = State(Tree().groups[0]);
  Start(Tree().groups[0], 40, 0.5f);
  EXPECT_EQ(State(Tree().groups[0]).phase, group.phase);
  EXPECT_EQ(State(Tree().groups[0]).flags, group.flags);
}

TEST_F(ClipStartTest, APausedStartContinuesButDoesNotPlay) {
  // Clip 41 has no follow-up, so the continue flag comes from the paused start and not from the
  // bank.
  GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimClipNodeSetPaused), playback(), character_, LeafNode(1, 0), 41u, 0.5f);
  const AnimNodeState& s = Leaf(1, 0);
  EXPECT_EQ(s.clip_id, 41);
  EXPECT_EQ(s.phase, 0.5f);
  EXPECT_EQ(s.flags & (kNodePlaying | kNodeContinues), kNodeContinues);
}

TEST_F(ClipStartTest, AQueuedClipReplacesTheNextOfARunningNodeAndRestartsAStoppedOne) {
  const uint16_t node = LeafNode(0, 0);
  auto queue = [&](uint16_t clip) {
    GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimClipNodeQueue), playback(), character_, node, clip);
  };
  // The bank gives clip 40 the follow-up 42. Queueing 40 replaces it and, as the node then follows
  // itself, sets the continue flag; queueing 41 clears the flag again.
  Start(node, 40, 0.5f);
  queue(40);
  EXPECT_EQ(Leaf(0, 0).next_clip_id, 40);
  EXPECT_NE(Leaf(0, 0).flags & kNodeContinues, 0);
  EXPECT_EQ(Leaf(0, 0).phase, 0.5f) << "a running node runs on";
  queue(41);
  EXPECT_EQ(Leaf(0, 0).next_clip_id, 41);
  EXPECT_EQ(Leaf(0, 0).flags & kNodeContinues, 0);

  // The playing flag is not touched here: a phase of 1 is enough for the node to count as stopped.
  Leaf(0, 0).phase = 1.0f;  // at its end: no longer running
  queue(41);
  EXPECT_EQ(Leaf(0, 0).clip_id, 40) << "the clip itself is kept";
  EXPECT_EQ(Leaf(0, 0).phase, 0.0f);
  EXPECT_NE(Leaf(0, 0).flags & kNodePlaying, 0);

  queue(44);
  EXPECT_EQ(Leaf(0, 0).next_clip_id, kNoClipId);
  EXPECT_EQ(Leaf(0, 0).flags & kNodeContinues, 0);
}

TEST_F(ClipStartTest, PlayLeavesOneLeafOfGroupZeroWeighted) {
  // This leaves a started clip and two weights in group 2 for the play to clear. With five leaves
  // to a group, link 13 belongs to leaf 3 of group 2.
  Start(LeafNode(2, 3), 41, 0.5f);
  AnimLinkParamSet(playback(), Tree().leaf_links[13], 0.5f);
  AnimLinkParamSet(playback(), Tree().group_links[2], 0.5f);
  Play(40, 0.25f);
  for (uint32_t g = 0; g < kAnimStandardGroups; ++g) {
    EXPECT_EQ(GroupLink(g), g == 0 ? 1.0f : 0.0f) << g;
    for (uint32_t j = 0; j < kAnimStandardLeavesPerGroup; ++j) {
      EXPECT_EQ(LeafLink(g, j), g == 0 && j == 0 ? 1.0f : 0.0f) << g << j;
      // All leaves of group 0 get the playing flag, but just the first has weight, so the flag
      // alone does not tell which clip is seen.
      EXPECT_EQ((Leaf(g, j).flags & kNodePlaying) != 0, g == 0) << "group 0 plays whole" << g << j;
    }
  }
  EXPECT_EQ(Leaf(0, 0).clip_id, 40);
  EXPECT_EQ(Leaf(0, 0).phase, 0.25f) << "group 0 starts with the no-phase value";
  EXPECT_NE(State(Tree().groups[0]).flags & kNodePlaying, 0);
  EXPECT_EQ(Root().selected_child, 0);
  EXPECT_EQ(Root().fade_time_left, 0.0f);
}

TEST_F(ClipStartTest, APairPlaysOnTheFirstTwoLeavesAtOnePhase) {
  GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimTreePlayPair), tree(), 40u, 41u, 0.25f, 0.5f);
  EXPECT_EQ(Leaf(0, 0).clip_id, 40);
  EXPECT_EQ(Leaf(0, 1).clip_id, 41);
  EXPECT_EQ(LeafLink(0, 0), 1.0f);
  // The weight of 0.25 goes to the second leaf as it is, and the first keeps 1.0 instead of
  // dropping to 0.75.
  EXPECT_EQ(LeafLink(0, 1), 0.25f);
  EXPECT_EQ(State(Tree().groups[0]).phase, 0.5f) << "the group starts at the phase";
  EXPECT_EQ(Leaf(0, 1).phase, 0.5f);
  EXPECT_EQ(GroupLink(0), 1.0f);
}

TEST_F(ClipStartTest, AFadeMovesWhatPlayedOneGroupDown) {
  FadeTo(40, 0.25f, 0.0f);
  EXPECT_EQ(GroupLink(0), 1.0f) << "no fade time: a plain play";
  EXPECT_EQ(Root().fade_time_left, 0.0f);
  // A weight on the second leaf shows that the fade moves the leaf links along with the leaf
  // states, and then clears that link in group 0.
  AnimLinkParamSet(playback(), Tree().leaf_links[1], 0.75f);
  // The state is copied because the fade puts the new clip into this leaf.
  const AnimNodeState before = Leaf(0, 0);
  FadeTo(41, 0.5f, 0.5f);
  EXPECT_EQ(Leaf(1, 0).clip_id, before.clip_id);
  EXPECT_EQ(Leaf(1, 0).phase, before.phase);
  EXPECT_EQ(Leaf(1, 0).flags, before.flags);
  EXPECT_EQ(LeafLink(1, 0), 1.0f);
  EXPECT_EQ(LeafLink(1, 1), 0.75f);
  EXPECT_EQ(GroupLink(1), 1.0f);
  // The new clip's group starts without weight while the old one, now in group 1, has it all. The
  // fade time set in the root is what remains of the change.
  EXPECT_EQ(GroupLink(0), 0.0f);
  EXPECT_EQ(LeafLink(0, 1), 0.0f);
  EXPECT_EQ(Leaf(0, 0).clip_id, 41);
  EXPECT_EQ(Root().fade_time_left, 0.5f);

  // Every fade shifts the groups again, so 40 is now two groups down and 41 one.
  FadeTo(42, 0.0f, 0.5f);
  EXPECT_EQ(Leaf(2, 0).clip_id, 40);
  EXPECT_EQ(Leaf(1, 0).clip_id, 41);
  EXPECT_EQ(Leaf(0, 0).clip_id, 42);
}

TEST_F(ClipStartTest, AClipWeightGoesToTheLinkThatWeighsTheRunningClip) {
  // For the first leaf of group 3 the weight goes to the group's link. In group 0, and for a later
  // leaf of group 1, it goes to the leaf's own link: leaf 2 of group 1 has index 5 + 2 = 7.
  struct Case {
    uint32_t group, leaf;
    bool group_link;
    uint32_t link;  // group link or leaf link index
  };
  const Case cases[] = {{3, 0, true, 3}, {0, 0, false, 0}, {1, 2, false, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.group << "/" << c.leaf);
    // The reset stops what the case before had started, so the weight call finds this case's clip.
    AnimTreeReset(tree());
    Start(LeafNode(c.group, c.leaf), 41, 0.5f);
    GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimTreeSetClipWeight), 0u, 0u, 0u, 0.375f);
    const uint16_t link = c.group_link ? uint16_t(Tree().group_links[c.link]) : uint16_t(Tree().leaf_links[c.link]);
    EXPECT_EQ(AnimLinkParamGet(playback(), link), 0.375f);
  }
}

TEST_F(ClipStartTest, TheQueriesReadTheRunningClips) {
  auto frame = [&] { return GuestInvoke<float>(TARN_GUEST_ADDRESS(AnimTreeFirstClipFrame), 0u); };
  auto playing = [&](uint16_t n) { return GuestInvoke<int32_t>(TARN_GUEST_ADDRESS(AnimTreePlayingClipId), tree(), n); };
  auto next = [&] { return GuestInvoke<int32_t>(TARN_GUEST_ADDRESS(AnimTreeFirstNextClipId), 0u); };
  AnimTreeReset(tree());
  EXPECT_EQ(frame(), 0.0f) << "no clip";
  EXPECT_EQ(playing(0), -1);
  EXPECT_EQ(next(), -1);
  Play(43, 0.5f);
  EXPECT_EQ(frame(), 30.0f) << "half of 61 frames";
  EXPECT_EQ(playing(0), 43);
  // The other leaves of group 0 are flagged as playing as well, but they hold no clip and are not
  // counted.
  EXPECT_EQ(playing(1), -1);
  // A running clip without a follow-up gives 0xFFFF, while -1 above means that no clip is running.
  // Callers have to tell the two apart.
  EXPECT_EQ(next(), 0xFFFF);
  Play(40, 0.0f);
  EXPECT_EQ(next(), 42);
}

TEST_F(ClipStartTest, PlayingByRecordHandsTheSelectionBack) {
  // These calls name the character and not the tree. They clear the tree's selection when done,
  // and the second call works without selecting the character again.
  GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimPlayClip), character_, 41u, 0.0f);
  EXPECT_EQ(Leaf(0, 0).clip_id, 41);
  EXPECT_EQ(Tree().selected_record, 0u);
  EXPECT_EQ(Tree().selected_playback, 0u);
  GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimPlayClipPair), character_, 42u, 40u, 0.5f, 0.0f);
  EXPECT_EQ(Leaf(0, 0).clip_id, 42);
  EXPECT_EQ(Leaf(0, 1).clip_id, 40);
  EXPECT_EQ(Tree().selected_playback, 0u);
}

}  // namespace
}  // namespace tarn::characters
