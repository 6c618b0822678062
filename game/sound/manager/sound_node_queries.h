// Node tree queries that the playback code asks before a node plays.
#pragma once

#include <cstdint>

namespace tarn::sound {

// 1 when the output device can play the node directly with the request: a device that takes voices,
// a request without whole-voice parameters, and a type-1 wave the device can play, a present
// type-6 node whose slots are all mono or a playlist whose every entry is playable (an empty one
// too). The other containers are never played directly; type 9 is played through a voice object
// (0) until its layout is known. Walks end at the container depth bound.
uint32_t SoundNodeIsPlayable(uint32_t node, uint32_t request);

// The three format words a node needs, into out: the largest slot words of a type-6 node (word 1
// from each slot's second word, word 2 from its channel, word 3 from its first word), the largest
// of a playlist's entries, zeros for the other containers and for types 1 and 9 until their
// layouts are known.
void SoundNodeFormatMax(uint32_t node, uint32_t out[3]);

// Types 1, 6 and 9: the manager's node query A (least form: recorded, 0 until the node types
// exist); 0 for a null node and any other type.
int32_t SoundNodeQueryA(uint32_t node);

// 1 when the node's voices join the send bus's voice set; 0 for a null node and a type outside 1..8
// (least form: recorded, 0 for the others until the node types exist).
uint32_t SoundMgrNodePredicate(uint32_t node);

}  // namespace tarn::sound
