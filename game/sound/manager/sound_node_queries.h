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

// The manager's node query A on types 1, 6 and 9. What it answers for them is not given, so a
// caller may rely only on 0 for a null node and the other types; it answers 0 for every node.
int32_t SoundNodeQueryA(uint32_t node);

// 1 when the node's voices join the send bus's voice set. The test over the node kinds is not
// given, so a caller may rely only on 0 for a null node and a kind outside 1..8; it answers 0
// for every node (no stream voice joins the send bus's set).
uint32_t SoundMgrNodePredicate(uint32_t node);

}  // namespace tarn::sound
