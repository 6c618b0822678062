/*
 * Fills a world colour record in two layers: MeshFloatBlockUpdate writes the colour slots and the
 * vector, and RecordSetupA runs it with the scene's parameter block, then sets the fade, lighting
 * and word fields.
 */
#include "game/scene/mesh_float_block.h"

#include "game/app/world_create.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"

namespace tarn::scene {

bridge::PlacedGuestGlobal<MeshFloatParams> g_mesh_float_params{"scene.mesh_float_params"};

namespace {

inline constexpr uint32_t kBaseColourSlots = 4;

void SetSlot(app::ColourSlot& slot, const float (&rgba)[4]) {
  slot.red = rgba[0];
  slot.green = rgba[1];
  slot.blue = rgba[2];
  slot.alpha = rgba[3];
}

}  // namespace

void MeshFloatBlockUpdate(uint32_t record, uint32_t params, uint32_t) {
  app::WorldColourRecord& r = core::GuestRef<app::WorldColourRecord>(record);
  for (uint32_t k = 0; k < kBaseColourSlots; ++k) SetSlot(r.slots[k], kMeshBaseColour);
  SetSlot(r.slots[4], kMeshSlot4Colour);
  SetSlot(r.slots[5], kMeshSlot5Colour);
  const MeshFloatParams& p = core::GuestRef<MeshFloatParams>(params);
  // The floats are copied, so a later change to the parameter block reaches this record only
  // through another call.
  for (uint32_t i = 0; i < 3; ++i) r.vector[i] = p.vector[i];
}

void RecordSetupA(uint32_t record) {
  // The scene's parameter block must hold its vector by now.
  MeshFloatBlockUpdate(record, g_mesh_float_params.address(), 0);
  app::WorldColourRecord& c = core::GuestRef<app::WorldColourRecord>(record);
  c.fade = 0;
  c.fade_zero = app::kWorldFadeZero;
  c.fade_full = app::kWorldFadeFull;
  c.lighting_value = app::kWorldLightingValue;
  c.word = 0;
}

void RecordRefreshB(uint32_t) {}

}  // namespace tarn::scene
