// Weight-group tracks (track kind 5): each channel with a curve and a target id other than
// kWeightGroupNotCollected gives one (id, run length, value) triple, kept in a WeightGroupSample in
// descending id order. The run length is one more than the curve-less channels just before it.
#pragma once

#include <cstdint>

namespace tarn::characters {

// The target id of a channel that is not collected.
inline constexpr uint8_t kWeightGroupNotCollected = 255;

// Samples track (an AnimTrack) at time with the key cursors of cursor (its AnimTrackCursor) into
// entry (a WeightGroupSample). record is the CharacterEvalRecord, not read.
void AnimEvalWeightGroupTrack(uint32_t record, uint32_t entry, uint32_t cursor, uint32_t track, float time);
// Inserts the triple at slot position (held to the count), moving the slots from there up by one.
// An entry that holds kWeightGroupValueCapacity triples already keeps them and drops the new one.
void WeightGroupInsert(uint32_t entry, uint8_t position, uint8_t id, uint8_t run, float value);

}  // namespace tarn::characters
