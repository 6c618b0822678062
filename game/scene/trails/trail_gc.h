// The collector's steps for trail emitters and for the effect roots table.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

inline constexpr uint32_t kEffectRootSlotCount = 4;

struct EffectRootSlotTable {
  orvix::be<uint32_t> slots[kEffectRootSlotCount];
};
static_assert(sizeof(EffectRootSlotTable) == 16);

extern bridge::PlacedGuestGlobal<EffectRootSlotTable> g_effect_root_slots;  // EffectRootSlots

// Scans an emitter once per collection: every block, link (which points inside its parts object),
// the resource (followed) and the reserved pointer, whatever the counts say.
void GcMarkTrailEmitter(uint32_t emitter);
// Relocates and visits each object held in the root table.
void GcMarkEffectRoots();

}  // namespace tarn::scene
