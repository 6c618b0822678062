// A character's playback record through the registrations: selection on the standard tree (a
// fresh record, a repeated selection), binding and rebinding with the entries' reference counts,
// clearing, the leaf playbacks, pose snapshot and control items that go with the states, an entry
// that cannot be built, the node state contents by kind and the growth of the state lists.
#include "game/characters/playback/playback_record.h"

#include <gtest/gtest.h>

#include "game/characters/clip_playback_state.h"
#include "game/physics/entry_handle_table.h"
#include "tests/game/characters/playback_fixture.h"

namespace tarn::characters {
namespace {

using test::GuestInvoke;

// Checks how a character's playback record gains, keeps and loses its hold on an entry, mostly by
// selecting or binding and then comparing the entry's reference count, the record's lists and the
// heap. The count starts at 1 for the standard tree, so the expected numbers are that one plus the
// references records have taken. Attached blocks such as leaf playbacks, a pose snapshot and
// control items are put into the record by hand, since selecting creates none of them. The last
// two tests leave the record aside and run the state initialiser and the list appends on loose
// blocks.
class PlaybackRecordTest : public test::PlaybackTest {
 protected:
  // A pose snapshot with two of its five arrays allocated.
  uint32_t Snapshot() {
    // The other three arrays stay null, so freeing a snapshot has to cope with gaps as well as
    // with allocated arrays.
    const uint32_t s = Zeroed(sizeof(AnimPoseSnapshot));
    At<AnimPoseSnapshot>(s).arrays[0] = Zeroed(44);
    At<AnimPoseSnapshot>(s).arrays[3] = Zeroed(88);
    return s;
  }
};

TEST_F(PlaybackRecordTest, SelectingAFreshRecordBuildsTheStandardTreesStates) {
  const uint16_t slot = Tree().entry_slot;
  ASSERT_EQ(slot, 0);
  ASSERT_EQ(Refs(slot), 1);
  // A nonzero value is planted so that the zero expected below can only come from the selection.
  Tree().selection_cleared = 0x1234;
  Select();

  EXPECT_EQ(Tree().selection_cleared, 0u);
  EXPECT_EQ(Tree().selected_record, record_);
  // The literal pins the offset of the playback record inside AnimRecord, which the fixture itself
  // takes from offsetof.
  EXPECT_EQ(Tree().selected_playback, record_ + 124);
  EXPECT_EQ(Playback().entry_slot, slot);
  EXPECT_EQ(Refs(slot), 2);
  // One root, 5 groups and 25 leaves make 31 states, and each node but the root has one link,
  // hence 30. The capacity is exactly 31 as well, while growing by single appends would have ended
  // at 32.
  ASSERT_EQ(Playback().node_states.count, 31);
  EXPECT_EQ(Playback().node_states.capacity, 31);
  ASSERT_EQ(Playback().link_params.count, 30);
  ASSERT_EQ(Playback().leaf_states.count, 25);

  const AnimCrossFadeState& root = At<AnimCrossFadeState>(Playback().node_states.data);
  EXPECT_EQ(root.kind, uint32_t(kAnimCrossFadeNode));
  EXPECT_EQ(root.selected_child, kNoSelectedChild);
  EXPECT_EQ(float(root.fade_time_left), kAnimK0);
  for (uint32_t g = 0; g < 5; ++g) {
    EXPECT_EQ(State(GroupPosition(g)).kind, uint32_t(kAnimLayeredBlendNode)) << g;
    EXPECT_EQ(State(GroupPosition(g)).flags, kNodePlaying) << g;
  }
  for (uint32_t j = 0; j < 25; ++j) {
    const AnimNodeState& s = ClipState(j);
    EXPECT_EQ(s.kind, uint32_t(kAnimClipNode)) << j;
    EXPECT_EQ(s.flags, kNodePlaying) << j;
    EXPECT_EQ(float(s.phase), kAnimK0) << j;
    EXPECT_EQ(s.clip_id, kNoClipId) << j;
    EXPECT_EQ(s.next_clip_id, kNoClipId) << j;
    EXPECT_EQ(float(s.length_scale), kAnimK1) << j;
    const AnimLeafState& l = Leaf(j);
    EXPECT_EQ(l.state, 1) << j;
    EXPECT_EQ(l.clip_id, 0xFFFF) << j;
    EXPECT_EQ(float(l.float16), kAnimK2) << j;
    EXPECT_EQ(l.cursor.chain_entry, kNoChainEntry) << j;
    EXPECT_EQ(l.cursor.leaf_playback, 0u) << j;
    EXPECT_EQ(l.weight_mask, 0u) << j;
  }
  for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(LinkParam(i), kAnimK0) << i;
}

TEST_F(PlaybackRecordTest, ARepeatedSelectionKeepsTheRunningStates) {
  Select();
  ClipState(3).phase = 0.5f;
  Leaf(3).cursor.chain_entry = 2;
  const uint32_t nodes = Playback().node_states.data;
  const uint32_t other = Zeroed(sizeof(AnimRecord));
  // A zeroed record would claim slot 0, which is the standard tree's own slot, and would look
  // bound already. The slot has to be marked empty before the first selection.
  At<AnimRecord>(other).playback.entry_slot = kNoEntrySlot;
  GuestInvoke(TARN_GUEST_ADDRESS(ManagerF4Select), 0u, other);  // the tree now names another record
  // Three holders now: the standard tree's initial reference, record_ and the other record.
  EXPECT_EQ(Refs(0), 3);

  Select();
  EXPECT_EQ(Tree().selected_record, record_);
  EXPECT_EQ(Refs(0), 3) << "no new reference";
  // The same address together with the kept phase and chain entry shows that the lists were
  // neither rebuilt nor initialised again.
  EXPECT_EQ(Playback().node_states.data, nodes);
  EXPECT_EQ(float(ClipState(3).phase), 0.5f);
  EXPECT_EQ(Leaf(3).cursor.chain_entry, 2);
}

TEST_F(PlaybackRecordTest, RebindingDropsOneReferenceTakesOneAndReinitialisesEverything) {
  Select();
  ClipState(0).clip_id = 7;
  At<be<float>>(Playback().link_params.data) = 0.75f;
  // Two leaf playbacks in use: one with a handle while no handle table exists, one without.
  *physics::g_entry_handle_table = 0;
  // The middle cursor slot is empty, so releasing the playback must go through all its slots and
  // not stop at the first null.
  Leaf(0).cursor.leaf_playback = LeafPlayback(42, {true, false, true});
  Leaf(4).cursor.leaf_playback = LeafPlayback(physics::kNoEntryHandle, {true});
  Playback().pose_snapshot = Snapshot();
  // The reading is taken once everything is attached. UsedBytes allocates its own summary block at
  // both readings, so that block cancels out.
  const uint32_t used_bound = UsedBytes();

  Bind(Tree().root, kAnimAnyTag);
  EXPECT_EQ(Playback().entry_slot, 0);
  // Rebinding to the same entry drops one reference and takes one, so 2 stays 2; a result of 1 or
  // 3 would mean that one half was left out.
  EXPECT_EQ(Refs(0), 2);
  EXPECT_EQ(ClipState(0).clip_id, kNoClipId);
  EXPECT_EQ(LinkParam(0), kAnimK0);
  EXPECT_EQ(Leaf(0).cursor.leaf_playback, 0u);
  EXPECT_EQ(Leaf(4).cursor.leaf_playback, 0u);
  EXPECT_EQ(Playback().pose_snapshot, 0u);
  EXPECT_LT(UsedBytes(), used_bound) << "leaf playbacks, cursor blocks and the snapshot are freed";
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(PlaybackRecordTest, BindingToAnotherEntryMovesTheReference) {
  const uint16_t root = GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimNodeCreate), 1, 0);
  const uint16_t clip = GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimNodeCreate), 0, 0);
  const uint16_t motion = GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimNodeCreate), 5, 0);
  const uint16_t odd = GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimNodeCreate), 7, 2);
  // The links carry 5 as their last argument, the same value Bind passes as its filter below, and
  // all three children end up in the entry.
  for (const uint16_t child : {clip, motion, odd}) {
    ASSERT_NE(GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimLinkCreate), child, root, 0u, 5u), kAnimNone);
  }
  Select();
  Bind(root, 5);
  const uint16_t slot = Playback().entry_slot;
  ASSERT_NE(slot, kNoEntrySlot);
  EXPECT_NE(slot, 0);
  EXPECT_EQ(Refs(0), 1) << "the standard tree's reference was dropped";
  EXPECT_EQ(Refs(slot), 1);
  // The root and its three children give 4 states and 3 links. The children follow in the order in
  // which they were linked: clip at 1, motion at 2, the kind 7 node at 3.
  ASSERT_EQ(Playback().node_states.count, 4);
  EXPECT_EQ(Playback().link_params.count, 3);
  EXPECT_EQ(Playback().leaf_states.count, 1) << "one clip node; the motion node is no leaf";
  EXPECT_EQ(State(0).kind, uint32_t(kAnimBlendNode));
  EXPECT_EQ(State(3).kind, 7u);
  EXPECT_EQ(State(2).kind, uint32_t(kAnimMotionNode));
}

TEST_F(PlaybackRecordTest, ARootOfNoneReleasesTheSlotAndFreesEverything) {
  // Measured before the selection, so the comparison at the end also covers the state lists that
  // Select allocates.
  const uint32_t used = UsedBytes();
  Select();
  *physics::g_entry_handle_table = 0;
  Leaf(2).cursor.leaf_playback = LeafPlayback(physics::kNoEntryHandle, {true, true});
  Playback().pose_snapshot = Snapshot();
  // The middle item has no targets, yet Items still gives it a 4-byte block. Freeing must go by
  // the reference and not by the count, or the heap comparison below fails.
  Items({{{3, 0x05}, {4, 0x06}}, {}, {{9, 0x09}}});

  Bind(kAnimNone, kAnimAnyTag);
  EXPECT_EQ(Playback().entry_slot, kNoEntrySlot);
  EXPECT_EQ(Refs(0), 1);
  // Unlike a bind that fails, a root of kAnimNone empties the control items too.
  for (const AnimCompactList* l : {&Playback().node_states, &Playback().link_params, &Playback().leaf_states,
                                   &Playback().items}) {
    EXPECT_EQ(l->data, 0u);
    EXPECT_EQ(l->capacity, 0);
    EXPECT_EQ(l->count, 0);
  }
  EXPECT_EQ(Playback().pose_snapshot, 0u);
  EXPECT_EQ(UsedBytes(), used) << "every block the record held is freed";
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(PlaybackRecordTest, ClearingABoundRecordKeepsTheEntrysReference) {
  Select();
  Items({{{3, 0x05}}});
  Clear();
  EXPECT_EQ(Playback().entry_slot, kNoEntrySlot);
  // Clearing forgets the slot without giving the reference back, whereas binding to kAnimNone
  // lowers the count. Code that relies on the count has to tell the two apart.
  EXPECT_EQ(Refs(0), 2);
  EXPECT_EQ(Playback().node_states.count, 0);
  EXPECT_EQ(Playback().items.data, 0u);
  Select();  // a cleared record is bound again, with one more reference
  EXPECT_EQ(Refs(0), 3);
}

TEST_F(PlaybackRecordTest, AnEntryThatCannotBeBuiltLeavesTheRecordUnbound) {
  // A blend node over 255 clip nodes: 256 nodes, past what an entry holds.
  const uint16_t root = GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimNodeCreate), 1, 0);
  // Creating the nodes and links succeeds up to the last one; the limit shows only when Bind tries
  // to build an entry from them.
  for (uint32_t i = 0; i < 255; ++i) {
    const uint16_t clip = GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimNodeCreate), 0, 0);
    ASSERT_NE(GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimLinkCreate), clip, root, 0u, 0xFFFFu), kAnimNone) << i;
  }
  Select();
  Items({{{3, 0x05}}});
  const uint32_t items = Playback().items.data;
  Bind(root, kAnimAnyTag);
  EXPECT_EQ(Playback().entry_slot, kNoEntrySlot);
  // The record does not fall back to its former entry: that reference is gone and the state lists
  // are empty although the new entry failed.
  EXPECT_EQ(Refs(0), 1) << "the old entry's reference went";
  EXPECT_EQ(Playback().node_states.data, 0u);
  EXPECT_EQ(Playback().leaf_states.data, 0u);
  EXPECT_EQ(Playback().items.data, items) << "a bind leaves the control items";
}

TEST_F(PlaybackRecordTest, NodeStatesFollowTheNodesKind) {
  struct Case {
    int32_t kind;
    uint32_t state_kind;
    uint8_t flags;
    uint16_t clip_word;
    float scale;
  };
  constexpr uint32_t kUntouched = 0x5A5A5A5A;
  // A column that still holds 0x5A5A or -1 means the initialiser left that field alone. For kind 4
  // the clip word's high byte is the selected child and its low byte keeps the filler 0x5A.
  const Case cases[] = {
      {0, 0, kNodePlaying, kNoClipId, kAnimK1},        // clip id set; scale K1
      {1, 1, kNodePlaying, 0x5A5A, -1.0f},             // kind-specific words untouched
      {3, 3, kNodePlaying, 0x5A5A, -1.0f},
      {4, 4, kNodePlaying, uint16_t(kNoSelectedChild << 8 | 0x5A), kAnimK0},  // selected child, fade time
      {5, 5, kNodePlaying, 0x5A5A, -1.0f},
      {9, 9, 0x5A, 0x5A5A, -1.0f},                     // the kind word only
  };
  for (const Case& c : cases) {
    const uint16_t node = GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimNodeCreate), c.kind, 0);
    const uint32_t state = Zeroed(sizeof(AnimNodeState));
    // The whole state is filled with a pattern first, so a field the initialiser skips can be told
    // from one it sets to zero.
    for (uint32_t w = 0; w < sizeof(AnimNodeState) / 4; ++w) At<be<uint32_t>>(state + 4 * w) = kUntouched;
    At<be<float>>(state + offsetof(AnimNodeState, length_scale)) = -1.0f;
    GuestInvoke(TARN_GUEST_ADDRESS(AnimNodeStateInit), state, AnimNodeAt(node));
    const AnimNodeState& s = At<AnimNodeState>(state);
    EXPECT_EQ(s.kind, c.state_kind) << c.kind;
    EXPECT_EQ(s.flags, c.flags) << c.kind;
    EXPECT_EQ(s.clip_id, c.clip_word) << c.kind;
    EXPECT_EQ(float(s.length_scale), c.scale) << c.kind;
    // The duration is compared as a raw word because it must still hold the filler for each kind
    // in the table.
    EXPECT_EQ(At<be<uint32_t>>(state + offsetof(AnimNodeState, duration)), kUntouched) << c.kind;
  }
  const uint32_t state = Zeroed(sizeof(AnimNodeState));
  GuestInvoke(TARN_GUEST_ADDRESS(AnimNodeStateInit), state, 0u);
  EXPECT_EQ(At<AnimNodeState>(state).kind, uint32_t(kAnimInvalidNode)) << "a node that does not resolve";
  EXPECT_EQ(At<AnimNodeState>(state).flags, 0);
}

TEST_F(PlaybackRecordTest, StateListsGrowByTheListRuleAndStopAt255) {
  const uint32_t list = Zeroed(sizeof(AnimCompactList));
  std::vector<uint8_t> capacities;
  uint32_t last = 0;
  for (uint32_t i = 0; i < 255; ++i) {
    last = GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimLinkParamAppend), list);
    ASSERT_NE(last, 0u) << i;
    At<be<float>>(last) = float(i);
    const uint8_t capacity = At<AnimCompactList>(list).capacity;
    // Notes a capacity only when it differs from the one before, which turns 255 appends into the
    // short list of growth steps.
    if (capacities.empty() || capacities.back() != capacity) capacities.push_back(capacity);
  }
  // The capacity doubles up to 128. The next step would be 256, which does not fit the byte that
  // holds it, so it becomes 255.
  EXPECT_EQ(capacities, (std::vector<uint8_t>{1, 2, 4, 8, 16, 32, 64, 128, 255}));
  EXPECT_EQ(last, At<AnimCompactList>(list).data + 4 * 254);
  // A full list answers with a null address and stays as it was, so callers must check the result
  // before writing to it.
  EXPECT_EQ(GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimLinkParamAppend), list), 0u) << "a 256th element";
  EXPECT_EQ(At<AnimCompactList>(list).count, 255);
  // The list grew eight times after its first allocation, and the elements written before each
  // step must still be there afterwards.
  for (uint32_t i = 0; i < 255; ++i) ASSERT_EQ(float(At<be<float>>(At<AnimCompactList>(list).data + 4 * i)), float(i));

  const uint32_t leaves = Zeroed(sizeof(AnimCompactList));
  const uint32_t first = GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimLeafStateAppend), leaves);
  const uint32_t second = GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimLeafStateAppend), leaves);
  EXPECT_EQ(second - first, sizeof(AnimLeafState));
  const uint32_t nodes = Zeroed(sizeof(AnimCompactList));
  GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimNodeStateAppend), nodes);
  EXPECT_EQ(GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimNodeStateAppend), nodes) - At<AnimCompactList>(nodes).data,
            sizeof(AnimNodeState));
}

}  // namespace
}  // namespace tarn::characters
