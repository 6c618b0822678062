// The resource types of fonts (0x19D4) and parts objects (0x4CD8): the font's glyph cells and
// material from its block, and a parts object inside a small counted holder that the effect system
// releases. Both give their record with count 0 (the acquirer takes the reference) and 0 for an
// empty block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint16_t kFontResourceType = 0x19D4;
inline constexpr uint16_t kPartsObjectType = 0x4CD8;

struct PartsObjectHolder {
  orvix::be<uint16_t> ref_count;
  uint8_t padding2[2];
  orvix::be<uint32_t> object;  // PartsObject
};
static_assert(offsetof(PartsObjectHolder, object) == 4 && sizeof(PartsObjectHolder) == 8);

// A new FontResource from the element's block, or 0 when the block is empty, cut short, or its
// material cannot be acquired (the new font is then freed).
uint32_t FontLoadFromStream(uint32_t handle, uint32_t argument);
// The same from the block open in the object directory, at its cursors.
uint32_t FontReadStream(uint32_t handle);
// A new holder of a parts object read from the element's block, or 0 when the block is empty or
// there is no room.
uint32_t PartsObjectLoadFromStream(uint32_t handle, uint32_t argument);
uint32_t PartsObjectReadStream(uint32_t handle);
// Drops one reference; the last one deletes the parts object, takes the holder out of the object
// directory and frees it.
void PartsObjectHolderRelease(uint32_t holder);

}  // namespace tarn::render
