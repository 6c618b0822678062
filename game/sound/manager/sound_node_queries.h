// Node tree queries that the playback code asks before a node plays.
#pragma once

#include <cstdint>

namespace tarn::sound {

// 1 when the output device can play the node directly with the request: a device that takes voices,
// a request without whole-voice parameters, and a type-1 wave the device can play or a present
// type-6 node whose slots are all mono. Containers and type 9 are played through a voice object
// (0) until their layouts are known.
uint32_t SoundNodeIsPlayable(uint32_t node, uint32_t request);

}  // namespace tarn::sound
