// What the nodes ask of the manager about a description and a playing instance's parameters: the
// description's channel count, and the mix of one track from the instance's parameter record
// (the output layer's settings block) and the manager's pan mode word.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The channel count of a description of type 1 or 9; 0 for other types and for none.
uint32_t SoundDescriptionChannels(uint32_t description);
// The manager's pan mode word (0 by position, 2 by angle, after the speaker mode).
uint32_t SoundMgrGetField152(uint32_t manager);
// Pitch, level and pan position from the parameters into the mix record, with the manager's pan
// mode: mode 0 for a type-1 description of two or more channels, and 0 in place of 2 when bit 0
// of the parameters' flags is set.
void SoundTrackMixCompute(uint32_t params, uint32_t mix, uint32_t mode, uint32_t description);

}  // namespace tarn::sound
