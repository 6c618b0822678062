// The game's sound-and-effect slots as the world switch sees them: a table of five slots, each
// with a channel set (game/math/device_channel.h) whose entries GameSlotStep stops.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/device_channel.h"
#include "orvix/memory/byte_order.h"

namespace tarn::math {

inline constexpr uint32_t kGameSlotCount = 5;
inline constexpr float kStopAtOnce = 0.0f;  // a time not above it stops a channel at once

struct GameSlotTable {
  orvix::be<uint32_t> word0;
  orvix::be<uint32_t> slots[kGameSlotCount];  // GameSlot, 0 for none
};
static_assert(sizeof(GameSlotTable) == 24);

struct GameSlot {
  orvix::be<uint32_t> words[5];
  orvix::be<uint32_t> channel_set;  // DeviceChannel, 0 for none
};
static_assert(offsetof(GameSlot, channel_set) == 20);

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_game_slot_table;  // GameSlotTable, 0 for none

}  // namespace tarn::math
