// A device's channel set: up to eight timed entries that the input devices and the game frame step.
// Only the stop of every entry is built yet; stepping running entries, and releasing what an entry
// holds, come with the channel routines themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::math {

// DeviceChannelEntry::state.
enum DeviceChannelState : uint32_t {
  kChannelIdle = 0,
  kChannelRunning = 1,
  kChannelPausedRunning = 2,
  kChannelPausedIdle = 3,
};

struct DeviceChannelEntry {
  orvix::be<uint32_t> word0;
  orvix::be<float> scale;
  uint8_t bytes8[16];
  uint8_t id;
  uint8_t padding25[3];
  orvix::be<uint32_t> state;  // DeviceChannelState
  uint8_t bytes32[4];
};
static_assert(offsetof(DeviceChannelEntry, scale) == 4 && offsetof(DeviceChannelEntry, id) == 24 &&
              offsetof(DeviceChannelEntry, state) == 28);
static_assert(sizeof(DeviceChannelEntry) == 36);

inline constexpr uint32_t kDeviceChannelEntries = 8;

struct DeviceChannel {
  uint8_t bytes0[4];
  uint8_t entry_count;  // at most kDeviceChannelEntries
  uint8_t padding5[3];
  DeviceChannelEntry entries[kDeviceChannelEntries];
};
static_assert(offsetof(DeviceChannel, entry_count) == 4 && offsetof(DeviceChannel, entries) == 8);
static_assert(offsetof(DeviceChannel, entries[1].state) == 36 + 36);

// The id that selects every entry.
inline constexpr uint8_t kEveryChannel = 0xFF;

// Steps the entries that id selects (its low byte) by time. kEveryChannel with a time at or below 0
// stops every entry at once: each becomes idle. Other steps only record the call
// (game/core/least_form_calls.h).
void GameSlotStep(uint32_t channel, uint32_t id, float time);

}  // namespace tarn::math
