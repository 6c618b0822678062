// The collector and an animation record: every reference the record, its node links and its
// playback record hold is found at its block's new place after a compaction; shared blocks are
// processed once however many owners reach them, and small values are left as they are.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "game/characters/clip_playback_state.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/anim_record_gc.h"
#include "game/characters/playback/node_links.h"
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
constexpr uint32_t kBlockSize = 64;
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
  void Collect(uint32_t gap, uint32_t slot, int walks) {
    {
      core::HeapLockScope lock;
      core::HeapFree(gap);
    }
    SetRoots([=, this] {
      for (int i = 0; i < walks; ++i) {
        const uint32_t record = core::GcRelocateField(At<be<uint32_t>>(slot));
        AnimRecordGcRelocate(record);
      }
      MarkRootArray();
    });
    core::GcCollect();
    EXPECT_TRUE(test::CheckHeapInvariants());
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
  Collect(gap, slot, 2);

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
  Collect(gap, slot, 1);
  const AnimRecord& m = At<AnimRecord>(At<be<uint32_t>>(slot));
  EXPECT_EQ(m.override_targets, Now(block));
  EXPECT_EQ(At<be<uint32_t>>(Now(block)), other) << "left as it was";
}

}  // namespace
}  // namespace tarn::characters
