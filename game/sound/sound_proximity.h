// Whether a game object is near enough to a listener candidate for its sound to get a positional
// source: the request descriptor's flags and proximity radius against the candidates of the
// SoundListenerRecord.
#pragma once

#include <cstdint>

namespace tarn::sound {

// GameObject::flags8 bits that make an object no position for sound.
inline constexpr uint8_t kSoundObjectNoPosition = 0x08 | 0x10;

// 1 when flags has kSoundRequestPositional and either kSoundRequestAlwaysInRange or a usable
// candidate lies within radius of object (a distance equal to the radius counts); else 0. With
// kSoundRequestClassB, candidates marked kSoundListenerExcluded are skipped. Object 0, no listener
// record, objects without a transform and distances that are not numbers give no pass. The first
// argument is not read.
uint8_t SoundListenerInRange(uint32_t manager, uint32_t object, uint32_t flags, float radius);

}  // namespace tarn::sound
