// The render core's one table of render layers: off-screen targets the game names by a small
// index, the layers handed back for reuse, those whose GPU storage was recycled, and the stack of
// layers being drawn into. Index 255 never names a layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/byte_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kRenderLayerResourceBlocks = 5;

struct RenderLayerTable {
  orvix::be<uint32_t> resource_blocks[kRenderLayerResourceBlocks];  // kept with the table; collector-marked
  orvix::be<uint32_t> collected_object;
  core::ByteArray layers;       // TextureRecord pointers, 0 for an empty slot
  core::ByteArray recycled;     // byte list: slots whose GPU storage was released
  core::ByteArray free_layers;  // byte list: layers handed back for reuse
  core::ByteArray active;       // TextureRecord pointers: the layers being drawn into, top last
};
static_assert(offsetof(RenderLayerTable, collected_object) == 20 && offsetof(RenderLayerTable, layers) == 24);
static_assert(offsetof(RenderLayerTable, recycled) == 32 && offsetof(RenderLayerTable, free_layers) == 40);
static_assert(offsetof(RenderLayerTable, active) == 48 && sizeof(RenderLayerTable) == 56);

}  // namespace tarn::render
