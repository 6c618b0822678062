// The modulated voice: a stage that plays the sound registered under an id through one of the
// output layer's voice objects and lets one control value drive it. The pitch follows the control
// value relative to the sound's reference value (with a fresh random spread on each update), the
// level rises to full as the control value nears the voice's maximum, and a voice whose level
// falls to the floor is culled: it reports silent blocks instead of reading. A voice output chain
// carries two of them (its sends C and D). Other names are listed in docs/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

inline constexpr int32_t kSoundModulatedNoId = -2;
// 16.16 decibels: the level floor (-96) and the level the inner voice is built at.
inline constexpr int32_t kSoundModulatedLevelFloor = -0x600000;
// The channel pause and resume, after the base operations.
inline constexpr uint32_t kSoundModulatedSlotPause = kSoundOutSlotFirstSubclass;
inline constexpr uint32_t kSoundModulatedSlotResume = kSoundOutSlotFirstSubclass + 1;

struct SoundModulatedVoice {
  SoundOutNode node;
  be<uint32_t> culled;   // 1 when the last update put the level at the floor
  be<uint32_t> active;   // 1 from a restart to the next deactivation
  be<uint32_t> elapsed;  // frames of play
  be<uint32_t> inner;    // owned voice object for the current sound
  be<uint32_t> reader;   // the inner voice's reading stage, not owned
  be<int32_t> sound_id;  // kSoundModulatedNoId = none
  be<float> rate_factor;  // one over the sound's reference value
  be<float> max_control;  // at and above it the level is full
};
static_assert(offsetof(SoundModulatedVoice, culled) == 32 && offsetof(SoundModulatedVoice, active) == 36);
static_assert(offsetof(SoundModulatedVoice, elapsed) == 40 && offsetof(SoundModulatedVoice, inner) == 44);
static_assert(offsetof(SoundModulatedVoice, reader) == 48 && offsetof(SoundModulatedVoice, sound_id) == 52);
static_assert(offsetof(SoundModulatedVoice, rate_factor) == 56 && sizeof(SoundModulatedVoice) == 64);

// What the output layer hands to an update.
struct SoundModulationInput {
  be<uint32_t> word0;  // not used here
  be<int32_t> sound_id;
  be<float> control;
};
static_assert(offsetof(SoundModulationInput, control) == 8 && sizeof(SoundModulationInput) == 12);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_modulated_voice_table;
void SoundModulatedVoiceTableStaticInit();

// Made inactive into the slot for the sound of the id, initialised with the argument (its format)
// and with its inner voice built at the floor level: 0; -1 with the slot untouched when the id
// has no description or a zero reference value, or a step fails.
int32_t SoundModulatedVoiceCreate(uint32_t slot, uint32_t argument, int32_t sound_id, float max_control);
// level: the channel's level for this voice in decibels (0 = full); input: a SoundModulationInput.
void SoundModulatedVoiceUpdate(uint32_t voice, float level, uint32_t input);
void SoundModulatedVoiceRestart(uint32_t voice, float level, uint32_t input);
void SoundModulatedVoiceDeactivate(uint32_t voice);
// The description registered under the id (type 1 only) into out, or 0.
void SoundDescriptionById(uint32_t out, int32_t sound_id);

// Slots 10, 12, 14, 16 and the two after the base operations.
float SoundModulatedVoiceGetTime(uint32_t voice);
uint32_t SoundModulatedVoiceIsIdle(uint32_t voice);
int32_t SoundModulatedVoiceRead(uint32_t voice, uint32_t request, uint32_t produced, uint32_t caller);
uint32_t SoundModulatedVoiceDestroy(uint32_t voice, uint32_t flags);
void SoundModulatedVoicePause(uint32_t voice);
void SoundModulatedVoiceResume(uint32_t voice);

}  // namespace tarn::sound
