#include "game/app/world_light_pass.h"

#include "game/app/world_list_entries.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/render/lights/light_frame.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/render_core_services.h"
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
    const uint32_t light = ObjectLightRecord(object);
    if (light == 0) return;
    render::LoadedRecordFrameUpdate(light);
    // The batch lights (those that can carry a render set) are the renderer's loaded records.
    const render::LoadedRecord& l = GuestRef<render::LoadedRecord>(light);
    if (l.type == render::LightType::kRenderSet && (l.flags & render::LightFlags::kLoaded) != 0) {
      render::RendererNodeAdd(light);
    }
  });
}

void RendererClockAdvance(float step) {
  const uint32_t renderer = *render::g_renderer;
  if (renderer == 0) return;
  render::SceneRenderer& r = GuestRef<render::SceneRenderer>(renderer);
  r.batch_draw_param = float(r.batch_draw_param) + step;
}

}  // namespace tarn::app
