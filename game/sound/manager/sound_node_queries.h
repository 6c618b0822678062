// Node tree queries that the playback code asks before a node plays.
#pragma once

#include <cstdint>

namespace tarn::sound {

// 1 when the output device can play the node directly with the request: a device that takes voices,
// a request without whole-voice parameters, and a type-1 wave the device can play or a present
// type-6 node whose slots are all mono. Containers and type 9 are played through a voice object
// (0) until their layouts are known.
uint32_t SoundNodeIsPlayable(uint32_t node, uint32_t request);

// The three format words a node needs, into out: the largest slot words of a type-6 node (word 1
// from each slot's second word, word 2 from its channel, word 3 from its first word), zeros for
// every other type until their layouts are known.
void SoundNodeFormatMax(uint32_t node, uint32_t out[3]);

// Types 1, 6 and 9: the manager's node query A (least form: recorded, 0 until the node types
// exist); 0 for a null node and any other type.
int32_t SoundNodeQueryA(uint32_t node);

}  // namespace tarn::sound
