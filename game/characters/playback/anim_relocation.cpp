/*
 * Relocates the references of compiled entries, leaf states and leaf playbacks for the collector.
 * A leaf state leads to its leaf playback, which hands each cursor slot to AnimSubBlockGcRelocate.
 * Entries and leaf playbacks are guarded by the visit test, while a leaf state has no mark of its
 * own and is processed on every call.
 */
#include "game/characters/playback/anim_relocation.h"

#include <cstddef>

#include "game/characters/clip_playback_state.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_record_gc.h"
#include "game/characters/playback/float_blocks.h"
#include "game/characters/playback/playback_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"

namespace tarn::characters {

using core::GcRelocateField;
using core::GuestRef;

void AnimEntryGcRelocate(uint32_t entry) {
  if (!core::GcVisitObject(entry)) return;
  AnimEntry& e = GuestRef<AnimEntry>(entry);
  for (AnimU16List* list : {&e.node_list, &e.link_list, &e.leaf_list, &e.first_child, &e.child_count,
                            &e.child_links, &e.child_nodes}) {
    GcRelocateField(list->data);
  }
}

void AnimLeafPlaybackGcMark(uint32_t leaf_playback) {
  if (!core::GcVisitObject(leaf_playback)) return;
  const uint32_t slots = leaf_playback + uint32_t(offsetof(AnimLeafPlayback, cursors));
  // The state's pointer array runs past its declared length, capacity slots.
  for (uint32_t i = 0, n = GuestRef<AnimLeafPlayback>(leaf_playback).capacity; i < n; ++i) {
    AnimSubBlockGcRelocate(slots + 4 * i);
  }
}

void AnimLeafStateGcRelocate(uint32_t leaf_state) {
  AnimLeafState& s = GuestRef<AnimLeafState>(leaf_state);
  const uint32_t playback = GcRelocateField(s.cursor.leaf_playback);
  if (playback >= core::kGcPlainNumberLimit) AnimLeafPlaybackGcMark(playback);
  // Only the reference is updated; the mask's contents are not followed here.
  GcRelocateField(s.weight_mask);
}

}  // namespace tarn::characters
