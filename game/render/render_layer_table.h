// The render core's one table of render layers: off-screen targets the game names by a small
// index, the layers handed back for reuse, those whose GPU storage was recycled, and the stack of
// layers being drawn into. Index 255 never names a layer: it is the failure result, and the
// device's current render target to RenderTargetSwitch. The table only grows, to 255 slots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/byte_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kRenderLayerResourceBlocks = 5;
inline constexpr uint8_t kNoLayer = 0xFF;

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

// TextureRecord::flags bits of a layer.
struct LayerFlagBits {
  static constexpr uint8_t kSetUp = 0x04;      // set up by the layer table
  static constexpr uint8_t kTransient = 0x20;  // its GPU storage goes at RenderLayerRecycle
};
// A layer of this size and one of these formats is screen-sized (its record's mode byte is 1).
inline constexpr uint16_t kScreenLayerWidth = 1280;
inline constexpr uint16_t kScreenLayerHeight = 720;
inline constexpr uint8_t kScreenLayerFormats[] = {30, 32, 33, 37};
inline constexpr uint8_t kLayerMatchFormat = 30;  // formats 32 and 33 match requests of 30
inline constexpr uint8_t kLayerMatchAliases[] = {32, 33};
inline constexpr uint16_t kBackBufferSize = 0xFFFF;  // a width or height that asks for the back buffer's

struct LayerRect {
  uint16_t x, y, width, height;
};

// The capacity a ByteArray of capacity elements grows to so that it holds n: exactly n from 0,
// else doubling, where a doubling past kByteArrayDoublingLimit gives 255. So any growth by
// doubling past 128 elements ends at 255.
inline constexpr uint32_t kByteArrayDoublingLimit = 128;
uint8_t ByteArrayGrownCapacity(uint8_t capacity, uint8_t n);
// Makes room for n elements of element_size bytes (contents kept, the count lowered to the new
// capacity). False when the heap cannot supply the storage; the array is then unchanged.
bool ByteArrayEnsure(uint32_t array, uint8_t n, uint32_t element_size = core::kByteArrayElementSize);

// Acquires a layer of the size (kBackBufferSize: the back buffer's) and formats: a handed-back
// match, else a recycled or new slot set up for it; its transient bit follows transient. The
// index, or kNoLayer (logged when the table is full). The table argument is not read.
uint8_t RenderLayerTableResize(uint32_t table, uint16_t width, uint16_t height, uint8_t format, uint8_t depth_format,
                               uint32_t setup_word, uint8_t transient, uint32_t create_word, uint8_t setup_byte);
// Fills slot with a set-up texture record for rect: 1, or 0 with the slot emptied.
uint8_t RenderLayerInit(uint32_t table, uint8_t slot, const LayerRect& rect, uint8_t format, uint8_t depth_format,
                        uint32_t setup_word, uint32_t create_word, uint8_t setup_byte);
// Takes the first matching handed-back layer off the free list; its index or kNoLayer.
uint8_t RenderLayerFindFree(uint32_t table, uint16_t width, uint16_t height, uint8_t format, uint8_t depth_format);
// Lets layer to use the depth surface of layer from (kNoLayer: of the current render
// target). 1 when done or from = to; 0 when to has no texture, from no depth surface, or the
// surface is smaller than to.
uint8_t RenderTargetSwitch(uint8_t from, uint8_t to);
// Ends drawing into the top active layer: resolves into its texture, restores the render target
// below and takes its viewport as the renderer's rectangle. An empty stack is refused (logged).
void RenderLayerEnd(uint32_t table);
// Releases the GPU storage of every transient layer and moves its index to the recycled list.
void RenderLayerRecycle(uint32_t table);
// Releases every layer and frees the table's arrays (not the table).
void RenderLayerTableFree(uint32_t table);

// Collector steps: what the table holds, relocated and marked (the table is not a game-heap
// block).
void GcMarkRenderLayerTable(uint32_t table);
void GcMarkTextureArray(uint32_t array);

}  // namespace tarn::render
