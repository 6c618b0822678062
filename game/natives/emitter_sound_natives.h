// The emitter sound natives: start the sounds of one emitter of the current object's emitter list
// (its main sound and its voices, and its level-set request) at once, after a delay, on a variant
// slot of the object's linked object or on an entry of its shape list, and stop them again. The
// emitter is picked by its index in the list; a channel of -1 is the emitter's default channel,
// any other value is taken as a byte. Each holds the sound lock for its whole run.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The most voice slots an emitter holds: the words from its first voice up to its level.
inline constexpr uint32_t kEmitterVoiceSlotLimit = 8;
inline constexpr int32_t kEmitterDefaultChannel = -1;
// An emitter marked so keeps its main sound when it is stopped.
inline constexpr uint8_t kEmitterKeepsMainSound = 0xFF;

// The main sound's handle, kSoundNoHandle when none was opened. Detached: opened for no object,
// the descriptions left as they are; attached: for the current object, with the emitter's level
// and flags copied into each description first.
uint32_t NativeStartEmitterSound(uint32_t emitter, uint32_t detached, int32_t channel);
// The same with an emitter list the script names; builds the current object's sound part first
// when its type word lacks it.
uint32_t NativeStartListEmitterSound(uint32_t emitter, uint32_t list, int32_t channel, uint32_t detached);
// Schedules the main sound after delay and each voice after its own delay plus delay.
void NativeStartEmitterSoundDelayed(uint32_t emitter, float delay, int32_t channel);
void NativeStartEmitterSoundOnLinkedSlot(uint32_t emitter, int32_t channel, uint32_t slot);
// The main sound's handle, kSoundNoHandle when none was opened.
uint32_t NativeStartEmitterSoundOnNode(uint32_t emitter, int32_t channel, uint32_t node);
// Stops the emitter's main sound (unless marked kEmitterKeepsMainSound) and its voices for the
// current object with fade along flags, and withdraws its level-set request.
void NativeStopEmitterSound(uint32_t emitter, float fade, uint32_t flags);

}  // namespace tarn::natives
