// The manager's stream settings that the data sources and the streaming start read: how many
// streams may be opening at once and the asynchronous reader's interval word. Both are 0 until
// the manager's set-up stores them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

struct SoundStreamLimits {
  orvix::be<uint32_t> stream_limit;
  orvix::be<uint32_t> stream_interval;
};
static_assert(offsetof(SoundStreamLimits, stream_interval) == 4 && sizeof(SoundStreamLimits) == 8);

extern bridge::PlacedGuestGlobal<SoundStreamLimits> g_sound_stream_limits;

void SoundMgrSetStreamLimits(uint32_t stream_limit, uint32_t stream_interval);
uint32_t SoundMgrStreamLimit();
uint32_t SoundMgrStreamInterval();

}  // namespace tarn::sound
