/*
 * Handles a step request for a channel set by recording the call, then carrying it out only when
 * it is a stop of every entry. The stop changes states and leaves the entries' other fields alone.
 */
#include "game/math/device_channel.h"

#include <algorithm>
#include <bit>

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/math/math_log.h"
#include "orvix/log.h"

namespace tarn::math {

void GameSlotStep(uint32_t channel, uint32_t id, float time) {
  core::LeastFormCallRecord("GameSlotStep", channel, id, std::bit_cast<uint32_t>(time));
  // Only the low byte of id counts, so 0x1FF selects every entry too. The negated test also turns
  // away a NaN time.
  if (uint8_t(id) != kEveryChannel || !(time <= 0.0f)) return;
  DeviceChannel& c = core::GuestRef<DeviceChannel>(channel);
  if (c.entry_count > kDeviceChannelEntries) {
    ORVIX_LOG_WARN(MathLog(), "channel set {:#010x} counts {} entries: only {} exist", channel, c.entry_count,
                   kDeviceChannelEntries);
  }
  // Keeps the loop inside the array: a count of 12 idles 8 entries.
  const uint32_t n = std::min<uint32_t>(c.entry_count, kDeviceChannelEntries);
  for (uint32_t k = 0; k < n; ++k) c.entries[k].state = kChannelIdle;
}

}  // namespace tarn::math
