/*
 * Reports the pointers held by trail emitters and by the effect root table to the heap collector,
 * which updates the fields in place.
 */
#include "game/scene/trails/trail_gc.h"

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/render/material_set.h"
#include "game/scene/trails/trail_records.h"

namespace tarn::scene {

bridge::PlacedGuestGlobal<EffectRootSlotTable> g_effect_root_slots{"scene.effect_root_slots"};

void GcMarkTrailEmitter(uint32_t emitter) {
  if (!core::GcVisitObject(emitter)) return;
  TrailEmitter& e = core::GuestRef<TrailEmitter>(emitter);
  // Unused slots are passed too, so they must hold 0 and not a stale address.
  for (auto& block : e.blocks) core::GcRelocateField(block);
  for (auto& link : e.links) core::GcRelocateField(link, 1);
  const uint32_t resource = core::GcRelocateField(e.resource);
  // Values below the limit, 0 among them, are not addresses and must not be followed.
  if (resource >= core::kGcPlainNumberLimit) render::GcMarkObjectB(resource);
  core::GcRelocateField(e.reserved_pointer);
}

void GcMarkEffectRoots() {
  for (auto& slot : g_effect_root_slots->slots) {
    if (slot < core::kGcPlainNumberLimit) continue;
    core::GcVisitObject(core::GcRelocateField(slot));
  }
}

}  // namespace tarn::scene
