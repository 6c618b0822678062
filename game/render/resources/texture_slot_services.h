// What the resource side does with texture slot bindings: reading a material's texture reference,
// copying a binding, leaving an entry, making a reduced substitute and marking the textures of the
// residency record's array. The loader itself (TextureLoader) comes with the resource readers; the
// request job hands it each queued entry.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// Advanced by every binding read or copied.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_texture_binding_counter;

// Takes the binding out of the entry's chain and drops one use; the last use unlinks the entry
// from its list and frees it. 0 when the binding is not in the chain.
uint8_t TextureSlotEntryRelease(uint32_t entry, uint32_t binding);
// Reads a binding: its texture reference is one id of the load stream's id cursor, acquired from
// the resource registry as the binding's own texture and, when already loaded, its resolved one;
// the binding holds one reference on each.
void TextureSlotRead(uint32_t binding, uint32_t kind, uint32_t flags);
// destination (reset) takes the source's textures, one reference each on own and resolved, and
// joins the source's entry.
void TextureSlotCopy(uint32_t destination, uint32_t source);
// A new texture record (count 0) standing for the texture without its largest level.
uint32_t TextureCreateReduced(uint32_t texture);
// Collector mark of a texture held in the residency record's array or deferred releases.
void GcMarkTextureArrayElement(uint32_t texture);

}  // namespace tarn::render
