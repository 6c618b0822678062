// Least forms of the manager's voice routines that the instance walks and releases call. Each
// records its call; the pause and resume forms also mark the voice node's paused word.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/manager/sound_level_maths.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// Releases a voice node (voice kind 0).
void SoundVoiceNodeRelease(uint32_t voice);
// Releases an output-layer voice (voice kinds 1 to 3) of the voice block.
void SoundVoiceOutputRelease(uint32_t block, uint32_t voice);

}  // namespace tarn::sound

namespace tarn::sound {

// A random 16.16 value from 0 to scale: the runtime's random number as a fraction of 32767.
uint32_t SoundRandomScaled(uint32_t scale);

}  // namespace tarn::sound

namespace tarn::sound {

// The engine voice block that the voice routines take first.
uint32_t SoundVoiceBlockGet();
// The voice record's state word (+4): 0 while the voice can be asked for its values.
uint32_t SoundVoiceStateWord(uint32_t voice);
// A value of an output-layer voice of kind 1, 2 or 3 (0, 1, 2 here): the unset marker, which
// is all the output layer gives.
float SoundVoiceOutputValue0(uint32_t block, uint32_t voice);
float SoundVoiceOutputValue1(uint32_t block, uint32_t voice);
float SoundVoiceOutputValue2(uint32_t block, uint32_t voice);

}  // namespace tarn::sound

namespace tarn::sound {

// Voice node pause and resume: a node that is active (+0 is 0, +4 is not) gets its paused word
// (+28) set or cleared.
void SoundVoiceNodePause(uint32_t node);
void SoundVoiceNodeResume(uint32_t node);
// 0 once the voice has ended.
uint32_t SoundVoiceNodeAlive(uint32_t voice);
void SoundVoiceOutputPause(uint32_t block, uint32_t voice);
void SoundVoiceOutputResume(uint32_t block, uint32_t voice);
// The value of a kind-0 leaf's voice node from its type's handler: unset until voices exist.
float SoundNodeTypeHandler16(uint32_t voice);
int32_t SoundDefaultStartFadeLength();
int32_t SoundDefaultStartFadeCurve();

// Seconds to the engine's time units: the unset marker gives -0x10000, the end marker -0x20000,
// any other value the scaled time truncated toward zero with saturation.
int32_t SoundTimeToInt(float seconds);

inline constexpr float kSoundEndMarker = -2.0f;
inline constexpr bridge::GuestGlobal<be<int32_t>> g_sound_default_start_fade_length{0x826511F0};
inline constexpr bridge::GuestGlobal<be<int32_t>> g_sound_default_start_fade_curve{0x82651208};

}  // namespace tarn::sound

namespace tarn::sound {

inline constexpr bridge::GuestGlobal<be<int32_t>> g_sound_default_fade_out_length{0x826511F4};
inline constexpr bridge::GuestGlobal<be<int32_t>> g_sound_default_fade_out_curve{0x8265120C};
int32_t SoundDefaultFadeOutLength();
int32_t SoundDefaultFadeOutCurve();

}  // namespace tarn::sound

namespace tarn::sound {

// The voice refresh's steps: each records its call and answers 1 (the voice may be updated, the
// update and the data were taken) until the voices exist.
uint32_t SoundVoiceCheck(uint32_t block, uint32_t voice);
uint32_t SoundVoiceUpdate(uint32_t block, uint32_t voice, uint32_t a, uint32_t b);
uint32_t SoundVoiceApplyData2(uint32_t block, uint32_t voice, uint32_t data);
uint32_t SoundVoiceApplyData3(uint32_t block, uint32_t voice, uint32_t data);
// A packed word's two signed 8.8 halves as 16.16 values: the upper through high, the lower
// through low (an address of 0 is not written).
void SoundPackedPairSplit(uint32_t packed, uint32_t high, uint32_t low);

}  // namespace tarn::sound
