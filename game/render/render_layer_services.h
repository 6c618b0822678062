// What the render core's start-up and shutdown need of the render layer table's life before it
// is built: the layers recycled between worlds and the table's contents freed. Each records its
// call.
#pragma once

#include <cstdint>

namespace tarn::render {

void RenderLayerRecycle(uint32_t table);
// The table itself stays allocated.
void RenderLayerTableContentsFree(uint32_t table);

}  // namespace tarn::render
