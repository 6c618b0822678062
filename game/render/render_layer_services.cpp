#include "game/render/render_layer_services.h"

#include "game/core/least_form_calls.h"

namespace tarn::render {

void RenderLayerRecycle(uint32_t table) { core::LeastFormCallRecord("RenderLayerRecycle", table); }

void RenderLayerTableContentsFree(uint32_t table) { core::LeastFormCallRecord("RenderLayerTableFree", table); }

void GcMarkRenderLayerTable(uint32_t table) { core::LeastFormCallRecord("GcMarkRenderLayerTable", table); }

void GcRelocateRenderGlobals() { core::LeastFormCallRecord("GcRelocateRenderGlobals", 0); }

void GcMarkRenderObjectArray(uint32_t list, uint32_t flags) {
  core::LeastFormCallRecord("GcMarkRenderObjectArray", list, flags);
}

}  // namespace tarn::render
