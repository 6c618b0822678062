// What the world's life needs of the render engine before the engine is built: the channel table,
// the counted render-side records and mesh sets, and the collector
// marks of engine records (a view's is render_system.h's GcMarkEngineRoot). The releases drop one
// reference and free the record at the last.
// RefCounted16ReleasePlain is built in full.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// The engine's record of texture slots; a world load clears its load flag.
struct TextureSlotRecord {
  uint8_t bytes0[29];
  uint8_t texture_slot_mode;
  uint8_t world_load_flag;
  uint8_t padding31;
};
static_assert(offsetof(TextureSlotRecord, world_load_flag) == 30 && sizeof(TextureSlotRecord) == 32);
extern bridge::PlacedGuestGlobal<TextureSlotRecord> g_texture_slot_record;

// The channel table's record: two flag bytes that a world's destruction clears, and the table.
struct ChannelTableRecord {
  uint8_t flags[2];
  uint8_t padding2[2];
  orvix::be<uint32_t> table;  // 0 while there is none
};
static_assert(sizeof(ChannelTableRecord) == 8);
extern bridge::PlacedGuestGlobal<ChannelTableRecord> g_channel_table_record;

// The release of records that own nothing: the release from 1 frees the block (no registry entry
// to remove); a release at 0 wraps the count to 0xFFFF.
void RefCounted16ReleasePlain(uint32_t record);

}  // namespace tarn::render
