/*
 * Walks the renderer's projector list once and logs each projector whose flags ask for effects,
 * provided the cameraAux view allows them.
 */
#include "game/render/map/projector_effects.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/step_order_log.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/renderer.h"
#include "game/render/view_record.h"

namespace tarn::render {

using core::GuestRef;

void ProjectorEffectsDraw(uint32_t renderer) {
  if (renderer == 0) return;
  const SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const uint32_t view = r.camera_aux;
  if (view == 0) return;
  const ViewRecord& v = GuestRef<ViewRecord>(view);
  // flags becomes the high byte, so the 0x100 test reads its lowest bit: flags 0x01 gives 0x0100
  // and passes, whatever panel_flags holds.
  const uint16_t view_flags = uint16_t(v.flags << 8 | v.panel_flags);
  if ((view_flags & kViewAllowsProjectorEffects) == 0) return;
  const core::ShortArray& list = r.projector_list;
  // A list without storage counts as empty, and a count above the capacity is cut so that the loop
  // stays inside the array.
  const uint32_t n = list.data != 0 ? std::min<uint32_t>(list.count, list.capacity) : 0u;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t projector = GuestRef<orvix::be<uint32_t>>(list.data + 4 * i);
    if (projector == 0 || (GuestRef<LoadedRecord>(projector).flags & kProjectorEffects) == 0) continue;
    core::StepOrderLogAppend("ProjectorEffectsDraw", renderer, projector);
  }
}

}  // namespace tarn::render
