// The presentation parameters of the 1280 x 720 back buffer, the depth format chosen for it, the
// render-target format test and the byte size of a console texture's levels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kBackBufferWidth = 1280;
inline constexpr uint32_t kBackBufferHeight = 720;
inline constexpr uint32_t kBackBufferFormat = 0x28280106;

// The console library's presentation parameters (124 bytes); the fields the device layer writes.
struct PresentParameters {
  orvix::be<uint32_t> back_buffer_width;
  orvix::be<uint32_t> back_buffer_height;
  orvix::be<uint32_t> back_buffer_format;
  orvix::be<uint32_t> back_buffer_count;
  orvix::be<uint32_t> multisample_type;
  orvix::be<uint32_t> multisample_quality;
  orvix::be<uint32_t> swap_effect;
  uint8_t bytes28[8];
  orvix::be<uint32_t> auto_depth_stencil;
  orvix::be<uint32_t> auto_depth_stencil_format;
  orvix::be<uint32_t> flags;
  uint8_t bytes48[4];
  orvix::be<uint32_t> presentation_interval;
  orvix::be<uint32_t> no_auto_back_buffer;
  orvix::be<uint32_t> no_auto_front_buffer;
  orvix::be<uint32_t> front_buffer_format;
  uint8_t bytes68[56];
};
static_assert(offsetof(PresentParameters, multisample_type) == 16 && offsetof(PresentParameters, swap_effect) == 24);
static_assert(offsetof(PresentParameters, auto_depth_stencil) == 36 && offsetof(PresentParameters, flags) == 44);
static_assert(offsetof(PresentParameters, presentation_interval) == 52);
static_assert(offsetof(PresentParameters, front_buffer_format) == 64 && sizeof(PresentParameters) == 124);

// Fills the parameters for the device record (its multisample request and gamma start value).
void PresentParamsFill(uint32_t record, uint32_t parameters, uint32_t unused, uint32_t depth_flag);
// The engine id of the first depth format the device takes with the colour id's format; 0 for none.
uint32_t DepthFormatChoose(uint32_t record, uint32_t unused1, uint32_t colour_id, uint32_t unused2);
// 1 when the device renders into the engine format id, else 0.
uint32_t RenderFormatSupported(uint32_t unused, uint32_t id);
// Bytes of all levels of a console texture: width x height x bits per texel / 8 each.
uint32_t TextureMemorySize(uint32_t texture);

}  // namespace tarn::render
