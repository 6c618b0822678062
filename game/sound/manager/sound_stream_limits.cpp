/*
 * Keeps two words in one named guest global, stored together by the setter and read back singly;
 * the values are neither checked nor clamped.
 */
#include "game/sound/manager/sound_stream_limits.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<SoundStreamLimits> g_sound_stream_limits{"sound.stream_limits"};

void SoundMgrSetStreamLimits(uint32_t stream_limit, uint32_t stream_interval) {
  g_sound_stream_limits->stream_limit = stream_limit;
  g_sound_stream_limits->stream_interval = stream_interval;
}

uint32_t SoundMgrStreamLimit() { return g_sound_stream_limits->stream_limit; }
uint32_t SoundMgrStreamInterval() { return g_sound_stream_limits->stream_interval; }

}  // namespace tarn::sound
