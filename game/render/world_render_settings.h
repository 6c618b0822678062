// What the engine takes over from the world that becomes current: its range pair and active
// range value and the renderer's two render mode bytes. The activation update writes them; the
// engine's own readers come with it. (The world's font table goes into the text mesh state.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct EngineWorldSettings {
  orvix::be<float> range_pair[2];
  orvix::be<float> active_range;
  uint8_t render_modes[2];  // the renderer's first and second render mode byte
  uint8_t padding14[2];
};
static_assert(offsetof(EngineWorldSettings, render_modes) == 12 && sizeof(EngineWorldSettings) == 16);

extern bridge::PlacedGuestGlobal<EngineWorldSettings> g_engine_world_settings;

}  // namespace tarn::render
