// Texture resource records as their users hold them: a 16-bit reference count first, flags in the
// third byte, and the owner that a forwarding record passes its releases to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct TextureRecord {
  orvix::be<uint16_t> ref_count;
  uint8_t flags;  // TextureFlags
  uint8_t byte3;
  orvix::be<uint32_t> owner;  // the record releases go to, with TextureFlags::kForwardsToOwner
};
static_assert(offsetof(TextureRecord, flags) == 2 && offsetof(TextureRecord, owner) == 4);

struct TextureFlags {
  static constexpr uint8_t kForwardsToOwner = 0x08;
  static constexpr uint8_t kNeverCounted = 0x10;
};

// Drops one reference of the texture; the last one releases it. Nothing for 0, for a record that is
// never counted, or (logged) for a count already at 0.
void TextureRecordRelease(uint32_t texture);

// Drops one reference of a texture resource; the last one frees it under the heap lock (its device
// resources come with the texture cache). A null texture or one that holds no reference is
// refused (logged).
void TextureRelease(uint32_t texture);
// The engine's drop of a deferred texture: one reference, through TextureRelease.
void TextureDropRef(uint32_t texture);

}  // namespace tarn::render
