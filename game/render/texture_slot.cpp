#include "game/render/texture_slot.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<TextureSlotContext> g_texture_slot_context{"render.texture_slot_context"};

void ResolveBoundTexture(uint32_t context, uint32_t slot) {
  TextureSlot& s = core::GuestRef<TextureSlot>(slot);
  if (s.own != 0u) {
    s.result = uint32_t(s.own);
    return;
  }
  const TextureSlotContext& c = core::GuestRef<TextureSlotContext>(context);
  const uint32_t index = s.index;
  if (c.slots == 0u || index >= c.count) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ResolveBoundTexture: slot index {} is outside the table of {}", index,
                    uint32_t(c.count));
    s.result = 0;
    return;
  }
  s.result = uint32_t(core::GuestRef<orvix::be<uint32_t>>(c.slots + 4 * index));
}

}  // namespace tarn::render
