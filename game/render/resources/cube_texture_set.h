// Cube texture sets (type 0x0EA2): up to sixteen cube textures as raw data, each made into a cube
// texture whose record goes to a slot of the render set that the handler argument's chain leads
// to. Each texture's faces are filled level by level from 32-bit texels or from texels packed out
// of four 15-bit floats, and the level-0 average of the last texture made is written into the set.
//
// Outside data is bounded throughout: slot sizes by the block, each face's row count by that
// face's width at its level, every read by the slot's size. A slot whose texture cannot be made
// gets 0; a texture the slot held before is released first, so a reload gives its memory back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/render/lights/loaded_record.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint16_t kCubeTextureSetType = 0x0EA2;
inline constexpr uint32_t kCubeTextureSlots = 16;
inline constexpr uint32_t kCubeFaceCount = 6;
inline constexpr uint32_t kCubeMinimumEdge = 32;
inline constexpr uint32_t kCubeTexelModePacked = 1;

struct TextureSetRecord {
  orvix::be<uint16_t> ref_count;
  uint8_t unused2[2];
  orvix::be<uint32_t> word4;  // a pointer, relocated by the collector
  orvix::be<uint32_t> buffers[kCubeTextureSlots];  // only while the set loads
  orvix::be<uint32_t> sizes[kCubeTextureSlots];
};
static_assert(offsetof(TextureSetRecord, buffers) == 8 && offsetof(TextureSetRecord, sizes) == 72);
static_assert(sizeof(TextureSetRecord) == 136);

// The data's header (little-endian).
struct CubeTextureDataHeader {
  uint32_t mode;
  uint32_t levels;  // the low byte is used
  uint32_t edge;
};
inline constexpr uint32_t kCubeTextureHeaderBytes = 12;

// The value of a 15-bit float (bit 14 sign, bits 11-13 exponent, bits 0-10 mantissa); 0 gives the
// sums' start value.
float CubeHalfDecode(uint16_t h);

// The handler: a new set (no reference), or 0 for an empty block or an id list whose first id is
// not in the object registry.
uint32_t TextureDataLoadFromStream(uint32_t handle, uint32_t object);
// The same from the block open in the object directory, at its cursors.
uint32_t TextureDataReadStream(uint32_t object);
uint32_t TextureSetLoad(uint32_t set, uint32_t object);
// A cube texture record from size bytes of data, its level-0 average at out (four floats); 0 when
// the edge is below 32 or no texture can be made.
uint32_t TextureFromData(uint32_t out, uint32_t data, uint32_t size);
void TextureSetRelease(uint32_t set);
void GcMarkTextureSet(uint32_t set);

}  // namespace tarn::render
