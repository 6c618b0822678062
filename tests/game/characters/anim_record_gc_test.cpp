// The collector and the animation records: every reference that an animation record (with its
// node links and playback record), the manager (with its pools and entries) and the orientation
// set hold is found at its block's new place after a compaction; shared blocks are processed once
// however many owners reach them, and small values are left as they are.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "game/characters/clip_playback_state.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_manager_gc.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/anim_record_gc.h"
#include "game/characters/playback/node_links.h"
#include "game/characters/playback/node_orient.h"
#include "game/characters/playback/playback_record.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::characters {
namespace {

using orvix::be;

// Every tracked block has this size, as has the gap: a reference relocated twice lands on the
// block that came after its own.
constexpr uint32_t kBlockSize = 128;
constexpr uint32_t kSmallValue = 0x1234;  // below the collector's pointer limit

class AnimRecordGcTest : public test::CollectorTest {
 protected:
  // A zeroed block whose new place the root array follows.
  uint32_t Tracked(uint32_t size = kBlockSize) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    tracked_.push_back({block, AddRoot(block, test::FieldKind::kWord)});
    return block;
  }
  // Where the block that was at old now is.
  uint32_t Now(uint32_t old) const {
    for (const auto& t : tracked_) {
      if (t.old == old) return Root(t.root);
    }
    ADD_FAILURE() << "untracked block " << old;
    return 0;
  }
  // Frees the gap and compacts, with walk as the root walk besides the root array.
  void Collect(uint32_t gap, std::function<void()> walk) {
    {
      core::HeapLockScope lock;
      core::HeapFree(gap);
    }
    SetRoots([this, walk = std::move(walk)] {
      walk();
      MarkRootArray();
    });
    core::GcCollect();
    EXPECT_TRUE(test::CheckHeapInvariants());
  }
  // The record in slot (a block that stays), walked times in one collection.
  void CollectRecord(uint32_t gap, uint32_t slot, int walks) {
    Collect(gap, [=, this] {
      for (int i = 0; i < walks; ++i) AnimRecordGcRelocate(core::GcRelocateField(At<be<uint32_t>>(slot)));
    });
  }

  struct TrackedBlock {
    uint32_t old;
    size_t root;
  };
  std::vector<TrackedBlock> tracked_;
};

// The record as a character leaves it after some ticks: node links with two targets, two control
// items, three leaf states of which two share a leaf playback (whose two cursor slots share one
// cursor block) and one has none, and a pose snapshot with two arrays.
TEST_F(AnimRecordGcTest, ACompactionMovesEveryReferenceOfTheRecordOnce) {
  const uint32_t slot = core::NewLockedZeroed(4);
  const uint32_t gap = core::NewLockedZeroed(kBlockSize);
  const uint32_t record = Tracked(sizeof(AnimRecord));
  At<be<uint32_t>>(slot) = record;
  AnimRecord& r = At<AnimRecord>(record);
  r.bank = kSmallValue;
  const uint32_t links = Tracked(sizeof(AnimNodeLinks));
  const uint32_t target0 = Tracked(), target2 = Tracked();
  At<AnimNodeLinks>(links).targets[0] = target0;
  At<AnimNodeLinks>(links).targets[2] = target2;
  r.override_targets = links;
  r.override_flags = links + uint32_t(offsetof(AnimNodeLinks, table));
  r.override_modes = links + uint32_t(offsetof(AnimNodeLinks, modes));

  AnimPlaybackRecord& p = r.playback;
  const uint32_t items = Tracked(2 * sizeof(AnimControlItem));
  p.items = {items, 2, 2, {}};
  const uint32_t item_targets[2] = {Tracked(), Tracked()};
  for (uint32_t i = 0; i < 2; ++i) At<AnimControlItem>(items + uint32_t(sizeof(AnimControlItem)) * i).targets.data = item_targets[i];
  const uint32_t node_states = Tracked(), link_params = Tracked();
  p.node_states.data = node_states;
  p.link_params.data = link_params;
  const uint32_t leaves = Tracked(3 * sizeof(AnimLeafState));
  p.leaf_states = {leaves, 3, 3, {}};
  const uint32_t leaf_playback = Tracked(AnimLeafPlaybackSize(2));
  const uint32_t cursor = Tracked(AnimTrackCursorSize(4));
  const uint32_t channel_bytes = Tracked();
  At<AnimLeafPlayback>(leaf_playback).capacity = 2;
  for (uint32_t i = 0; i < 2; ++i) {
    At<be<uint32_t>>(leaf_playback + uint32_t(offsetof(AnimLeafPlayback, cursors)) + 4 * i) = cursor;
  }
  At<AnimTrackCursor>(cursor).channel_bytes = channel_bytes;
  uint32_t masks[3];
  for (uint32_t i = 0; i < 3; ++i) {
    AnimLeafState& s = At<AnimLeafState>(leaves + uint32_t(sizeof(AnimLeafState)) * i);
    s.cursor.leaf_playback = i < 2 ? leaf_playback : 0u;
    masks[i] = Tracked();
    s.weight_mask = masks[i];
  }
  const uint32_t snapshot = Tracked(sizeof(AnimPoseSnapshot));
  p.pose_snapshot = snapshot;
  const uint32_t arrays[2] = {Tracked(), Tracked()};
  At<AnimPoseSnapshot>(snapshot).arrays[0] = arrays[0];
  At<AnimPoseSnapshot>(snapshot).arrays[3] = arrays[1];
  At<AnimPoseSnapshot>(snapshot).arrays[4] = kSmallValue;

  // Two owners reach the record in one collection: the second finds it marked.
  CollectRecord(gap, slot, 2);

  const uint32_t moved = At<be<uint32_t>>(slot);
  ASSERT_EQ(moved, Now(record));
  ASSERT_LT(moved, record);
  const AnimRecord& m = At<AnimRecord>(moved);
  EXPECT_EQ(m.bank, kSmallValue) << "a small value is no reference";
  EXPECT_EQ(m.bank_set, 0u);
  const uint32_t new_links = Now(links);
  EXPECT_EQ(m.override_targets, new_links);
  EXPECT_EQ(m.override_flags, new_links + offsetof(AnimNodeLinks, table)) << "inside the links block";
  EXPECT_EQ(m.override_modes, new_links + offsetof(AnimNodeLinks, modes));
  EXPECT_EQ(At<AnimNodeLinks>(new_links).targets[0], Now(target0));
  EXPECT_EQ(At<AnimNodeLinks>(new_links).targets[1], 0u);
  EXPECT_EQ(At<AnimNodeLinks>(new_links).targets[2], Now(target2));

  const AnimPlaybackRecord& q = m.playback;
  ASSERT_EQ(q.items.data, Now(items));
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(At<AnimControlItem>(q.items.data + uint32_t(sizeof(AnimControlItem)) * i).targets.data,
              Now(item_targets[i]))
        << "item " << i;
  }
  EXPECT_EQ(q.node_states.data, Now(node_states));
  EXPECT_EQ(q.link_params.data, Now(link_params));
  ASSERT_EQ(q.leaf_states.data, Now(leaves));
  const uint32_t new_playback = Now(leaf_playback);
  for (uint32_t i = 0; i < 3; ++i) {
    const AnimLeafState& s = At<AnimLeafState>(q.leaf_states.data + uint32_t(sizeof(AnimLeafState)) * i);
    EXPECT_EQ(s.cursor.leaf_playback, i < 2 ? new_playback : 0u) << "leaf " << i;
    EXPECT_EQ(s.weight_mask, Now(masks[i])) << "leaf " << i << ": the mask moves with or without a playback";
  }
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(At<be<uint32_t>>(new_playback + uint32_t(offsetof(AnimLeafPlayback, cursors)) + 4 * i), Now(cursor));
  }
  EXPECT_EQ(At<AnimTrackCursor>(Now(cursor)).channel_bytes, Now(channel_bytes)) << "a shared cursor moves its bytes once";
  ASSERT_EQ(q.pose_snapshot, Now(snapshot));
  const AnimPoseSnapshot& ps = At<AnimPoseSnapshot>(q.pose_snapshot);
  EXPECT_EQ(ps.arrays[0], Now(arrays[0]));
  EXPECT_EQ(ps.arrays[3], Now(arrays[1]));
  EXPECT_EQ(ps.arrays[4], kSmallValue);
}

// Without a node link table the targets reference is not read as a links block.
TEST_F(AnimRecordGcTest, TargetsAreFollowedOnlyWithANodeLinkTable) {
  const uint32_t slot = core::NewLockedZeroed(4);
  const uint32_t gap = core::NewLockedZeroed(kBlockSize);
  const uint32_t record = Tracked(sizeof(AnimRecord));
  At<be<uint32_t>>(slot) = record;
  const uint32_t block = Tracked();
  const uint32_t other = Tracked();
  At<be<uint32_t>>(block) = other;  // would be taken for target 0
  At<AnimRecord>(record).override_targets = block;
  CollectRecord(gap, slot, 1);
  const AnimRecord& m = At<AnimRecord>(At<be<uint32_t>>(slot));
  EXPECT_EQ(m.override_targets, Now(block));
  EXPECT_EQ(At<be<uint32_t>>(Now(block)), other) << "left as it was";
}

// Pools stay (made before the gap); the manager, its entry table and entries move. Slot 1 is empty
// and slots 0 and 2 share an entry; nodes 1 and 3 are on the free list, their stale list words
// naming blocks that moved.
TEST_F(AnimRecordGcTest, TheManagerWalksTakenNodesAndEachEntryOnce) {
  const uint32_t nodes = core::NewLockedZeroed(sizeof(AnimNodePool));
  const uint32_t links = core::NewLockedZeroed(sizeof(AnimLinkPool));
  const uint32_t slot = core::NewLockedZeroed(4);
  const uint32_t gap = core::NewLockedZeroed(kBlockSize);
  const uint32_t manager = Tracked();
  At<be<uint32_t>>(slot) = manager;
  AnimNodePool& pool = At<AnimNodePool>(nodes);
  pool.header.capacity = 4;
  pool.header.first_free = 1;
  pool.records[1].next_free = 3;
  pool.records[3].next_free = 4;  // the capacity: the list's end
  const uint32_t child_links[4] = {Tracked(), Tracked(), Tracked(), Tracked()};
  for (uint32_t i = 0; i < 4; ++i) pool.records[i].child_links.data = child_links[i];
  const uint32_t table = Tracked();
  const uint32_t shared = Tracked(), single = Tracked();
  const uint32_t elements[4] = {shared, 0, shared, single};
  for (uint32_t i = 0; i < 4; ++i) At<be<uint32_t>>(table + 4 * i) = elements[i];
  AnimManager& m = At<AnimManager>(manager);
  m.node_pool = nodes;
  m.link_pool = links;
  m.entries = {table, 4, 4};
  uint32_t lists[2][2];
  for (uint32_t e = 0; e < 2; ++e) {
    AnimEntry& entry = At<AnimEntry>(e == 0 ? shared : single);
    lists[e][0] = Tracked();
    lists[e][1] = Tracked();
    entry.node_list.data = lists[e][0];
    entry.child_nodes.data = lists[e][1];
  }

  Collect(gap, [=, this] { AnimManagerGcRelocate(core::GcRelocateField(At<be<uint32_t>>(slot))); });

  const uint32_t moved = At<be<uint32_t>>(slot);
  ASSERT_EQ(moved, Now(manager));
  const AnimManager& n = At<AnimManager>(moved);
  EXPECT_EQ(n.node_pool, nodes);
  EXPECT_EQ(n.link_pool, links);
  ASSERT_EQ(n.entries.data, Now(table));
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(At<be<uint32_t>>(n.entries.data + 4 * i), elements[i] != 0 ? Now(elements[i]) : 0u) << "slot " << i;
  }
  for (uint32_t i = 0; i < 4; ++i) {
    const bool free = i == 1 || i == 3;
    EXPECT_EQ(pool.records[i].child_links.data, free ? child_links[i] : Now(child_links[i]))
        << "node " << i << (free ? ": a free record is not touched" : "");
  }
  for (uint32_t e = 0; e < 2; ++e) {
    const AnimEntry& entry = At<AnimEntry>(Now(e == 0 ? shared : single));
    EXPECT_EQ(entry.node_list.data, Now(lists[e][0])) << "entry " << e;
    EXPECT_EQ(entry.child_nodes.data, Now(lists[e][1])) << "entry " << e;
  }
}

// The set stays; its two arrays and the characters below its count move, a listed character past
// the count is left as it was.
TEST_F(AnimRecordGcTest, TheOrientationSetMovesItsArraysAndTheCharactersBelowItsCount) {
  const uint32_t set = core::NewLockedZeroed(sizeof(NodeOrientSet));
  const uint32_t gap = core::NewLockedZeroed(kBlockSize);
  const uint32_t characters = Tracked();
  const uint32_t requests = Tracked();
  const uint32_t listed[3] = {Tracked(), Tracked(), Tracked()};
  NodeOrientSet& s = At<NodeOrientSet>(set);
  s.character_capacity = kNodeOrientCharacterCapacity;
  s.character_count = 3;
  s.request_capacity = kNodeOrientRequestCapacity;
  s.characters = characters;
  s.requests = requests;
  At<be<uint32_t>>(characters) = listed[0];
  At<be<uint32_t>>(characters + 4) = kSmallValue;
  At<be<uint32_t>>(characters + 8) = listed[1];
  At<be<uint32_t>>(characters + 12) = listed[2];  // past the count

  Collect(gap, [=, this] {
    NodeOrientSetGcRelocate(set);
    NodeOrientSetGcRelocate(set);  // marked: not walked twice
  });

  ASSERT_EQ(s.characters, Now(characters));
  EXPECT_EQ(s.requests, Now(requests));
  const uint32_t array = s.characters;
  EXPECT_EQ(At<be<uint32_t>>(array), Now(listed[0]));
  EXPECT_EQ(At<be<uint32_t>>(array + 4), kSmallValue);
  EXPECT_EQ(At<be<uint32_t>>(array + 8), Now(listed[1]));
  EXPECT_EQ(At<be<uint32_t>>(array + 12), listed[2]);
}

// Float blocks sit inside one array block; their references into their own floats must follow
// the array when it moves, or every mask would read the floats' old place. (The manager's array of
// 255 blocks is mapped directly and stays; a shorter one shows the move.)
TEST_F(AnimRecordGcTest, TheFloatBlocksReferencesFollowTheirArray) {
  constexpr uint8_t kLast = 2;
  const uint32_t slot = core::NewLockedZeroed(4);
  const uint32_t gap = core::NewLockedZeroed(0x1000);
  const uint32_t array = core::NewLockedZeroed(16 + (kLast + 1) * uint32_t(sizeof(AnimFloatBlock)));
  At<uint8_t>(array) = kLast;
  AnimFloatBlocksInit(array);
  At<be<uint32_t>>(slot) = array;
  Collect(gap, [=, this] { AnimFloatBlocksGcRelocate(core::GcRelocateField(At<be<uint32_t>>(slot))); });
  const uint32_t moved = At<be<uint32_t>>(slot);
  ASSERT_LT(moved, array);
  ASSERT_EQ((array - moved) % 16, 0u) << "the blocks keep their place in the array";
  for (uint32_t i = 0; i <= kLast; ++i) {
    const uint32_t block = AnimFloatBlockAt(moved, i);
    const AnimFloatBlock& b = At<AnimFloatBlock>(block);
    for (uint32_t r = 0; r < kAnimFloatRefs; ++r) {
      EXPECT_EQ(b.refs[r], block + offsetof(AnimFloatBlock, floats) + 4 * kAnimFloatRefOffsets[r])
          << "block " << i << ", reference " << r;
    }
  }
}

}  // namespace
}  // namespace tarn::characters
