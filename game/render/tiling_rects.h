// The vertical strips the screen is drawn in when its colour and depth surfaces together need more
// EDRAM than there is: one strip per 2,048 tiles, each a multiple of 64 pixels wide but the last.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kMaxTilingStrips = 8;  // 1920 x 1080 at four samples takes 7
inline constexpr uint32_t kTilingStripAlignment = 64;

struct TilingRect {
  orvix::be<uint32_t> left, top, right, bottom;  // right and bottom exclusive
};
static_assert(sizeof(TilingRect) == 16);

struct TilingRecord {
  uint8_t strip_count;
  uint8_t bytes1[3];
  TilingRect strips[kMaxTilingStrips];
};
static_assert(offsetof(TilingRecord, strips) == 4 && sizeof(TilingRecord) == 132);

// Fills the record's strips for a width x height screen of the engine colour and depth formats (0:
// none) and returns the widest strip's width; 0 when no strip is needed (both formats 0 leave the
// record alone) or (logged) when more strips than the record holds would be.
uint32_t TilingRectsCompute(uint32_t record, uint32_t width, uint32_t height, uint32_t colour_format,
                            uint32_t depth_format, uint32_t multisample);

}  // namespace tarn::render
