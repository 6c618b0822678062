// What the C++ implementations of the EDRAM kernels share: the EDRAM buffer's addressing, bounded
// word access to bindings (reads outside give zeros, writes outside are dropped, so that no guest
// value reaches memory past a buffer) and per-sample texel access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <span>

#include "orvix/graphics/pipeline/render_target/cache.h"
#include "orvix/metal/texels.h"

namespace orvix::graphics::metal::edram_host {

inline uint32_t LoadWord(std::span<const std::byte> bytes, uint64_t word_index) {
  uint32_t value = 0;
  if (bytes.size() >= 4 && word_index <= (bytes.size() - 4) / 4) std::memcpy(&value, bytes.data() + word_index * 4, 4);
  return value;
}

inline void StoreWord(std::span<std::byte> bytes, uint64_t word_index, uint32_t value) {
  if (bytes.size() >= 4 && word_index <= (bytes.size() - 4) / 4) std::memcpy(bytes.data() + word_index * 4, &value, 4);
}

inline void StoreBytes(std::span<std::byte> bytes, uint64_t offset, const void* data, size_t size) {
  if (bytes.size() >= size && offset <= bytes.size() - size) std::memcpy(bytes.data() + offset, data, size);
}

// Quotient by a float inverse, corrected by one step either way; a zero divisor gives 0 and 0.
struct Division {
  uint32_t quotient;
  uint32_t remainder;
};
inline Division FastDivide(uint32_t value, uint32_t divisor, float inverse) {
  if (divisor == 0) return {0, 0};
  // Kept inside the range of a u32 (NaN as 0), so that a wrong inverse gives a wrong quotient
  // rather than an undefined conversion; addresses made from it are checked anyway.
  constexpr float kLargestBelow2To32 = 4294967040.0f;
  const float estimate = float(value) * inverse;
  const uint32_t q0 = estimate >= 0.0f ? uint32_t(std::min(estimate, kLargestBelow2To32)) : 0;
  uint32_t q = q0;
  if (uint64_t(q) * divisor > value) {
    --q;
  } else if (uint64_t(q + 1) * divisor <= value) {
    ++q;
  }
  return {q, value - q * divisor};
}

// A sample position in an EDRAM surface, in samples of its bit depth and at the resolution scale.
struct EdramSurface {
  uint32_t base_tiles;
  uint32_t pitch_tiles;  // in tiles of the bit depth
  uint32_t tile_width;   // samples: (64-bit ? 40 : 80) * scale x
  uint32_t tile_height;  // 16 * scale y
  bool is_64bpp;
  bool is_depth;  // halves of each tile swapped
  bool wrap;      // tile indices modulo 2048

  static EdramSurface Make(uint32_t base_tiles, uint32_t pitch_tiles, bool is_64bpp, bool is_depth,
                           uint32_t scale_x, uint32_t scale_y, bool wrap = true) {
    return {base_tiles,
            pitch_tiles,
            (is_64bpp ? edram::kTileWidthSamples64bpp : edram::kTileWidthSamples32bpp) * scale_x,
            edram::kTileHeightSamples * scale_y,
            is_64bpp,
            is_depth,
            wrap};
  }

  // WordIndex in a row's part and a column's part, so that loops over pixels divide by the tile
  // size once per row and once per column; both need tile sizes other than 0.
  struct RowPart {
    uint64_t tile;
    uint64_t offset;
  };
  struct ColumnPart {
    uint32_t tile;
    uint32_t offset;
  };
  RowPart RowOf(uint32_t y) const {
    return {uint64_t(base_tiles) + uint64_t(y / tile_height) * pitch_tiles, uint64_t(y % tile_height) * tile_width};
  }
  ColumnPart ColumnOf(uint32_t x) const {
    uint32_t column = x % tile_width;
    if (is_depth) {
      const uint32_t half = tile_width / 2;
      column = column < half ? column + half : column - half;
    }
    return {x / tile_width, column};
  }
  uint64_t WordIndex(const RowPart& row, const ColumnPart& column) const {
    uint64_t tile = row.tile + column.tile;
    if (wrap) tile &= edram::kTileMask;
    const uint64_t index = tile * tile_width * tile_height + row.offset + column.offset;
    return is_64bpp ? index * 2 : index;
  }

  // The index of the sample's (first) 32-bit word.
  uint64_t WordIndex(uint32_t x, uint32_t y) const {
    if (tile_width == 0 || tile_height == 0) return 0;
    return WordIndex(RowOf(y), ColumnOf(x));
  }
};

// Where an EDRAM sample of a surface of this MSAA mode lies in the host texture: pixel and sample.
// A 2x texture holds the lower sample row in its sample 0 and the upper one in sample 1, as the host
// rasterises them; where 2x is kept in a 4-sample texture, the rows are its samples 0 and 3.
struct HostSample {
  uint32_t x;
  uint32_t y;
  uint32_t sample;
};
inline HostSample HostSampleOf(uint32_t sample_x, uint32_t sample_y, xenos::MsaaSamples msaa,
                               uint32_t texture_samples) {
  switch (msaa) {
    case xenos::MsaaSamples::k2X:
      return {sample_x, sample_y >> 1, texture_samples >= 4 ? (sample_y & 1) * 3 : (sample_y & 1) ^ 1};
    case xenos::MsaaSamples::k4X: return {sample_x >> 1, sample_y >> 1, (sample_x & 1) | (sample_y & 1) << 1};
    default: return {sample_x, sample_y, 0};
  }
}
// The inverse for a 2-sample (2x) or 4-sample (4x) host texture: the EDRAM sample of a host pixel's sample.
inline void EdramSampleOfHost(uint32_t x, uint32_t y, uint32_t host_sample, xenos::MsaaSamples msaa,
                              uint32_t& sample_x, uint32_t& sample_y) {
  switch (msaa) {
    case xenos::MsaaSamples::k2X:
      sample_x = x, sample_y = (y << 1) | ((host_sample & 1) ^ 1);
      return;
    case xenos::MsaaSamples::k4X:
      sample_x = (x << 1) | (host_sample & 1), sample_y = (y << 1) | ((host_sample >> 1) & 1);
      return;
    default: sample_x = x, sample_y = y;
  }
}
// The EDRAM sample of a pixel's guest sample: bit 0 of the sample selects the next sample row, bit 1
// (4x) the next sample column.
inline void EdramSampleOf(uint32_t x, uint32_t y, uint32_t sample, xenos::MsaaSamples msaa, uint32_t& sample_x,
                          uint32_t& sample_y) {
  switch (msaa) {
    case xenos::MsaaSamples::k2X:
      sample_x = x, sample_y = (y << 1) | (sample & 1);
      return;
    case xenos::MsaaSamples::k4X:
      sample_x = (x << 1) | ((sample >> 1) & 1), sample_y = (y << 1) | (sample & 1);
      return;
    default: sample_x = x, sample_y = y;
  }
}

// One sample of a multisampled image as an image of its own, for ReadTexel and WriteTexel; an
// absent sample gives an image without data.
inline orvix::metal::TexelImage SampleImage(orvix::metal::TexelImage image, uint32_t sample) {
  if (sample >= image.samples) return {};
  if (image.data) image.data += size_t(sample) * image.bytes_per_sample;
  image.bytes_per_sample *= image.samples;
  image.samples = 1;
  return image;
}

}  // namespace orvix::graphics::metal::edram_host
