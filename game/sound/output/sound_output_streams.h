// The output device's stream operations: PCM stream instances made for a source node, put on the
// layer's stream list (sound_output_lists.h), given their parameters, asked whether ready and
// released. The manager calls them with mutex B held.
#pragma once

#include <cstdint>

#include "game/sound/output/sound_output_lists.h"
#include "game/sound/output/sound_pcm_stream.h"

namespace tarn::sound {

// The stream instance on the list, or kSoundOutStreamRefused with nothing kept.
uint32_t SoundOutputStreamCreate(uint32_t device, uint32_t source, uint32_t manager_node, uint32_t arg);
// The instance's parameter update, 0 when either argument is null.
uint32_t SoundOutputStreamSetParams(uint32_t device, uint32_t stream, uint32_t params);
// 1 when the stream was listed: a stream never started is freed by the next pass without a stop,
// any other drains first. 0 when it is not on the list.
uint32_t SoundOutputStreamRelease(uint32_t device, uint32_t stream);
// 1 when the stream is non-null, its word +8 non-zero and its word +44 is 1.
uint32_t SoundOutputStreamReady(uint32_t device, uint32_t stream);

}  // namespace tarn::sound
