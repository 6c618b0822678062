// A playback's slot record as the sound's settings that voice requests, platform voices and
// playback objects take (both are SoundPlayParams): one conversion for every caller.
#pragma once

#include <cstdint>

namespace tarn::sound {

// A sequence start entry that names none.
inline constexpr uint32_t kSoundSequenceStartNone = 4095;

// Fills the settings from the slot record: pitch, level, pan, position, velocity, the flag bits
// both readers share (0 at the listener / whole-voice values, 1 no Doppler, 2 own distance
// model), the mix block and the own distance model; the rest of the block is cleared and the
// sequence start names none.
void SoundSettingsFromPlayParams(uint32_t block, uint32_t params);
// count records to count blocks in a new engine heap array; 0 when there is no room (or count 0).
uint32_t SoundSettingsFromPlayParamsRun(uint32_t params, uint32_t count);

}  // namespace tarn::sound
