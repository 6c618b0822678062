// Fills the effect pool as the effect system's spawner does: a new record takes the lowest free
// slot, and with every slot live it replaces the record whose animation start is the smallest.
#pragma once

#include <bit>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/render/effects/effect_pool.h"

namespace tarn::test {

// A record that lives long and does nothing: no motion, size, fade or spin.
inline render::EffectRecord QuietEffectRecord() {
  render::EffectRecord r{};
  r.lifetime = 1000.0f;
  r.size[0] = 2.0f;
  r.size[1] = 4.0f;
  r.colour[0] = 0.25f;
  r.colour[1] = 0.5f;
  r.colour[2] = 0.75f;
  r.colour[3] = 1.0f;
  r.angle_cosine = 1.0f;
  return r;
}

inline uint32_t EffectPoolFreeRecord(const render::EffectRecordPool& pool) {
  for (uint32_t w = 0; w < render::kEffectScannedMaskWords; ++w) {
    const uint32_t live = pool.live_mask[w];
    if (live != ~0u) return 32 * w + uint32_t(std::countr_one(live));
  }
  uint32_t oldest = 0;
  for (uint32_t k = 1; k < render::kEffectRecordCount; ++k) {
    if (float(pool.records[k].animation_start) < float(pool.records[oldest].animation_start)) oldest = k;
  }
  return oldest;
}

// Spawns r for owner, born at the pool's current frame; returns the record's index.
inline uint32_t EffectPoolSpawn(render::EffectRecordPool& pool, uint32_t owner, const render::EffectRecord& r) {
  const uint32_t k = EffectPoolFreeRecord(pool);
  const uint32_t bit = 1u << (k % 32);
  if ((uint32_t(pool.live_mask[k / 32]) & bit) == 0) {
    pool.live_mask[k / 32] = uint32_t(pool.live_mask[k / 32]) | bit;
    pool.live_count = uint32_t(pool.live_count) + 1;
  }
  pool.records[k] = r;
  pool.records[k].birth_frame = uint32_t(pool.frame_counter);
  pool.owners[k] = owner;
  return k;
}

inline render::EffectRecordPool& EffectPoolOf(uint32_t pool) { return core::GuestRef<render::EffectRecordPool>(pool); }

}  // namespace tarn::test
