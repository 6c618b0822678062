// What the render core needs of the render layer table and of its own utilities before they are
// built: the layers recycled between worlds, the table's contents freed, and their collector
// steps. Each records its call.
#pragma once

#include <cstdint>

namespace tarn::render {

void RenderLayerRecycle(uint32_t table);
// The table itself stays allocated.
void RenderLayerTableContentsFree(uint32_t table);
void GcMarkRenderLayerTable(uint32_t table);
// The render core's globals for the collector: of its roots, those the engine makes so far (the
// default material set, the texture slot table, the residency record). A view's render objects.
void GcRelocateRenderGlobals();
void GcMarkRenderObjectArray(uint32_t list, uint32_t flags);

}  // namespace tarn::render
