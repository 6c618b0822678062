/*
 * Looks up a node's 16-bit weight through the entry's pose record and scales it to the range 0 to
 * 1, falling back to full weight when the flag, pose, table or slot is absent.
 */
#include "game/scene/node_weight_factor.h"

#include "game/core/guest_ref.h"
#include "game/render/render_object.h"
#include "game/scene/draw_key.h"
#include "game/scene/weight_record.h"

namespace tarn::scene {

float NodeWeightFactor(uint32_t object, uint32_t node) {
  const SceneEntry& o = core::GuestRef<SceneEntry>(object);
  if ((o.flags & SceneEntryFlags::kNodeWeights) == 0 || o.pose == 0) return kFullNodeWeight;
  const WeightRecord& w = core::GuestRef<WeightRecord>(o.pose);
  if (w.part_weights == 0 || node >= w.part_slots) return kFullNodeWeight;
  const uint16_t weight = core::GuestRef<render::WeightEntry>(w.part_weights + uint32_t(sizeof(render::WeightEntry)) * node).weight_product;
  // A stored 65535 gives 1, and 13107 gives 0.2.
  return float(weight) * kNodeWeightScale;
}

}  // namespace tarn::scene
