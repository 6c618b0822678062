#include "game/render/render_layer_services.h"

#include "game/core/least_form_calls.h"

namespace tarn::render {

void RenderLayerRecycle(uint32_t table) { core::LeastFormCallRecord("RenderLayerRecycle", table); }

void RenderLayerTableContentsFree(uint32_t table) { core::LeastFormCallRecord("RenderLayerTableFree", table); }

}  // namespace tarn::render
