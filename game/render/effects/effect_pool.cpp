#include "game/render/effects/effect_pool.h"

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_effect_pool{"render.effect_pool"};

void EffectPoolCreate(uint32_t unused) {
  core::LeastFormCallRecord("EffectPoolCreate", unused);
  if (*g_effect_pool != 0) return;
  const uint32_t pool = core::NewLockedZeroed(sizeof(EffectPool));
  if (pool == 0) ORVIX_LOG_ERROR(core::CoreLog(), "EffectPoolCreate: no room for the effect pool");
  *g_effect_pool = pool;
}

void GcMarkEffectPool(uint32_t pool) {
  core::LeastFormCallRecord("GcMarkEffectPool", pool);
  core::GcVisitObject(pool);
}

uint32_t ResourceReader1274(uint32_t index) {
  ORVIX_LOG_ERROR(core::CoreLog(), "ResourceReader1274: effect data (entry {}) is not read yet", index);
  return 0;
}
TARN_GUEST_FUNCTION(ResourceReader1274);

}  // namespace tarn::render
