// Starting a platform voice within the layer's voice limit, and keeping its engine-side
// description current under the voice's lock: the description record handed to its description
// node, change records applied later, and the voice's first effect run or bypassed by the
// description's effect table.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The number of voices the layer lets play at once (SoundOutVoiceCount).
inline constexpr uint32_t kSoundOutVoiceLimit = 96;
inline constexpr uint32_t kSoundOutLimitTraceChannel = 23;
// An effect table entry of this kind keeps the voice's first effect running.
inline constexpr uint8_t kSoundOutEffectEntryKind = 1;

// Sets the looping flag from the block, applies the block (its result not acted on), submits the
// buffer and starts the library voice: 1 started (counted), 0 at the limit or when the library
// refused.
uint32_t SoundOutPlatformVoiceStart(uint32_t voice, uint32_t block);
// The description assigned, then the start; 0 at the limit with the voice untouched.
uint32_t SoundOutPlatformVoicePlay(uint32_t voice, uint32_t block, uint32_t description);
// Copies the description record into the voice and hands it and its table to the description
// node; 1.
uint32_t SoundOutPlatformVoiceAssignEntry(uint32_t voice, uint32_t description);
// Applies the parts of a change record its flags name; 1.
uint32_t SoundOutPlatformVoiceApplyChange(uint32_t voice, uint32_t change);
// Runs the voice's first effect when the table holds an entry of kind 1, else bypasses it; the
// library is called only on a change.
void SoundOutPlatformVoiceSyncEffect(uint32_t voice, uint32_t table_object);

}  // namespace tarn::sound
