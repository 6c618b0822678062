// The engine core's range question for one sound of an API group B source: how far the sound can
// be heard. Least form: no sound of the engine core records an audible distance yet, so every
// sound answers the no-value sentinel, the answer for a sound without one. Tests put a recorder in
// its place.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The no-value answer: the sound has no audible distance (or the word names no sound).
inline constexpr float kSoundAudibleRangeNone = -1.0f;

// owner and handle are the sound's key, sound_word the address of the word that names the sound
// (0 there: no sound), then the words of its start as its instance record keeps them.
float SoundAudibleRangeGet(uint32_t owner, uint32_t handle, uint32_t sound_word, uint32_t curve, uint32_t selector,
                           float time, uint32_t word10, uint32_t word9, uint32_t word8);

using SoundAudibleRangeCall = float (*)(uint32_t owner, uint32_t handle, uint32_t sound_word, uint32_t curve,
                                        uint32_t selector, float time, uint32_t word10, uint32_t word9,
                                        uint32_t word8);
// The question in use (SoundAudibleRangeGet unless replaced); answers the one it replaces. 0
// restores SoundAudibleRangeGet.
SoundAudibleRangeCall SoundAudibleRangeCallSwap(SoundAudibleRangeCall call);
float SoundAudibleRangeAsk(uint32_t owner, uint32_t handle, uint32_t sound_word, uint32_t curve, uint32_t selector,
                           float time, uint32_t word10, uint32_t word9, uint32_t word8);

}  // namespace tarn::sound
