/*
 * Records calls to render layer services by name and argument; only GcRelocateRenderGlobals does
 * further work, on three of the render globals.
 */
#include "game/render/render_layer_services.h"

#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/render/material_set.h"
#include "game/render/texture_residency.h"
#include "game/render/texture_slot.h"

namespace tarn::render {

void RenderLayerRecycle(uint32_t table) { core::LeastFormCallRecord("RenderLayerRecycle", table); }

void RenderLayerTableContentsFree(uint32_t table) { core::LeastFormCallRecord("RenderLayerTableFree", table); }

void GcMarkRenderLayerTable(uint32_t table) { core::LeastFormCallRecord("GcMarkRenderLayerTable", table); }

void GcRelocateRenderGlobals() {
  core::LeastFormCallRecord("GcRelocateRenderGlobals", 0);
  // Values below the limit, 0 included, are not heap addresses and are skipped. The field is
  // relocated first, so the mark function receives the address that the relocation returns, not
  // the old one.
  auto relocate = [](orvix::be<uint32_t>& global, void (*mark)(uint32_t)) {
    if (global < core::kGcPlainNumberLimit) return;
    mark(core::GcRelocateField(global));
  };
  relocate(*g_default_material_set, GcMarkObjectB);
  relocate(*g_texture_slot_table, GcMarkTextureSlotTable);
  relocate(*g_texture_residency, GcMarkTextureResidency);
}

void GcMarkRenderObjectArray(uint32_t list, uint32_t flags) {
  core::LeastFormCallRecord("GcMarkRenderObjectArray", list, flags);
}

}  // namespace tarn::render
