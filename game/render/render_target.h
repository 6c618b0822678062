// The 180-byte render-target description that layers draw into, that the device record saves on
// its render-target stack and whose first 172 bytes are the device record's screen target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct RenderTargetRecord {
  orvix::be<uint32_t> colour_surface;  // GpuResourceRecord
  orvix::be<uint32_t> depth_surface;   // GpuResourceRecord; non-zero while the layer owns a surface
  uint8_t mode;                        // set: the size is the width and height below
  uint8_t bytes9[3];
  // The target's rectangle {left, top, right, bottom}, as the resolve takes it: right and bottom
  // are the width and height.
  orvix::be<uint32_t> left;    // +12
  orvix::be<uint32_t> top;     // +16
  orvix::be<uint32_t> width;   // +20
  orvix::be<uint32_t> height;  // +24
  uint8_t bytes28[144];
  orvix::be<uint16_t> viewport_x, viewport_y, viewport_width, viewport_height;
};
static_assert(offsetof(RenderTargetRecord, mode) == 8 && offsetof(RenderTargetRecord, left) == 12);
static_assert(offsetof(RenderTargetRecord, width) == 20);
static_assert(offsetof(RenderTargetRecord, height) == 24 && offsetof(RenderTargetRecord, viewport_x) == 172);
static_assert(sizeof(RenderTargetRecord) == 180);
inline constexpr uint32_t kRenderTargetRecordSize = sizeof(RenderTargetRecord);

}  // namespace tarn::render
