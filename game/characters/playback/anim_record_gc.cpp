/*
 * Updates the references held by an animation record and its embedded playback record when the
 * collector relocates blocks. The walk enters at the record, which the visit test lets through
 * once, then passes through the playback record to its lists, leaf states and pose snapshot. Where
 * a block is followed, its field is relocated first and the returned address is used. Values under
 * the collector's plain number limit are not followed.
 */
#include "game/characters/playback/anim_record_gc.h"

#include <algorithm>
#include <cstddef>

#include "game/characters/clip_playback_state.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/anim_relocation.h"
#include "game/characters/playback/node_links.h"
#include "game/characters/playback/playback_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/objects/anim_sets.h"

namespace tarn::characters {

using core::GcRelocateField;
using core::GuestRef;

namespace {

// The node link table and modes lie inside the links block that override_targets starts.
constexpr uint32_t kInner = 1;

bool IsReference(uint32_t value) { return value >= core::kGcPlainNumberLimit; }

// The relocated data of a list and the elements it holds, never past its storage.
uint32_t ListData(AnimU16List& list, uint32_t* count) {
  // A count above the capacity is cut: count 6 with capacity 4 yields 4 elements. Data that is no
  // reference yields 0, so the callers' loops do not run.
  const uint32_t data = GcRelocateField(list.data);
  *count = IsReference(data) ? std::min(list.count, list.capacity) : 0u;
  return data;
}

}  // namespace

void AnimSubBlockGcRelocate(uint32_t slot) {
  const uint32_t block = GcRelocateField(GuestRef<be<uint32_t>>(slot));
  // The slot is already updated here, so a second slot sharing the block still gets its address,
  // while the block's own field is relocated on the first visit alone.
  if (!IsReference(block) || !core::GcVisitObject(block)) return;
  GcRelocateField(GuestRef<AnimTrackCursor>(block).channel_bytes);
}

void AnimPoseSnapshotGcRelocate(uint32_t snapshot) {
  for (be<uint32_t>& array : GuestRef<AnimPoseSnapshot>(snapshot).arrays) GcRelocateField(array);
}

void AnimPlaybackGcRelocate(uint32_t playback) {
  AnimPlaybackRecord& p = GuestRef<AnimPlaybackRecord>(playback);
  uint32_t count = 0;
  const uint32_t items = ListData(p.items, &count);
  for (uint32_t i = 0; i < count; ++i) {
    GcRelocateField(GuestRef<AnimControlItem>(items + uint32_t(sizeof(AnimControlItem)) * i).targets.data);
  }
  GcRelocateField(p.node_states.data);
  GcRelocateField(p.link_params.data);
  const uint32_t leaves = ListData(p.leaf_states, &count);
  for (uint32_t i = 0; i < count; ++i) AnimLeafStateGcRelocate(leaves + uint32_t(sizeof(AnimLeafState)) * i);
  const uint32_t snapshot = GcRelocateField(p.pose_snapshot);
  if (IsReference(snapshot)) AnimPoseSnapshotGcRelocate(snapshot);
}

void AnimRecordGcRelocate(uint32_t anim_record) {
  if (!core::GcVisitObject(anim_record)) return;
  AnimRecord& r = GuestRef<AnimRecord>(anim_record);
  const uint32_t bank = GcRelocateField(r.bank);
  if (IsReference(bank)) objects::GcMarkAnimSequence(bank);
  const uint32_t bank_set = GcRelocateField(r.bank_set);
  if (IsReference(bank_set)) objects::GcMarkAnimSet(bank_set);
  const uint32_t table = GcRelocateField(r.override_flags, kInner);
  const uint32_t links = GcRelocateField(r.override_targets);
  GcRelocateField(r.override_modes, kInner);
  // A zero table stands for a record without node links, the same test that the record copy makes
  // before it reads them.
  if (table != 0 && IsReference(links)) {
    for (be<uint32_t>& target : GuestRef<AnimNodeLinks>(links).targets) GcRelocateField(target);
  }
  AnimPlaybackGcRelocate(anim_record + uint32_t(offsetof(AnimRecord, playback)));
}

}  // namespace tarn::characters
