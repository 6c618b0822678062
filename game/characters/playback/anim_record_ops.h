// The whole-record operations of an animation record (AnimRecord): creation when its object gains
// the animation type bit, the copy of one object's playback settings into another's record, and
// the reset when the object leaves the world (default clip restarted, model back in its bind pose).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/characters/playback/anim_record.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

// The two defaults of AnimRecord::defaults, set at creation, copy and reset.
inline constexpr float kAnimRecordDefaultA = 1.0f;
inline constexpr float kAnimRecordDefaultB = 1.0f;
inline constexpr uint16_t kAnimNoIndex = 0xFFFF;

// skeleton_flags bits that the copy and creation touch.
inline constexpr uint8_t kAnimRootBlendMode = 0xC0;  // bits 7-6
inline constexpr uint8_t kAnimCopiedSetting = 0x10;
inline constexpr uint8_t kAnimStateBit = 0x08;

// The bank is objects::AnimSequence (first clip id base_index, clip count part_count, default
// clip offset default_part, clip records from +16) and the bank set objects::AnimSet (default clip
// id value).

// A new record in its start state (entry slot 0xFFFF, empty lists, rate 1). The heap's failure
// gives 0.
uint32_t AnimRecordCreate();
// Copies the playback settings of source into destination (bank, bank set, flags, motion mode,
// node links); destination keeps its playback record, rate, pose vectors and registration.
void AnimRecordCopy(uint32_t destination, uint32_t source);
// Start state again for an object taken out of the world: node links freed, playback record
// cleared, the bank's default clip started, bind pose written, registration id removed.
void AnimRecordReset(uint32_t record, uint32_t object);
// Counted-reference setters; setting the bank set always drops the bank.
void AnimRecordSetBank(uint32_t record, uint32_t bank);
void AnimRecordSetBankSet(uint32_t record, uint32_t set);
// The model resets of the reset, through a CharacterBinding.
void AnimBindPoseReset(uint32_t binding);
void AnimModelNodesReset(uint32_t binding);
// Compact lists {u32 data, u8 capacity, u8 count} of 24- and 32-byte elements: cleared, and with
// a non-zero capacity given room for that many elements.
void CompactArrayInit24(uint32_t list, uint8_t capacity);
void CompactArrayInit32(uint32_t list, uint8_t capacity);

// The embedded playback record of an animation record.
inline uint32_t AnimRecordPlayback(uint32_t record) { return record + uint32_t(offsetof(AnimRecord, playback)); }

}  // namespace tarn::characters
