// The evaluation record of one character pass half: the character of the current update, the root
// matrices of the clip evaluation, three pose frames (A: the blend of the layers; B: one layer at a
// time; a third carried along) and the fields of the layer being evaluated, which tag the events
// it raises. The collector keeps its pointers and the frames' event records valid.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/characters/pose_frame.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

struct CharacterEvalRecord {
  be<uint32_t> event_list;  // a script value, set for the duration of an update
  be<uint32_t> binding;     // AnimBinding of the current update, or 0
  be<uint32_t> game_object;
  be<uint32_t> character_record;  // AnimRecord, or 0
  math::Matrix44 root_matrix;
  math::Matrix44 inverse_root_matrix;
  PoseFrame frame_a;
  PoseFrame frame_b;
  PoseFrame frame_c;
  be<uint16_t> layer_id;
  uint8_t event_byte;  // copied into the events; written by the playback side only
  uint8_t padding53235;
  be<float> layer_weight;
  be<float> layer_param_weight;
  uint8_t flag;
  uint8_t skeleton_flag;
  uint8_t padding53246[2];
};
static_assert(offsetof(CharacterEvalRecord, root_matrix) == 16 && offsetof(CharacterEvalRecord, frame_a) == 144);
static_assert(offsetof(CharacterEvalRecord, frame_b) == 17840 && offsetof(CharacterEvalRecord, frame_c) == 35536);
static_assert(offsetof(CharacterEvalRecord, layer_id) == 53232 && offsetof(CharacterEvalRecord, event_byte) == 53234);
static_assert(offsetof(CharacterEvalRecord, layer_weight) == 53236);
static_assert(offsetof(CharacterEvalRecord, layer_param_weight) == 53240);
static_assert(offsetof(CharacterEvalRecord, flag) == 53244 && offsetof(CharacterEvalRecord, skeleton_flag) == 53245);
static_assert(sizeof(CharacterEvalRecord) == 53248);

// Empties a frame: flags, counts and the event count 0, part weights the unit; transforms,
// weight-group values and event rows keep their stale values.
void PoseFrameReset(uint32_t frame);
// Prepares the record for one update of binding's character (binding may be 0).
void CharacterEvalBind(uint32_t record, uint32_t binding);
// The collector's routine of the record: its block, event list, pointers and the frames' events.
void CharacterEvalGcVisit(uint32_t record);
void PoseFrameGcRelocate(uint32_t frame);
void AnimBindingGcRelocate(uint32_t binding);
// Whether the record's character is animated (0 without a character record).
bool CharacterEvalAnimated(uint32_t record);
void CharacterEvalSetAnimated(uint32_t record);

}  // namespace tarn::characters
