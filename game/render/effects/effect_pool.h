// The effect system's pool as the render core knows it before the effect system is built: made
// once, its spawn state reset between worlds, marked by the collector. The effect records it will
// hold come with the effect system.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kPendingSpawnBytes = 64;

struct EffectPool {
  orvix::be<uint32_t> spawn_counts[2];
  orvix::be<float> spawn_values[2];
  uint8_t pending_spawns[kPendingSpawnBytes];
};
static_assert(offsetof(EffectPool, pending_spawns) == 16 && sizeof(EffectPool) == 80);

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_effect_pool;  // EffectPool, 0 when absent

// Makes the pool when there is none (a failed allocation leaves none, logged). The argument is
// not read.
void EffectPoolCreate(uint32_t unused);
void GcMarkEffectPool(uint32_t pool);
// The resource reader of effect data: refused (logged) until the effect system reads it.
uint32_t ResourceReader1274(uint32_t index);

}  // namespace tarn::render
