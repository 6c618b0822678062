// What the world's life needs of the render resources: the global eight-slot texture record. Its
// font release is RefCounted16ReleaseG (game/render/text_mesh_state.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/render/text_mesh_state.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kTextureSlots8Count = 8;
inline constexpr uint32_t kNoTextureSlot = 0xFFFFFFFF;
struct TextureSlots8 {
  orvix::be<uint32_t> first;
  orvix::be<uint32_t> pairs[kTextureSlots8Count][2];
};
static_assert(sizeof(TextureSlots8) == 68);
extern bridge::PlacedGuestGlobal<TextureSlots8> g_texture_slots8;

}  // namespace tarn::render
