#include "game/sound/apib/path_lookups.h"

#include "game/core/guest_ref.h"
#include "game/sound/ambient/outline_queries.h"
#include "game/sound/ambient/path_placement.h"
#include "game/sound/ambient/sound_source.h"
#include "orvix/log.h"

namespace tarn::sound {

uint32_t PathLineCheck(uint32_t engine, uint32_t work) {
  const SoundProcEngine& e = core::GuestRef<SoundProcEngine>(engine);
  const uint32_t geometry = core::GuestRef<SoundSource>(work).geometry;
  if (geometry == 0 || e.listener_b.geometry == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "line check of source {:08X} without a geometry", work);
    return 0;
  }
  SoundWordArrayDeleteAll(work + uint32_t(offsetof(SoundSource, aux_objects)));
  if (geometry != uint32_t(e.listener_b.geometry)) return 1;
  return PathPlacementLineClear(work, engine + uint32_t(offsetof(SoundProcEngine, listener_b))) != 0 ? 0 : 1;
}

}  // namespace tarn::sound
