// Textures from the load stream and the TextureSlot records that name textures by id: the type
// handler of textures, and the load, bind, copy, clear and collector mark of a slot. A loaded or
// copied slot is listed in the residency record's slot list until it is cleared.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// A texture entry of the load stream: a little-endian header, the optional extra value, then the
// level data up to the entry's end.
struct TextureStreamHeader {
  static constexpr uint32_t kSize = 8;
  static constexpr uint32_t kExtraSize = 2;       // after the header when kHasExtra is set
  static constexpr uint8_t kLevelMask = 0x3F;     // of the level byte
  static constexpr uint8_t kHasExtra = 0x40;
  static constexpr uint8_t kCompressed = 0x80;    // sets TextureImageFlags::kCompressed
  uint16_t width;
  uint16_t height;
  uint8_t levels;  // level count and the two bits above
  uint8_t format;  // engine pixel-format id
  uint8_t flags;   // the record's flag byte
  uint8_t kind;    // the usage handed to the texture's creation
  uint16_t extra;
};

// The resource type of texture entries.
inline constexpr uint16_t kTextureResourceType = 0x50E1;
inline constexpr uint32_t kNoTextureId = 0xFFFFFFFF;

// Slots loaded or copied and not yet cleared.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_texture_slot_count;

// The most levels a texture of width x height in format may have: one less than the levels down
// to a side of 1 for formats 8 to 12, two less for the others, and at least 1.
uint32_t TextureLevelLimit(uint32_t width, uint32_t height, uint32_t format);
// The type handler of textures: a new plain record (count 0) made from the element's entry, or the
// placeholder texture when the element has no entry. 0 (logged) when the entry is shorter than its
// header or the heap has no room.
uint32_t TextureLoadFromStream(uint32_t element);
// The texture of the open block's entry of size bytes (element names it in the log).
uint32_t TextureReadFromStream(uint32_t element, uint32_t size);
// Reads a slot from the load stream and binds it; the slot joins the residency record's list.
void TextureSlotLoad(uint32_t slot);
// 1 when the main texture was requested into the slot's texture, else 0 (the fallback went to its
// resolved texture, held).
uint8_t TextureSlotBindById(uint32_t slot, uint32_t fallback_id, uint32_t main_id);
// destination takes the source's texture and resolved texture (one reference each) and its entry.
void TextureSlotCopy(uint32_t destination, uint32_t source);
// Unlinks the slot, drops what it holds and takes it out of the residency record's list.
void TextureSlotClear(uint32_t slot);
void GcMarkTextureSlot(uint32_t slot);

}  // namespace tarn::render
