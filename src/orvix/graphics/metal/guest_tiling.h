// The guest's tiled texture layout as the embedded kernels address it: a block's byte offset in a
// 2D or 3D tiled surface, and in the resolution-scaled copy of one that resolves write and texture
// loads read. Shared by the C++ implementations of those kernels.
#pragma once

#include <algorithm>
#include <cstdint>

namespace orvix::graphics::metal::tiling {

constexpr uint32_t Combine(uint32_t offset_bytes, uint32_t bank, uint32_t pipe, uint32_t y_lsb) {
  return (y_lsb << 4) | (pipe << 6) | (bank << 11) | (offset_bytes & 0xF) | (((offset_bytes >> 4) & 1) << 5) |
         (((offset_bytes >> 5) & 7) << 8) | ((offset_bytes >> 8) << 12);
}

// pitch_macro: row pitch in 32-block macro tiles; b: log2 of the bytes per block.
constexpr uint32_t Tiled2D(uint32_t x, uint32_t y, uint32_t pitch_macro, uint32_t b) {
  const uint32_t outer = ((y >> 5) * pitch_macro + (x >> 5)) << 6;
  const uint32_t inner = (((y >> 1) & 7) << 3) | (x & 7);
  const uint32_t bank = (y >> 4) & 1;
  const uint32_t pipe = ((x >> 3) & 3) ^ (((y >> 3) & 1) << 1);
  return Combine((outer | inner) << b, bank, pipe, y & 1);
}

// height_macro: slice pitch in 16-row units.
constexpr uint32_t Tiled3D(uint32_t x, uint32_t y, uint32_t z, uint32_t pitch_macro, uint32_t height_macro,
                           uint32_t b) {
  const uint32_t outer = (((z >> 2) * height_macro + (y >> 4)) * pitch_macro + (x >> 5)) << 7;
  const uint32_t inner = ((z & 3) << 5) | (((y >> 1) & 3) << 3) | (x & 7);
  const uint32_t bank = ((y >> 3) ^ (z >> 2)) & 1;
  const uint32_t pipe = ((x >> 3) & 3) ^ (bank << 1);
  return Combine((outer | inner) << b, bank, pipe, y & 1);
}

// The byte step of d blocks along X inside a macro tile.
constexpr uint32_t XInMacroTile(uint32_t d, uint32_t b) { return Combine((d & 7) << b, 0, (d >> 3) & 3, 0); }

// In scaled data each group of guest blocks (a 128- or 64-byte piece of the tiled layout) becomes
// scale x times scale y host groups stored one after another. guest_offset is the tiled offset of
// the guest group that holds host block (x, y).
template <class GuestOffset>
uint32_t ScaledOffset(uint32_t x, uint32_t y, uint32_t b, uint32_t scale_x, uint32_t scale_y,
                      GuestOffset guest_offset) {
  const uint32_t gw = b >= 3 ? 5 - b : 4;
  const uint32_t gh = 3 - std::min(b, 2u);
  // A scale of 0 reads as 1: no guest group is made of zero host groups.
  const uint32_t sx = std::max(scale_x, 1u);
  const uint32_t sy = std::max(scale_y, 1u);
  const uint32_t host_group_x = x >> gw;
  const uint32_t host_group_y = y >> gh;
  const uint32_t guest_group_x = host_group_x / sx;
  const uint32_t guest_group_y = host_group_y / sy;
  const uint32_t hx = host_group_x - sx * guest_group_x;
  const uint32_t hy = host_group_y - sy * guest_group_y;
  const uint32_t address = guest_offset(guest_group_x << gw, guest_group_y << gh) * sx * sy;
  return address + (((hx * sy + hy) << (gw + b + gh)) | ((y & ((1u << gh) - 1)) << (gw + b)) |
                    ((x & ((1u << gw) - 1)) << b));
}

}  // namespace orvix::graphics::metal::tiling
