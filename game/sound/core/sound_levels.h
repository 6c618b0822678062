// Object levels and per-key link values: set at once, evaluated along a running ramp, and
// ramped to a target over a duration along a curve; and the parameter records that an owner's
// callbacks give an instance's parameter block. Levels and link values are signed 16.16 words;
// callers hold mutex A unless a routine says it takes it.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Ends a running ramp and sets the level.
void SoundObjectLevelSetNow(int32_t owner, int32_t level);
// The level, along a running ramp when advance is not 0 (an ended ramp is cleared then).
int32_t SoundObjectLevelNow(int32_t owner, uint32_t advance);
// Sets the key's link value on the owner, appending its link record when needed; 0 removes it.
void SoundLinkValueSetNow(int32_t key, int32_t owner, int32_t value);
// The key's link value on the owner (0 without a link); a ramp that ended at 0 removes the link.
int32_t SoundLinkValueNow(int32_t key, int32_t owner, uint32_t advance);
// The block's table and current record from the owner's parameter callbacks, given value.
void SoundOwnerParamRecords(uint32_t value, int32_t owner, uint32_t block);

// The owner's level or the key's link value to a target over seconds along curve; at once for
// a zero duration. A ramp started during another starts from the value reached.
void SoundObjectRampStart(int32_t owner, int32_t level, float seconds, uint32_t curve);
void SoundLinkRampStart(int32_t key, int32_t owner, int32_t target, float seconds, uint32_t curve);
// Runs the level action in the slot for the key and owner; 1.
uint32_t SoundActionLevel(int32_t key, int32_t owner, uint32_t slot);
// Under mutex A: the level set at once, and read back as a float (a running ramp's target).
void SoundObjectSetLevel(int32_t owner, float level);
float SoundObjectGetLevel(int32_t owner);
// Under mutex A: the float of the object whose handle the word at handle_address holds; zero for
// a word that cannot be read or a handle the map does not have. Least form: the object's level,
// the one float the engine core keeps for every object.
float SoundObjectFloatQuery(uint32_t handle_address);
// Under mutex A: the key's link value on the owner set at once, ramped to level over seconds along
// curve, and read as a float (0 when the owner holds no link for the key).
void SoundObjectKeyLevelApply(int32_t key, int32_t owner, float level);
void SoundObjectRampB(int32_t key, int32_t owner, float level, float seconds, uint32_t curve);
float SoundObjectGetLevelB(int32_t key, int32_t owner);

}  // namespace tarn::sound
