/*
 * Supplies simple forms of the object draw steps: three of them record their call and draw
 * nothing, while NodeWeightFactor computes a real weight that the rigid draws multiply by the
 * entry's fade.
 */
#include "game/scene/scene_draw_pending.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/scene/draw_key.h"
#include "game/scene/weight_record.h"

namespace tarn::scene {

using core::GuestRef;

void ObjectVertexConstantsSet(uint32_t view, uint32_t object, uint8_t part_index) {
  core::LeastFormCallRecord("ObjectVertexConstantsSet", view, object, part_index);
}

float NodeWeightFactor(uint32_t object, uint32_t node) {
  const SceneEntry& e = GuestRef<SceneEntry>(object);
  if ((e.flags & SceneEntryFlags::kNodeWeights) == 0 || e.pose == 0) return kFullNodeWeight;
  const WeightRecord& w = GuestRef<WeightRecord>(e.pose);
  // Nodes beyond the table count as fully weighted, so a short table never hides a node.
  if (w.part_weights == 0 || node >= w.part_slots) return kFullNodeWeight;
  // Table entries are 4 bytes apart; a stored product of 65535 gives 1 and 32768 about 0.5.
  return float(GuestRef<render::WeightEntry>(w.part_weights + 4 * node).weight_product) * kNodeWeightScale;
}

void BindObjectBlendSet(uint32_t renderer, uint32_t entry, uint8_t s, uint32_t key) {
  core::LeastFormCallRecord("BindObjectBlendSet", entry, s, GuestRef<DrawKey>(key).flag_word);
  (void)renderer;
}

void EntryPartDraw(uint32_t renderer, uint32_t part, uint32_t entry, uint32_t key, uint32_t mode,
                   uint32_t part_number) {
  // The key is read here, so it must be a valid address even though nothing is drawn.
  core::LeastFormCallRecord("EntryPartDraw", part_number, mode, GuestRef<DrawKey>(key).flag_word);
  (void)renderer;
  (void)part;
  (void)entry;
}

}  // namespace tarn::scene
