// Texture slots of materials: a slot names its own texture or an index into the global slot
// table, and resolving it stores the texture it stands for in its result word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct TextureSlot {
  orvix::be<uint32_t> own;       // the slot's own texture, 0 when it takes the global slot's
  orvix::be<uint32_t> result;    // the resolved texture
  orvix::be<uint32_t> override_word;  // non-zero: result is already set and stays
  uint8_t bytes12[2];
  orvix::be<uint16_t> index;     // into the global slot table
};
static_assert(offsetof(TextureSlot, override_word) == 8 && offsetof(TextureSlot, index) == 14);
static_assert(sizeof(TextureSlot) == 16);

// The global slot table: count TextureRecord addresses.
struct TextureSlotContext {
  orvix::be<uint32_t> slots;
  orvix::be<uint32_t> count;
};
static_assert(sizeof(TextureSlotContext) == 8);

extern bridge::PlacedGuestGlobal<TextureSlotContext> g_texture_slot_context;

// Stores the slot's texture in its result word: its own texture, else the global slot its index
// names; 0 (logged) for an index past the table.
void ResolveBoundTexture(uint32_t context, uint32_t slot);

}  // namespace tarn::render
