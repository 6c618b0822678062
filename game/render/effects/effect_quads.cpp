// Least forms until the effect quads are built: the map view drawing calls them.
#include "game/render/effects/effect_quads.h"

#include "game/core/least_form_calls.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<math::Matrix44> g_map_camera_world{"render.map_camera_world"};
bridge::PlacedGuestGlobal<uint8_t> g_map_pass_flag{"render.map_pass_flag"};

uint32_t EffectBatchesBuild(uint32_t record, uint32_t unused, uint32_t budget) {
  core::LeastFormCallRecord("EffectBatchesBuild", record, unused, budget);
  return 0;
}

uint32_t EffectOwnerQuadsWrite(uint32_t pool, uint32_t owner, uint32_t destination, uint32_t limit) {
  core::LeastFormCallRecord("EffectOwnerQuadsWrite", pool, owner, limit);
  (void)destination;
  return 0;
}

uint32_t EffectInstanceQuadsEmit(uint32_t map_object, uint32_t destination, uint32_t limit) {
  core::LeastFormCallRecord("EffectInstanceQuadsEmit", map_object, destination, limit);
  return 0;
}

}  // namespace tarn::render
