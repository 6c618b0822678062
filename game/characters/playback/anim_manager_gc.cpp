/*
 * Updates the references held by the animation records when the game heap is collected. The
 * manager's routine relocates its own fields first, then passes the resulting addresses on to the
 * entry and pool routines. Most routines begin with a visit check that returns early, so a record
 * reached through several owners is processed once per collection.
 */
#include "game/characters/playback/anim_manager_gc.h"

#include <algorithm>
#include <bitset>

#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_relocation.h"
#include "game/characters/playback/node_orient.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/objects/creation/five_array_record.h"

namespace tarn::characters {

using core::GcRelocateField;
using core::GuestRef;

void AnimNodePoolGcRelocate(uint32_t pool) {
  if (!core::GcVisitObject(pool)) return;
  AnimNodePool& p = GuestRef<AnimNodePool>(pool);
  const uint32_t capacity = std::min<uint32_t>(p.header.capacity, kAnimPoolCapacity);
  // Host memory: the collector may not allocate on the game heap.
  std::bitset<kAnimPoolCapacity> free;
  // Marks the free records by following their chain. The last one holds the capacity (1024 in a
  // full-size pool), which ends the loop; the test of the set also ends it if the chain loops
  // back.
  for (uint32_t i = p.header.first_free; i < capacity && !free.test(i); i = p.records[i].next_free) free.set(i);
  for (uint32_t i = 0; i < capacity; ++i) {
    if (!free.test(i)) GcRelocateField(p.records[i].child_links.data);
  }
}

void AnimLinkPoolGcMark(uint32_t pool) { core::GcVisitObject(pool); }

void AnimManagerGcRelocate(uint32_t manager) {
  if (!core::GcVisitObject(manager)) return;
  AnimManager& m = GuestRef<AnimManager>(manager);
  const uint32_t nodes = GcRelocateField(m.node_pool);
  const uint32_t links = GcRelocateField(m.link_pool);
  const uint32_t data = GcRelocateField(m.entries.data);
  // A table without storage gives zero elements, and the count never runs past the capacity.
  const uint32_t count = data != 0 ? std::min<uint32_t>(m.entries.count, m.entries.capacity) : 0u;
  for (uint32_t i = 0; i < count; ++i) {
    be<uint32_t>& element = GuestRef<be<uint32_t>>(data + 4 * i);
    // Small values, such as the 0 of an empty slot, are not followed as references.
    if (element >= core::kGcPlainNumberLimit) AnimEntryGcRelocate(GcRelocateField(element));
  }
  if (nodes >= core::kGcPlainNumberLimit) AnimNodePoolGcRelocate(nodes);
  if (links >= core::kGcPlainNumberLimit) AnimLinkPoolGcMark(links);
}

void AnimFloatBlocksGcRelocate(uint32_t array) {
  // The header byte is the last valid index, not a count, so the loop includes it: 254 means 255
  // blocks, and 255 is cut to 254.
  const uint32_t last = std::min<uint32_t>(GuestRef<uint8_t>(array), kAnimFloatLastIndex);
  for (uint32_t i = 0; i <= last; ++i) objects::GcRelocateManagerRecord(AnimFloatBlockAt(array, i));
}

void AnimStandardTreeGcRelocate(uint32_t tree) {
  if (!core::GcVisitObject(tree)) return;
  AnimStandardTree& t = GuestRef<AnimStandardTree>(tree);
  GcRelocateField(t.selection_cleared);
  GcRelocateField(t.selected_record);
  // The selected playback record lies inside the selected animation record's block.
  GcRelocateField(t.selected_playback, 1);
}

void NodeOrientSetGcRelocate(uint32_t set) {
  if (!core::GcVisitObject(set)) return;
  NodeOrientSet& s = GuestRef<NodeOrientSet>(set);
  GcRelocateField(s.requests);
  const uint32_t characters = GcRelocateField(s.characters);
  if (characters < core::kGcPlainNumberLimit) return;
  const uint32_t count = std::min<uint32_t>(s.character_count, s.character_capacity);
  for (uint32_t i = 0; i < count; ++i) GcRelocateField(GuestRef<be<uint32_t>>(characters + 4 * i));
}

}  // namespace tarn::characters
