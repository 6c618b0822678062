#include "game/app/world_light_pass.h"

#include "game/app/world_list_entries.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/render/lights/light_frame.h"
#include "game/render/renderer.h"

namespace tarn::app {

using core::GuestRef;

uint32_t ObjectLightRecord(uint32_t object) {
  const objects::GameObject& o = GuestRef<objects::GameObject>(object);
  // The list keeps the type word of the refill; the object may have dropped its light since.
  if ((o.type & objects::ObjectTypeBits::kLoadedRecord) == 0 || o.ext == 0) return 0;
  return GuestRef<objects::ObjectExtension>(o.ext).loaded_record;
}

void WorldLightPass(uint32_t world) {
  if (world == 0) return;
  WorldListForEachWord(WorldKindListAddress(world, kKindListLights), [](uint32_t object) {
    if (const uint32_t light = ObjectLightRecord(object); light != 0) render::LoadedRecordFrameUpdate(light);
  });
}

void RendererClockAdvance(float step) {
  const uint32_t renderer = *render::g_renderer;
  if (renderer == 0) return;
  render::SceneRenderer& r = GuestRef<render::SceneRenderer>(renderer);
  r.batch_draw_param = float(r.batch_draw_param) + step;
}

}  // namespace tarn::app
