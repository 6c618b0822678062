// What the engine takes over from the world that becomes current: its range pair and active
// range value, the render parameter block of its default resources, and the renderer's two
// render mode bytes. The activation update writes them; the engine's own readers come with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kRenderParamPairCount = 8;

// One word, then eight pairs: the form of the world's render parameter block (its lighting
// block's texture id and pairs).
struct RenderParamBlock {
  orvix::be<uint32_t> word;
  orvix::be<uint32_t> pairs[kRenderParamPairCount][2];
};
static_assert(offsetof(RenderParamBlock, pairs) == 4 && sizeof(RenderParamBlock) == 68);

struct EngineWorldSettings {
  orvix::be<float> range_pair[2];
  orvix::be<float> active_range;
  uint8_t render_modes[2];  // the renderer's first and second render mode byte
  uint8_t padding14[2];
  RenderParamBlock render_defaults;  // the block of EngineRenderDefaults
};
static_assert(offsetof(EngineWorldSettings, render_modes) == 12 && offsetof(EngineWorldSettings, render_defaults) == 16);

extern bridge::PlacedGuestGlobal<EngineWorldSettings> g_engine_world_settings;

}  // namespace tarn::render
