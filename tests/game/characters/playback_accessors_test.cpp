// The playback accessors through the registrations, on a record selected onto the standard tree:
// the getters and setters with their fallbacks (wrong kind, unusable node, node outside the entry,
// unbound record), the phase clamp, stopping and copying, the cross-fade selection, control items,
// the running clips, and the clip lookup in a bank or a bank set.
#include "game/characters/playback/playback_accessors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "game/objects/anim_sets.h"
#include "tests/game/characters/playback_fixture.h"

namespace tarn::characters {
namespace {

using test::GuestInvoke;

// Runs the playback accessors by their guest addresses on one record that SetUp binds to the
// standard tree. A test writes a node state straight into memory through ClipState or State, calls
// an accessor with playback_ and a node index, and then compares the returned value or the state
// itself. Leaf and Group supply node indices, while ClipPosition and GroupPosition say where the
// matching states lie, so both sides must name the same leaf or group. Clear takes the states
// away, so the tests that call it do so after their last use of ClipState or State.
class PlaybackAccessorsTest : public test::PlaybackTest {
 protected:
  // The base SetUp has to run first: it starts the manager that owns the tree and allocates
  // record_, and Select needs both.
  void SetUp() override {
    PlaybackTest::SetUp();
    Select();
  }
  // Hides the fixture's Leaf, which returns a leaf state; here the result is the node index of
  // clip node j. The tree has 25 leaves, five to a group, so j must stay within 0 to 24, which is
  // not checked.
  uint16_t Leaf(uint32_t j) { return Tree().leaves[j]; }
  uint16_t Group(uint32_t g) { return Tree().groups[g]; }

  // The result stays 32 bits wide so that the fallback kNoClipValue is compared whole and not cut
  // to the width of a clip id.
  uint32_t ClipValue(uint16_t node) {
    return GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(ManagerF4GetSlotValue16), playback_, node);
  }
  float Scale(uint16_t node) { return GuestInvoke<float>(TARN_GUEST_ADDRESS(AnimClipScaleGet), playback_, node); }
  void PlayAt(uint16_t node, float phase) { GuestInvoke(TARN_GUEST_ADDRESS(AnimNodePlayAt), playback_, node, phase); }
  void Control(uint8_t item, float value) { GuestInvoke(TARN_GUEST_ADDRESS(AnimControlSet), playback_, item, value); }
  uint16_t Playing() { return uint16_t(GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimClipsPlayingCount), playback_)); }
  uint16_t PlayingNth(uint16_t n) {
    return uint16_t(GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimClipPlayingNth), playback_, n));
  }

  // A bank of count clip slots from first, each holding the given clip record (0 allowed).
  uint32_t Bank(uint16_t first, const std::vector<uint32_t>& clips) {
    // The block has room for one 4-byte clip reference per entry behind the header. The count is
    // stored in a byte, so a bank made here can describe 255 clips at most.
    const uint32_t bank = Zeroed(uint32_t(sizeof(objects::AnimSequence) + 4 * clips.size()));
    At<objects::AnimSequence>(bank).base_index = first;
    At<objects::AnimSequence>(bank).part_count = uint8_t(clips.size());
    for (size_t i = 0; i < clips.size(); ++i) At<be<uint32_t>>(objects::AnimSequencePartSlot(bank, uint32_t(i))) = clips[i];
    return bank;
  }
  // Holds both results of one lookup: the returned clip reference and the first id written through
  // the output pointer.
  struct Lookup {
    uint32_t clip;
    uint16_t first;
  };
  // Seeds the output with 0x7777, an id no test expects, so a lookup that leaves the output
  // unwritten cannot pass for one that stored kNoClipId or a bank's first id.
  Lookup Find(uint16_t id) {
    const uint32_t out = Zeroed(4);
    At<be<uint16_t>>(out) = 0x7777;
    const uint32_t clip = GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(RangeTableLookupFirstId), record_, id, out);
    return {clip, At<be<uint16_t>>(out)};
  }
};

TEST_F(PlaybackAccessorsTest, GettersAnswerForTheirKindsAndFallBackOtherwise) {
  // Kind 0 is a clip node, so this node has the right kind and only its absence from the bound
  // entry can make the getters fall back.
  const uint16_t outside = GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimNodeCreate), 0, 0);  // not in the entry
  struct Case {
    const char* what;
    uint16_t node;
    uint32_t clip_value;
    float scale;
  };
  const Case cases[] = {
      {"a clip node after a bind", Leaf(7), kNoClipId, kAnimK1},
      {"a group node", Group(1), kNoClipValue, kAnimK1},
      {"the cross-fade root", Tree().root, kNoClipValue, kAnimK1},
      {"a clip node outside the entry", outside, kNoClipValue, kAnimK1},
      {"an index past the pool", 2000, kNoClipValue, kAnimK1},
      {"no node", kAnimNone, kNoClipValue, kAnimK1},
  };
  // A clip node that has no clip answers with its own field, kNoClipId; the fallback kNoClipValue
  // is for nodes whose state cannot be used.
  ClipState(7).clip_id = kNoClipId;
  for (const Case& c : cases) {
    EXPECT_EQ(ClipValue(c.node), c.clip_value) << c.what;
    EXPECT_EQ(GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimNodeGetNextClip), playback_, c.node), c.clip_value) << c.what;
    // The fallback scale equals the scale a fresh clip node holds, so this column cannot tell a
    // real read from a fallback. The 0.5 check further down does that.
    EXPECT_EQ(Scale(c.node), c.scale) << c.what;
  }
  // Four different values go into the four fields, so a getter that reads a neighbouring field
  // fails. The fractions are exact in binary, which allows plain equality.
  ClipState(7).clip_id = 12;
  ClipState(7).next_clip_id = 13;
  ClipState(7).length_scale = 0.5f;
  ClipState(7).phase = 0.375f;
  EXPECT_EQ(ClipValue(Leaf(7)), 12u);
  EXPECT_EQ(GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimNodeGetNextClip), playback_, Leaf(7)), 13u);
  EXPECT_EQ(Scale(Leaf(7)), 0.5f);
  EXPECT_EQ(GuestInvoke<float>(TARN_GUEST_ADDRESS(ManagerF4GetSlotFloat), playback_, Leaf(7)), 0.375f);
  // The phase getter does not look at the kind: a group answers with its own phase, although the
  // clip getters refuse the same kind of node.
  State(GroupPosition(2)).phase = 0.625f;
  EXPECT_EQ(GuestInvoke<float>(TARN_GUEST_ADDRESS(ManagerF4GetSlotFloat), playback_, Group(2)), 0.625f) << "any kind";

  // The tree keeps its nodes when the record is cleared, so Leaf(7) is still a valid index and
  // only the missing binding causes the fallbacks.
  Clear();
  EXPECT_EQ(ClipValue(Leaf(7)), kNoClipValue) << "an unbound record";
  EXPECT_EQ(GuestInvoke<float>(TARN_GUEST_ADDRESS(ManagerF4GetSlotFloat), playback_, Leaf(7)), kAnimK0);
  EXPECT_EQ(GuestInvoke<float>(TARN_GUEST_ADDRESS(AnimLinkParamGet), playback_, Tree().leaf_links[0]), kAnimK0);
}

TEST_F(PlaybackAccessorsTest, SettersWriteOnlyTheNamedFieldOfTheirKinds) {
  GuestInvoke(TARN_GUEST_ADDRESS(AnimClipScaleSet), playback_, Leaf(3), 2.5f);
  EXPECT_EQ(float(ClipState(3).length_scale), 2.5f);
  // State returns a reference, so the copy by value matters: a reference would compare the state
  // with itself.
  const AnimNodeState group_before = State(GroupPosition(0));
  GuestInvoke(TARN_GUEST_ADDRESS(AnimClipScaleSet), playback_, Group(0), 2.5f);
  EXPECT_EQ(std::memcmp(&State(GroupPosition(0)), &group_before, sizeof(AnimNodeState)), 0);

  const uint16_t link = Tree().leaf_links[11];
  GuestInvoke(TARN_GUEST_ADDRESS(AnimLinkParamSet), playback_, link, 0.125f);
  EXPECT_EQ(GuestInvoke<float>(TARN_GUEST_ADDRESS(AnimLinkParamGet), playback_, link), 0.125f);
  // Leaf 11 is the second leaf of group 2, whose state is at 1 + 6 * 2 = 13, so the leaf is at 15.
  // The root has no link above it, which puts a node's link one position lower, here at 14.
  EXPECT_EQ(LinkParam(ClipPosition(11) - 1), 0.125f) << "link positions follow the pre-order";
  GuestInvoke(TARN_GUEST_ADDRESS(AnimLinkParamSet), playback_, uint16_t(900), 0.5f);  // not in the entry
  // The tree has 30 links, 5 to the groups and 25 to the leaves. Checking them all shows that the
  // unknown link 900 did not land on some other parameter.
  for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(LinkParam(i), i == ClipPosition(11) - 1 ? 0.125f : kAnimK0) << i;
}

TEST_F(PlaybackAccessorsTest, PlayingAtAPhaseClampsItAndSetsThePlayingBit) {
  struct Case {
    const char* what;
    float request;
    float phase;
  };
  // Requests are clamped to 0 through 1, and not-a-number ends at the upper bound. Only kNoPhase
  // leaves the earlier 0.5 in place, yet it sets the playing bit like the others.
  const Case cases[] = {
      {"the no-phase value keeps the phase", kNoPhase, 0.5f},
      {"below 0", -0.5f, 0.0f},
      {"negative zero", -0.0f, 0.0f},
      {"past 1", 2.0f, 1.0f},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), 1.0f},
      {"infinity", std::numeric_limits<float>::infinity(), 1.0f},
      {"inside", 0.25f, 0.25f},
      {"exactly 1", 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    // Phase and flags are reset for each case, so a kept phase reads 0.5 and a playing bit can
    // only come from this call.
    ClipState(0).phase = 0.5f;
    ClipState(0).flags = 0;
    PlayAt(Leaf(0), c.request);
    EXPECT_EQ(float(ClipState(0).phase), c.phase) << c.what;
    // Negative zero compares equal to zero, so the check above would accept it; the sign bit shows
    // that a request of -0.0 is stored as plain zero.
    EXPECT_FALSE(std::signbit(float(ClipState(0).phase))) << c.what;
    EXPECT_EQ(ClipState(0).flags, kNodePlaying) << c.what;
  }
  // A cross-fade node is not played this way.
  State(0).flags = 0;
  // Binding leaves the root playing, which is why its flags were cleared first: they would turn
  // nonzero if the call accepted a cross-fade node.
  PlayAt(Tree().root, 0.25f);
  EXPECT_EQ(State(0).flags, 0);
  EXPECT_EQ(float(State(0).phase), kAnimK0);
}

TEST_F(PlaybackAccessorsTest, StoppingClearsOnlyThePlayingBitOfItsKinds) {
  // Two bits are set so that the later stop can be seen to clear kNodePlaying and leave
  // kNodeContinues alone.
  ClipState(1).flags = kNodePlaying | kNodeContinues;
  ClipState(1).phase = 0.5f;
  GuestInvoke(TARN_GUEST_ADDRESS(AnimSyncNodeStopAt), playback_, Leaf(1), 0.75f);
  EXPECT_EQ(ClipState(1).flags, kNodePlaying | kNodeContinues) << "a clip node is no synchronized node";
  EXPECT_EQ(float(ClipState(1).phase), 0.5f);
  GuestInvoke(TARN_GUEST_ADDRESS(AnimNodeStop), playback_, Leaf(1));
  EXPECT_EQ(ClipState(1).flags, kNodeContinues);
  EXPECT_EQ(float(ClipState(1).phase), 0.5f);

  // A group is accepted here: the playing bit it got from the bind goes, and the requested phase
  // 0.75 is stored in the same call.
  GuestInvoke(TARN_GUEST_ADDRESS(AnimSyncNodeStopAt), playback_, Group(4), 0.75f);
  EXPECT_EQ(State(GroupPosition(4)).flags, 0);
  EXPECT_EQ(float(State(GroupPosition(4)).phase), 0.75f);
  GuestInvoke(TARN_GUEST_ADDRESS(AnimNodeStop), playback_, Tree().root);
  EXPECT_EQ(State(0).flags, kNodePlaying) << "a cross-fade node is not stopped";
}

TEST_F(PlaybackAccessorsTest, CopyingANodeStateNeedsTwoNodesOfOneKind) {
  // Kind 0 keeps this a clip node. The remaining fields get values a bound node does not have, so
  // leaf 20 can only show them after a copy.
  ClipState(2) = {0u, uint8_t(kNodeContinues), {}, 0.25f, 21, 22, 0.5f, 3.0f};
  const AnimNodeState group = State(GroupPosition(1));
  GuestInvoke(TARN_GUEST_ADDRESS(AnimNodeStateCopy), playback_, Leaf(2), Group(1));
  EXPECT_EQ(std::memcmp(&State(GroupPosition(1)), &group, sizeof(AnimNodeState)), 0);

  GuestInvoke(TARN_GUEST_ADDRESS(AnimNodeStateCopy), playback_, Leaf(2), Leaf(20));
  const AnimNodeState& t = ClipState(20);
  EXPECT_EQ(t.clip_id, 21);
  EXPECT_EQ(t.next_clip_id, 22);
  EXPECT_EQ(float(t.phase), 0.25f);
  // Leaf 20 was playing since the bind, so finding kNodeContinues alone means that the flags are
  // replaced and not merged.
  EXPECT_EQ(t.flags, kNodeContinues);
  EXPECT_EQ(float(t.length_scale), 0.5f);
  EXPECT_EQ(float(t.duration), 3.0f);
}

TEST_F(PlaybackAccessorsTest, ACrossFadeSelectsTheChildThatTheLinkJoins) {
  // Returns a fresh copy of the root's state, which comes first in the list, so each check sees
  // the memory as the last call left it.
  const auto fade = [&] { return At<AnimCrossFadeState>(Playback().node_states.data); };
  GuestInvoke(TARN_GUEST_ADDRESS(AnimCrossFadeSelect), playback_, Tree().root, Tree().group_links[2], 0.4f);
  EXPECT_EQ(fade().selected_child, 2);
  EXPECT_EQ(float(fade().fade_time_left), 0.4f);
  // Link 6 joins leaf 6 to group 1 and not a child to the root. The selection then becomes none,
  // but the fade time is still stored.
  GuestInvoke(TARN_GUEST_ADDRESS(AnimCrossFadeSelect), playback_, Tree().root, Tree().leaf_links[6], 0.2f);
  EXPECT_EQ(fade().selected_child, kNoSelectedChild) << "a link below a group";
  EXPECT_EQ(float(fade().fade_time_left), 0.2f);
  // In a cross-fade state the fade time occupies the bytes of length_scale, so an accepted call
  // would show 0.9 there.
  GuestInvoke(TARN_GUEST_ADDRESS(AnimCrossFadeSelect), playback_, Group(0), Tree().leaf_links[1], 0.9f);
  EXPECT_EQ(float(State(GroupPosition(0)).length_scale), kAnimK0) << "a group is no cross-fade node";
}

TEST_F(PlaybackAccessorsTest, AControlItemHandsItsTransformedValueToEachTarget) {
  const uint16_t link = Tree().leaf_links[0];
  const uint16_t other_link = Tree().leaf_links[1];
  // In these codes the low two bits choose what is driven: 1 a link parameter, 2 a node's length
  // scale, 3 nothing. The bits above choose the value: 0x04 passes v, 0x08 gives K1 - v, 0x10
  // gives -v, and with none of them the previous target's value is repeated.
  Items({
      {{link, 0x09}},  // link parameter, K1 - v
      // a first target without transform takes K0; then v on a node float, -v on a link, and a
      // target without transform takes the previous value
      {{other_link, 0x01}, {Leaf(5), 0x06}, {link, 0x11}, {Tree().group_links[0], 0x01}, {Leaf(6), 0x07}},
  });
  Control(0, 0.25f);
  EXPECT_EQ(GuestInvoke<float>(TARN_GUEST_ADDRESS(AnimLinkParamGet), playback_, link), kAnimK1 - 0.25f);
  // The item itself keeps the value as it was handed in, not the transformed one.
  EXPECT_EQ(float(At<AnimControlItem>(Playback().items.data).value), 0.25f);

  // With v = 0.75 the targets run in order: K0 as there is no previous value, 0.75, -0.75, then
  // -0.75 again. The order of the targets is therefore part of the result.
  Control(1, 0.75f);
  EXPECT_EQ(GuestInvoke<float>(TARN_GUEST_ADDRESS(AnimLinkParamGet), playback_, other_link), kAnimK0);
  EXPECT_EQ(float(ClipState(5).length_scale), 0.75f);
  EXPECT_EQ(GuestInvoke<float>(TARN_GUEST_ADDRESS(AnimLinkParamGet), playback_, link), -0.75f);
  EXPECT_EQ(GuestInvoke<float>(TARN_GUEST_ADDRESS(AnimLinkParamGet), playback_, Tree().group_links[0]), -0.75f);
  EXPECT_EQ(float(ClipState(6).length_scale), kAnimK1) << "drive bits 3 drive nothing";
  EXPECT_EQ(float(At<AnimControlItem>(Playback().items.data + sizeof(AnimControlItem)).value), 0.75f);

  Control(2, 0.5f);  // past the items: nothing
  EXPECT_EQ(float(At<AnimControlItem>(Playback().items.data).value), 0.25f);
}

TEST_F(PlaybackAccessorsTest, RunningClipsAreCountedInNodeOrder) {
  EXPECT_EQ(Playing(), 0) << "playing but without clips";
  EXPECT_EQ(PlayingNth(0), kNoClipNode);
  // Five leaves get a clip. Leaf 18 is at its end, 24 is stopped and 9 has a phase that is not a
  // number, which leaves 3 and 17 as the running ones.
  for (const uint32_t j : {3u, 9u, 17u, 18u, 24u}) ClipState(j).clip_id = uint16_t(100 + j);
  ClipState(18).phase = kAnimK1;  // at its end: not running
  ClipState(24).flags = 0;        // stopped
  ClipState(4).phase = 0.5f;      // running, but without a clip
  ClipState(9).phase = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(Playing(), 2);
  EXPECT_EQ(PlayingNth(0), Leaf(3));
  EXPECT_EQ(PlayingNth(1), Leaf(17));
  // The index counts from 0, so asking for the index equal to the count already gives kNoClipNode.
  EXPECT_EQ(PlayingNth(2), kNoClipNode);
  Clear();
  EXPECT_EQ(Playing(), 0) << "no entry";
}

TEST_F(PlaybackAccessorsTest, TheRunningTestWantsThePlayingBitAndAPhaseBelowTheEnd) {
  struct Case {
    uint8_t flags;
    float phase;
    uint8_t running;
  };
  // The phase range includes 0 and excludes 1: 0.999 still runs, while 1.0, a negative phase and
  // not-a-number do not.
  const Case cases[] = {
      {kNodePlaying, 0.0f, 1}, {kNodePlaying, 0.999f, 1}, {kNodePlaying, 1.0f, 0},
      {kNodePlaying, -0.01f, 0}, {kNodeContinues, 0.5f, 0}, {kNodePlaying, std::nanf(""), 0},
  };
  // This test takes the address of a state and not a node index, so a loose block outside any
  // entry will do.
  const uint32_t state = Zeroed(sizeof(AnimNodeState));
  for (const Case& c : cases) {
    At<AnimNodeState>(state).flags = c.flags;
    At<AnimNodeState>(state).phase = c.phase;
    EXPECT_EQ(GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimNodeIsRunning), state), c.running) << c.phase;
  }
}

TEST_F(PlaybackAccessorsTest, ClipRecordsAreLookedUpInTheBankOrTheBankSet) {
  AnimRecord& r = At<AnimRecord>(record_);
  EXPECT_EQ(Find(5).clip, 0u);
  EXPECT_EQ(Find(5).first, kNoClipId) << "neither bank nor bank set";

  // The bank covers ids 100 to 102, and id 102 takes slot 102 - 100 = 2. The references are mere
  // markers that the lookup hands back.
  r.bank = Bank(100, {0xA0, 0xA1, 0xA2});
  EXPECT_EQ(Find(102).clip, 0xA2u);
  EXPECT_EQ(Find(102).first, 100);
  EXPECT_EQ(Find(103).clip, 0u);
  EXPECT_EQ(Find(103).first, 100) << "a single bank's first id is written also when it has no such clip";
  // An id below the first must be rejected too; 99 - 100 must not turn into a slot number.
  EXPECT_EQ(Find(99).clip, 0u);
  EXPECT_EQ(Find(99).first, 100);
  r.bank = Bank(100, {0xA0, 0, 0xA2});
  EXPECT_EQ(Find(101).clip, 0u) << "a bank's null reference is returned as it stands";

  r.bank = 0;
  const uint32_t set = Zeroed(sizeof(objects::AnimSet));
  At<objects::AnimSet>(set).sequence_count = 3;
  // The first bank covers ids 10 and 11, the second slot is empty, and the third covers 11 and 12.
  // Id 11 is thus in two banks, and the search has to pass over the empty slot to reach the second
  // of them.
  At<objects::AnimSet>(set).sequences[0] = Bank(10, {0xB0, 0});
  At<objects::AnimSet>(set).sequences[1] = 0;
  At<objects::AnimSet>(set).sequences[2] = Bank(11, {0xC0, 0xC1});
  r.bank_set = set;
  EXPECT_EQ(Find(11).clip, 0xC0u) << "the first bank's null reference lets the search go on";
  EXPECT_EQ(Find(11).first, 11);
  EXPECT_EQ(Find(10).clip, 0xB0u);
  EXPECT_EQ(Find(10).first, 10);
  // Id 13 lies past both banks. Unlike a single bank, a set that finds nothing reports kNoClipId
  // and not some bank's first id.
  EXPECT_EQ(Find(13).clip, 0u);
  EXPECT_EQ(Find(13).first, kNoClipId);
  At<objects::AnimSet>(set).sequence_count = 200;  // more banks than a set holds: the 16 slots only
  EXPECT_EQ(Find(13).clip, 0u);
}

}  // namespace
}  // namespace tarn::characters
