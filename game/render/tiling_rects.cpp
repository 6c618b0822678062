/*
 * Sizes the strips from the EDRAM tiles that the colour and depth surfaces take together, then
 * lays them left to right across the full height. The count is written before the strips, and
 * entries beyond it keep their old contents.
 */
#include "game/render/tiling_rects.h"

#include <algorithm>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/edram.h"
#include "game/render/pixel_formats.h"

namespace tarn::render {

uint32_t TilingRectsCompute(uint32_t record, uint32_t width, uint32_t height, uint32_t colour_format,
                            uint32_t depth_format, uint32_t multisample) {
  if (colour_format == 0 && depth_format == 0) return 0;
  const uint32_t w = uint16_t(width), h = uint16_t(height);
  uint32_t tiles = 0;
  if (colour_format != 0) tiles += EdramTileCount(w, h, ToD3DFormat(colour_format, 0), multisample);
  if (depth_format != 0) tiles += EdramTileCount(w, h, ToD3DFormat(depth_format, 0), multisample);
  uint32_t n = (tiles / kEdramTileCount) + (tiles % kEdramTileCount != 0 ? 1 : 0);
  TilingRecord& r = core::GuestRef<TilingRecord>(record);
  if (n > kMaxTilingStrips) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "TilingRectsCompute: {} x {} needs {} strips", w, h, n);
    n = 0;
  }
  r.strip_count = uint8_t(n);
  if (n == 0) return 0;
  // Rounds the even share up to the alignment: 1280 wide in 3 strips gives 426, then 448, so the
  // strips are 448, 448 and 384.
  const uint32_t strip = ((w / n) + kTilingStripAlignment - 1) & ~(kTilingStripAlignment - 1) & 0xFFFF;
  uint32_t x = 0, widest = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t left = w - x;
    uint32_t strip_width = i + 1 == n ? left : std::min(strip, left);
    if (i + 1 < n && strip > left) {
      // Too narrow a screen for n aligned strips: the ones past its edge are empty.
      ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "TilingRectsCompute: strip {} of {} lies past width {}", i, n, w);
    }
    // The last strip can be the widest, since the share is rounded down first: 129 in 2 strips
    // gives 64 and 65.
    widest = std::max(widest, strip_width);
    r.strips[i] = {x, 0, x + strip_width, h};
    x += strip_width;
  }
  return widest;
}

}  // namespace tarn::render
