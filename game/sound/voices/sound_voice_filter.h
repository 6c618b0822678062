// The distance filter of a voice output chain: a one-pole low-pass over its one source, whose
// cutoff the chain lowers as the sound moves away.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/voices/sound_send_nodes.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundVoiceFilterMaxChannels = 2;

struct SoundVoiceFilter {
  SoundOneSourceNode base;
  be<float> cutoff;  // Hz; +infinity (after creation) passes the source unchanged
  be<float> state[kSoundVoiceFilterMaxChannels];  // last output per channel
};
static_assert(offsetof(SoundVoiceFilter, cutoff) == 36 && offsetof(SoundVoiceFilter, state) == 40);
static_assert(sizeof(SoundVoiceFilter) == 48);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_voice_filter_table;
// Fills the filter's class table; a start-up initialiser.
void SoundVoiceFilterTableStaticInit();

// Made into the slot and initialised with the format at parameter: 0, or -1 with the slot
// untouched.
int32_t SoundVoiceFilterCreate(uint32_t slot, uint32_t parameter);
void SoundVoiceFilterSetCutoff(uint32_t filter, float cutoff);
// The share of the distance to the input that each output sample moves: 1 - e^(-2 pi fc / fs),
// 1 (unchanged) for a NaN cutoff or a rate of 0, 0 (the output holds where it is) for a cutoff at
// or below 0.
float SoundVoiceFilterCoefficient(float cutoff, uint32_t rate);
// Slot 14: held 1, ended 2 (no frames); else the source's pull, low-passed.
int32_t SoundVoiceFilterPull(uint32_t filter, uint32_t request, uint32_t produced, uint32_t requester);

}  // namespace tarn::sound
