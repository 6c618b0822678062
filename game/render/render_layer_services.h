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
// The render core's globals and a view's render objects, for the collector.
void GcRelocateRenderGlobals();
void GcMarkRenderObjectArray(uint32_t list, uint32_t flags);

}  // namespace tarn::render
