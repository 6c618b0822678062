/*
 * Builds a geometry from a caller's description and lists it on the engine. The work goes through
 * allocation, set-up, listing and the pair table, all under the group's section and then the
 * engine's inner section, and a failure on the way leaves through Refuse, which logs the reason
 * and supplies the 0.
 */
#include "game/sound/apib/path_region_create.h"

#include "game/core/guest_ref.h"
#include "game/sound/ambient/geometry_init.h"
#include "game/sound/ambient/geometry_routes.h"
#include "game/sound/ambient/geometry_teardown.h"
#include "game/sound/ambient/sound_proc_worker.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

uint32_t Refuse(uint32_t desc, const char* why) {
  ORVIX_LOG_WARN(orvix::log::core(), "region description {:08X} refused: {}", desc, why);
  return 0;
}

}  // namespace

uint32_t PathRegionCreate(uint32_t engine, uint32_t desc) {
  const SoundApiBLockScope lock;
  if (!lock || engine == 0) return Refuse(desc, "no processing engine runs");
  const SoundProcInnerScope inner(engine);
  const uint32_t geometry = SoundGeometryCreate(SoundHeapAlloc(sizeof(PathRegion)));
  if (geometry == 0) return Refuse(desc, "no storage for the region");
  const uint32_t list = engine + uint32_t(offsetof(SoundProcEngine, geometries));
  // The append runs only when the set-up succeeded; both failures share one discard, which is
  // given the list as well.
  if (SoundGeometryInit(geometry, desc, list) == 0 || SoundListAppendB(list, geometry) == 0) {
    SoundGeometryDiscard(geometry, list);
    return Refuse(desc, "the region was not built");
  }
  // The geometry is already listed here, but the inner section is still held, so the worker's step
  // does not meet it with an unfilled pair table.
  SoundPairTableFill(geometry);
  return geometry;
}

}  // namespace tarn::sound
