// The decoding stage of a track item by its decoder kind.
#pragma once

#include <cstdint>

namespace tarn::sound {

inline constexpr uint32_t kSoundDecoderPcm16Le = 1;
inline constexpr uint32_t kSoundDecoderBlockAdpcm = 2;
inline constexpr uint32_t kSoundDecoderImaAdpcm = 3;
inline constexpr uint32_t kSoundDecoderVorbis = 4;

// The kind's stage made into the slot by its creator: the creator's 0 or -1. A kind without a
// stage leaves the slot untouched and answers -1.
int32_t SoundDecoderStageCreate(uint32_t slot, uint32_t creation_argument, uint32_t kind, uint32_t description_slot);

}  // namespace tarn::sound
