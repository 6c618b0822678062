// Subtree walks over the standard tree through their guest registrations: a synchronized start of
// one group (and the nodes it refuses), the running test from a node and from the root, the clip
// search, subtrees cut off by an invalid link; and the chain entry of a phase on clips built as
// the loader leaves them, with a chain that ends early and one that cycles without frames.
#include "game/characters/playback/subtree_walks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "bridge/module.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_segment.h"
#include "game/characters/playback/clip_records.h"
#include "game/characters/playback/playback_accessors.h"
#include "game/characters/playback/playback_record.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::characters {
namespace {

using orvix::be;

// None of the tests passes this phase to a start or to Play, so a state that still holds it was
// not written. It is exact in binary, which lets the checks compare with EXPECT_EQ.
constexpr float kUntouched = 0.75f;

// The tests put node states directly into one guest playback record with Play, then call the walks
// through their guest addresses and read the answer back from the same record. States are indexed
// by position in the entry's node list, while the tree and SyncStart speak of node ids; PositionOf
// leads from one to the other.
class SubtreeWalksTest : public test::GameObjectTest {
 protected:
  // The order matters: the functions are registered before a guest call can find them, and the
  // standard tree must exist before BindStandardTree reads its entry slot. A failed ASSERT in here
  // also keeps the test body from running.
  void SetUp() override {
    GameObjectTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
    AnimPlaybackStartup();
    ASSERT_NE(uint32_t(*g_anim_standard_tree), 0u);
    BindStandardTree();
  }
  void TearDown() override {
    AnimPlaybackShutdown();
    GameObjectTest::TearDown();
  }

  const AnimStandardTree& Tree() { return At<AnimStandardTree>(*g_anim_standard_tree); }
  const AnimEntry& Entry() { return At<AnimEntry>(AnimEntryAtSlot(Tree().entry_slot)); }
  // The ids are 16 bits wide and lie two bytes apart, so position 3 is read at byte 6. The
  // position is not checked against the count.
  uint16_t NodeAt(uint8_t position) { return At<be<uint16_t>>(Entry().node_list.data + 2 * position); }

  // The playback record on the tree's entry, one node state per position: the node's kind, not
  // playing, at kUntouched, no clip.
  void BindStandardTree() {
    playback_ = NewZeroed(sizeof(AnimPlaybackRecord));
    AnimPlaybackRecord& p = At<AnimPlaybackRecord>(playback_);
    p.entry_slot = Tree().entry_slot;
    const uint8_t n = Entry().node_list.count;
    // One root, five groups and five leaves to each group make 1 + 5 + 25 = 31. The loops over
    // positions further down rely on this number.
    ASSERT_EQ(n, 31);
    p.node_states.data = NewZeroed(sizeof(AnimNodeState) * n);
    // The array must be in place before the loop, because State finds its element through
    // node_states.data.
    p.node_states.capacity = p.node_states.count = n;
    for (uint8_t i = 0; i < n; ++i) {
      // The flags are not set here: the zeroed block already leaves kNodePlaying clear.
      AnimNodeState& s = State(i);
      s.kind = AnimKindOf(At<AnimNode>(AnimNodeAt(NodeAt(i))).kind);
      s.phase = kUntouched;
      s.clip_id = kNoClipId;
    }
  }
  // The address is worked out anew on each call and the position is not checked, so callers must
  // pass one below the count of 31.
  AnimNodeState& State(uint8_t position) {
    return At<AnimNodeState>(At<AnimPlaybackRecord>(playback_).node_states.data + sizeof(AnimNodeState) * position);
  }
  uint8_t PositionOf(uint16_t node) { return FindIdIndex16(AnimEntryAtSlot(Tree().entry_slot), node); }
  // This bypasses AnimSyncNodeStart, which lets a test build states that a start would refuse,
  // such as a single playing leaf. Flags are added to, but phase and clip are overwritten: leaving
  // out the clip resets it to kNoClipId.
  void Play(uint16_t node, float phase, uint16_t clip = kNoClipId) {
    AnimNodeState& s = State(PositionOf(node));
    s.flags |= kNodePlaying;
    s.phase = phase;
    s.clip_id = clip;
  }

  void SyncStart(uint16_t node, float phase) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimSyncNodeStart), playback_, node, phase);
  }
  // Takes a position, unlike SyncStart, which takes a node id.
  uint8_t Running(uint8_t position) {
    return bridge::GuestInvoke<uint8_t>(TARN_GUEST_ADDRESS(AnimSubtreeIsRunning), playback_, position);
  }
  // The clip search as a native runs it: its own walk state, from the entry's root.
  uint8_t FindClip(uint16_t clip, bool with_entry = true) {
    bridge::GuestStackFrame frame;
    // The walk state has to lie in guest memory, since the guest function receives its address.
    // The call itself returns nothing; its answer is left in the payload and is read while the
    // frame still exists.
    const auto walk = frame.Local<AnimSubtreeWalk>();
    walk->entry = with_entry ? AnimEntryAtSlot(Tree().entry_slot) : 0u;
    walk->payload.search.clip_id = clip;
    walk->playback_record = playback_;
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimWalkFindClip), walk.address(), uint8_t(0));
    return walk->payload.search.found;
  }
  // The positions whose state is playing, with their phases.
  std::vector<uint8_t> PlayingPositions() {
    // Positions come out in ascending order, so a comparison with GroupPositions also needs the
    // group to stand before its leaves in the node list.
    std::vector<uint8_t> out;
    for (uint8_t i = 0; i < 31; ++i) {
      if ((State(i).flags & kNodePlaying) != 0) out.push_back(i);
    }
    return out;
  }
  std::vector<uint8_t> GroupPositions(uint32_t g) {
    // The leaves of all groups lie in one flat array, five to a group: group 2 owns leaves 10 to
    // 14.
    std::vector<uint8_t> out = {PositionOf(Tree().groups[g])};
    for (uint32_t j = 0; j < 5; ++j) out.push_back(PositionOf(Tree().leaves[5 * g + j]));
    return out;
  }

  uint32_t playback_ = 0;
};

TEST_F(SubtreeWalksTest, SyncStartPlaysAGroupAndEverythingBelowIt) {
  SyncStart(Tree().groups[0], 0.25f);
  const std::vector<uint8_t> group = GroupPositions(0);
  // Comparing the whole list shows both that the six nodes of the group play and that no other
  // node was started.
  EXPECT_EQ(PlayingPositions(), group);
  for (uint8_t i = 0; i < 31; ++i) {
    const bool in = std::find(group.begin(), group.end(), i) != group.end();
    EXPECT_EQ(float(State(i).phase), in ? 0.25f : kUntouched) << i;
  }

  // Group 2 has not been started before, so its states still hold kUntouched, and a phase written
  // by mistake would show.
  SyncStart(Tree().groups[2], kNoPhase);
  for (const uint8_t p : GroupPositions(2)) {
    EXPECT_NE(State(p).flags & kNodePlaying, 0) << int(p);
    EXPECT_EQ(float(State(p).phase), kUntouched) << "the no-phase value keeps phase " << int(p);
  }
}

TEST_F(SubtreeWalksTest, SyncStartClampsItsPhase) {
  // The same group is started again for each case, so a start must also overwrite the phase of
  // nodes that already play: 2.0 has to move the stored 0.0 to 1.0. Not-a-number ends at the upper
  // bound. The comparison treats -0.0 and 0.0 as equal, so the sign of a stored zero is not
  // tested.
  const struct {
    float phase;
    float stored;
  } cases[] = {{-0.5f, 0.0f}, {-0.0f, 0.0f}, {2.0f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f}, {1.0f, 1.0f}};
  for (const auto& c : cases) {
    SyncStart(Tree().groups[1], c.phase);
    for (const uint8_t p : GroupPositions(1)) EXPECT_EQ(float(State(p).phase), c.stored) << c.phase;
  }
}

TEST_F(SubtreeWalksTest, SyncStartRefusesNodesThatAreNotSynchronizedGroups) {
  // A leaf, the root, the none id and the number 1023 are refused in turn. Nothing may start, so
  // the record needs no reset between the rounds.
  for (const uint16_t node : {uint16_t(Tree().leaves[3]), uint16_t(Tree().root), kAnimNone, uint16_t(1023)}) {
    SyncStart(node, 0.25f);
    EXPECT_TRUE(PlayingPositions().empty()) << node;
  }
  // Group 0 is a node that the first test starts successfully, so the refusal here comes from the
  // missing entry alone. PlayingPositions still works, as it reads the states without going
  // through the record's slot.
  At<AnimPlaybackRecord>(playback_).entry_slot = kNoEntrySlot;
  SyncStart(Tree().groups[0], 0.25f);
  EXPECT_TRUE(PlayingPositions().empty()) << "a record without entry";
}

TEST_F(SubtreeWalksTest, RunningCountsClipsWithAClipAndGroupsButNeverTheCrossFade) {
  EXPECT_EQ(Running(0), 0);
  State(0).flags |= kNodePlaying;  // the root, kind 4
  EXPECT_EQ(Running(0), 0);

  // Leaf 7 is 5 * 1 + 2, the third leaf of group 1. That is why group 1 counts as running below,
  // while group 0 does not.
  Play(Tree().leaves[7], 0.5f);  // playing, but without a clip id
  EXPECT_EQ(Running(0), 0);
  Play(Tree().leaves[7], 0.5f, 12);
  EXPECT_EQ(Running(0), 1);
  EXPECT_EQ(Running(PositionOf(Tree().groups[1])), 1);
  EXPECT_EQ(Running(PositionOf(Tree().groups[0])), 0) << "another group's clip";
  EXPECT_EQ(Running(kAnimNoPosition), 0);

  // The playing flag and clip 12 are still set; a phase of 1.0 alone is enough for the node to
  // stop counting.
  Play(Tree().leaves[7], 1.0f, 12);  // past the phase end
  EXPECT_EQ(Running(0), 0);
  // Leaf 7 has run out by now, so the group is the only node left that can make the answer 1.
  Play(Tree().groups[4], 0.5f);
  EXPECT_EQ(Running(0), 1) << "a playing group counts without any clip";
}

TEST_F(SubtreeWalksTest, ClipSearchFindsOnlyARunningClipNodeOfThatClip) {
  EXPECT_EQ(FindClip(kNoClipId), 0) << "no clip id at all";
  Play(Tree().leaves[11], 0.3f, 40);
  EXPECT_EQ(FindClip(40), 1);
  EXPECT_EQ(FindClip(41), 0);
  EXPECT_EQ(FindClip(kNoClipId), 0);
  // Clip id and phase stay as they were, so only the cleared flag can make the search fail.
  State(PositionOf(Tree().leaves[11])).flags = 0;
  EXPECT_EQ(FindClip(40), 0) << "stopped";
  Play(Tree().groups[3], 0.3f, 40);  // a group holding the id is no clip node
  EXPECT_EQ(FindClip(40), 0);
  // With the leaf running again the search would succeed, which leaves the missing entry as the
  // only reason for the 0.
  Play(Tree().leaves[11], 0.3f, 40);
  EXPECT_EQ(FindClip(40, false), 0) << "a walk state without entry";
}

TEST_F(SubtreeWalksTest, AnInvalidLinkCutsOffItsSubtree) {
  Play(Tree().leaves[2], 0.5f, 8);
  ASSERT_EQ(Running(0), 1);
  // Leaf 2 belongs to group 0, and this is the link that leads from the root to that group. With
  // its child gone, walks from position 0 no longer reach the leaf, though its state still says
  // that it plays clip 8.
  const uint32_t link = AnimLinkAt(Tree().group_links[0]);
  At<AnimLink>(link).child = kAnimNone;
  EXPECT_EQ(Running(0), 0);
  EXPECT_EQ(FindClip(8), 0);
  EXPECT_EQ(Running(PositionOf(Tree().groups[0])), 1) << "the group itself is still reached from its own position";
}

// Clips as the loader leaves them: the chain header, its entries, one segment per span.
class ChainEntryTest : public test::GameObjectTest {
 protected:
  // The chains are built by hand, so these tests do not need the standard tree.
  void SetUp() override {
    GameObjectTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
  }
  struct Link {
    uint8_t repeat;
    uint8_t next;
    uint16_t frames;  // 0xFFFF: no segment
  };
  // The length is given separately and not summed from the entries, so that a chain can end before
  // its length is used up.
  uint32_t Chain(uint16_t length, std::initializer_list<Link> links) {
    const uint32_t chain = NewZeroed(sizeof(AnimChain) + sizeof(AnimChainEntry) * uint32_t(links.size()));
    At<AnimChain>(chain).length = length;
    At<AnimChain>(chain).entry_count = uint8_t(links.size());
    uint32_t i = 0;
    for (const Link& l : links) {
      AnimChainEntry& e = At<AnimChainEntry>(AnimChainEntryAt(chain, i++));
      e.repeat = l.repeat;
      e.next_step = l.next;
      // Without a segment the resource stays 0 from the zeroed block. That differs from a segment
      // with 0 frames, and the cycle test uses both.
      if (l.frames != 0xFFFF) {
        e.resource = NewZeroed(AnimSegmentSize(0));
        At<AnimSegment>(e.resource).frame_count = l.frames;
      }
    }
    return chain;
  }
  // The underscore matters: a member called At would hide the inherited At<T> that this class
  // uses.
  uint8_t At_(uint32_t chain, float phase) {
    return bridge::GuestInvoke<uint8_t>(TARN_GUEST_ADDRESS(AnimChainEntryAtTime), chain, phase);
  }
};

TEST_F(ChainEntryTest, APhaseFallsInTheEntryWhoseSpanHoldsItsFrame) {
  // The frame is the phase times length - 1, so 0.3 in a chain of 51 gives 15. An entry spans
  // repeat * frames: entry 0 covers 2 * 10 = 20 frames, its end included, and entry 1 carries on
  // to 51. In the chain of 61, phase 1.0 gives frame 60, which lies past 51 and so falls to entry
  // 2, whose repeat of 0 has no end.
  const uint32_t two = Chain(51, {{2, 1, 10}, {1, 0xFF, 31}});
  const uint32_t three = Chain(61, {{2, 1, 10}, {1, 2, 31}, {0, 0xFF, 5}});
  const struct {
    const char* name;
    uint32_t chain;
    float phase;
    uint8_t entry;
  } cases[] = {
      {"frame 15", two, 0.3f, 0},   {"frame 20, the end of entry 0", two, 0.4f, 0},
      {"frame 25", two, 0.5f, 1},   {"frame 50", two, 1.0f, 1},
      {"below 0", two, -1.0f, 0},   {"past the end", two, 3.0f, 1},
      {"not a number", two, std::numeric_limits<float>::quiet_NaN(), 1},
      {"frame 60 reaches the endless entry", three, 1.0f, 2},
      {"frame 30", three, 0.5f, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(At_(c.chain, c.phase), c.entry) << c.name;
}

TEST_F(ChainEntryTest, ChainsThatEndOrNeverUseUpTheFrameGiveNone) {
  // This block holds just the header, so there is no entry to return for any phase.
  const uint32_t empty = Chain(40, {});
  for (const float phase : {-1.0f, 0.0f, 0.5f, 1.0f}) EXPECT_EQ(At_(empty, phase), kNoChainEntry) << phase;

  const uint32_t short_chain = Chain(100, {{1, 0xFF, 10}});
  EXPECT_EQ(At_(short_chain, 0.5f), kNoChainEntry) << "the chain ends before frame 49";
  // The chain has one entry, so index 7 leads nowhere and the 10 frames of entry 0 do not reach
  // frame 49.
  const uint32_t past = Chain(100, {{1, 7, 10}});
  EXPECT_EQ(At_(past, 0.5f), kNoChainEntry) << "a next index past the entries ends the chain";

  // Entry 0 has a segment of 0 frames and entry 1 repeats a missing one three times, so going
  // round uses up nothing. The walk has to notice this, or it would never return.
  const uint32_t idle_cycle = Chain(100, {{1, 1, 0}, {3, 0, 0xFFFF}});
  EXPECT_EQ(At_(idle_cycle, 0.5f), kNoChainEntry) << "a cycle of empty spans";
  // Each round uses up 4 frames, all in entry 1: twelve rounds make 48 and the thirteenth passes
  // the wanted frame.
  const uint32_t looping = Chain(100, {{1, 1, 0}, {1, 0, 4}});
  EXPECT_EQ(At_(looping, 0.5f), 1) << "a cycle that uses up the frame ends in it";
}

}  // namespace
}  // namespace tarn::characters
