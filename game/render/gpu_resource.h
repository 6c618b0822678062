// The device layer's wrappers of GPU objects: the reference-counted surface record that holds a
// colour or depth surface with its EDRAM tiles, the render textures that passes draw into, and the
// EDRAM range words of the device record's free and shared lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint16_t kNoEdramTile = 0xFFFF;

struct GpuResourceRecord {
  orvix::be<uint16_t> ref_count;  // 0 at creation; the creator adds the first reference
  uint8_t byte2;
  uint8_t byte3;
  orvix::be<uint32_t> surface;      // the library surface, 0 when none
  orvix::be<uint32_t> byte_size;    // counted in the GPU memory count
  orvix::be<uint16_t> edram_base;   // kNoEdramTile when the surface holds no tiles
  orvix::be<uint16_t> edram_count;  // kNoEdramTile until set
  uint8_t edram_shared;             // 1 when the tiles belong to the shared list
  uint8_t bytes17[3];
};
static_assert(offsetof(GpuResourceRecord, surface) == 4 && offsetof(GpuResourceRecord, byte_size) == 8);
static_assert(offsetof(GpuResourceRecord, edram_base) == 12 && offsetof(GpuResourceRecord, edram_count) == 14);
static_assert(offsetof(GpuResourceRecord, edram_shared) == 16 && sizeof(GpuResourceRecord) == 20);

// A texture that a pass renders into, with the size asked for and the size of its texture.
struct RenderTexture {
  orvix::be<uint32_t> requested_width;
  orvix::be<uint32_t> requested_height;
  orvix::be<uint32_t> texture_width;
  orvix::be<uint32_t> texture_height;
  orvix::be<uint32_t> texture;       // TextureRecord, 0 when it could not be made
  orvix::be<uint32_t> depth_header;  // 40-byte depth-surface header, made on first use
  orvix::be<uint32_t> owned_block;   // freed with the render texture
  orvix::be<uint32_t> colour_header;  // 40-byte colour header over the same memory, made on first use
};
static_assert(offsetof(RenderTexture, texture_width) == 8 && offsetof(RenderTexture, texture) == 16);
static_assert(offsetof(RenderTexture, depth_header) == 20 && offsetof(RenderTexture, colour_header) == 28);
static_assert(sizeof(RenderTexture) == 32);

// An EDRAM range word: base tile in bits 20-31, tile count in bits 8-19, kEdramRangeMark always set,
// user count in bits 0-6 (shared ranges only).
struct EdramRangeEntry {
  static constexpr uint32_t kMark = 0x80;
  static constexpr uint32_t kUserMask = 0x7F;
  static constexpr uint32_t kTileMask = 0xFFF;

  uint32_t word;

  static constexpr EdramRangeEntry Make(uint32_t base, uint32_t count, uint32_t users) {
    return {((base & kTileMask) << 20) | ((count & kTileMask) << 8) | kMark | (users & kUserMask)};
  }
  constexpr uint32_t base() const { return word >> 20; }
  constexpr uint32_t count() const { return (word >> 8) & kTileMask; }
  constexpr uint32_t end() const { return base() + count(); }
  constexpr uint32_t users() const { return word & kUserMask; }
};
static_assert(EdramRangeEntry::Make(0, 2048, 0).word == 0x00080080);

// Drops one reference of a surface record (16-bit wrap); at the last one the library surface, its
// EDRAM tiles and its count in the GPU memory count are given back and the record is freed. A record
// already at 0 wraps to 0xFFFF and frees nothing.
void GpuResourceRelease(uint32_t record);
// Adds one reference; nothing for 0.
void GpuResourceAddRef(uint32_t record);

}  // namespace tarn::render
