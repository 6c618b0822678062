/*
 * Defines two engine records placed by name, and the release of a 16-bit count at a block's start.
 */
#include "game/render/engine_services.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/ref_counted16.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<TextureSlotRecord> g_texture_slot_record{"render.texture_slot_record"};
bridge::PlacedGuestGlobal<ChannelTableRecord> g_channel_table_record{"render.channel_table_record"};

void RefCounted16ReleasePlain(uint32_t record) {
  orvix::be<uint16_t>& count = core::GuestRef<orvix::be<uint16_t>>(record);
  const uint16_t old = count;
  count = uint16_t(old - 1);
  // Tests the old count: 2 leaves 1 and returns, 1 goes on to free.
  if (old != 1) return;
  core::HeapLockScope lock;
  core::HeapFree(record);
}

}  // namespace tarn::render
