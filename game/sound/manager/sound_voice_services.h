// The manager's voice routines that the instance walks and releases call. A kind-0 leaf's voice
// is an instance slot (its walks call the slot operations) whose voice is what the node start
// made, the manager's sound or a container's; a voice of kinds 1 to 3 is a pool record whose word
// +16 is a sound the manager plays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/manager/sound_level_maths.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// Releases an output-layer voice (voice kinds 1 to 3): its sound is stopped and destroyed unless it
// has ended by itself, and the record goes back.
void SoundVoiceOutputRelease(uint32_t block, uint32_t voice);

}  // namespace tarn::sound

namespace tarn::sound {

// A random 16.16 value from 0 to maximum: the runtime's random number (0 .. 32767) as a 16.16
// fraction of 32767, times maximum in the coarse product (each side's upper 24 bits, so any
// maximum below 0x100 gives 0).
int32_t SoundRandomUpTo(int32_t maximum);

}  // namespace tarn::sound

namespace tarn::sound {

// The engine voice block that the voice routines take first.
uint32_t SoundVoiceBlockGet();
// The voice record's state word (+4): 0 while the voice can be asked for its values.
uint32_t SoundVoiceStateWord(uint32_t voice);
// The value of an output-layer voice of kind 1, 2 or 3 (0, 1, 2 here): its sound's time, the
// unset marker while the state word is not 0 or the sound has no time.
float SoundVoiceOutputValue0(uint32_t block, uint32_t voice);
float SoundVoiceOutputValue1(uint32_t block, uint32_t voice);
float SoundVoiceOutputValue2(uint32_t block, uint32_t voice);

}  // namespace tarn::sound

namespace tarn::sound {

// Whether an output voice still plays: 0 once it has ended (its +0 set, or the manager's update
// finding its sound ended), and the record goes back.
uint32_t SoundVoicePoolPlaying(uint32_t voice);
// The sound's hold and unhold, while the state word is 0.
void SoundVoiceOutputPause(uint32_t block, uint32_t voice);
void SoundVoiceOutputResume(uint32_t block, uint32_t voice);
int32_t SoundDefaultStartFadeLength();
int32_t SoundDefaultStartFadeCurve();

// Seconds to the engine's time units: the unset marker gives -0x10000, the end marker -0x20000,
// any other value the scaled time truncated toward zero with saturation.
int32_t SoundTimeToInt(float seconds);
// The inverse: -0x10000 gives the unset marker, -0x20000 the end marker, any other value the time
// in seconds.
float SoundTimeToFloat(int32_t time);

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

// The voice refresh's steps: each answers 1 (the voice may be updated, the update and the data
// were taken) while the output voice's sound is still the manager's, else 0. The caller's words
// are not read. For a chain sound the voice data of kinds 2 and 3 is the record of the chain's
// send C or D (SoundOutSendCRecord, SoundOutSendDRecord), updated through the manager, whose
// answer is then the step's.
uint32_t SoundVoiceCheck(uint32_t block, uint32_t voice);
uint32_t SoundVoiceUpdate(uint32_t block, uint32_t voice, uint32_t a, uint32_t b);
uint32_t SoundVoiceApplyData2(uint32_t block, uint32_t voice, uint32_t data);
uint32_t SoundVoiceApplyData3(uint32_t block, uint32_t voice, uint32_t data);
// A packed word's two signed 8.8 halves as 16.16 values: the upper through high, the lower
// through low (an address of 0 is not written).
void SoundPackedPairSplit(uint32_t packed, uint32_t high, uint32_t low);

}  // namespace tarn::sound

namespace tarn::sound {

// An output voice's record (leaf voice kinds 1 to 3), taken from a fixed pool: it holds its
// manager sound.
struct SoundPoolVoiceRecord {
  be<uint32_t> word0;   // 0 while the voice is active, non-zero once it has ended
  be<uint32_t> state;   // 0 while the voice answers
  be<uint32_t> in_use;
  be<int32_t> kind;     // 1 to 3
  be<uint32_t> output_id;    // the manager sound, 0 once it has gone
  be<int32_t> group;
};
static_assert(offsetof(SoundPoolVoiceRecord, output_id) == 16 && sizeof(SoundPoolVoiceRecord) == 24);

inline constexpr uint32_t kSoundVoicePoolSize = 128;

// Voice creation by the leaf's voice kind; a voice handle, or -1 when the pool (or, for a direct
// voice, the slot table) is exhausted. A direct voice is what SoundNodePlay makes of the node with
// the leaf's words +40 and +28, the block and the pass-through words, as containers start their
// children: an instance slot over the manager's sound or a container; an unreadable node or one of
// type 0 gets no voice (-1, logged). Kinds 0 to 2 (leaf voice kinds 1 to 3) ask the manager to
// play the leaf's node (the word at the address the kind-0 creation is given, the leaf's word +40
// for the others) with the block; -1 (logged) when it does not. A chain sound's sends start from
// the kind's record: the callback record (SoundOutSendABRecord) sends A and B, the voice data
// sends C (kind 1) and D (kind 2).
uint32_t SoundVoiceCreateDirect(uint32_t leaf_word40, uint32_t leaf_word28, uint32_t block, uint32_t action_word48,
                                uint32_t action_word84, uint32_t globals, uint32_t items);
uint32_t SoundVoiceCreateKind0(uint32_t voice_block, int32_t group, uint32_t leaf_word40, uint32_t block,
                               uint32_t record, uint32_t action_word48, uint32_t action_word84, uint32_t items);
uint32_t SoundVoiceCreateKind1(uint32_t voice_block, int32_t group, uint32_t leaf, uint32_t block, uint32_t data);
uint32_t SoundVoiceCreateKind2(uint32_t voice_block, int32_t group, uint32_t leaf, uint32_t block, uint32_t data);
// Hands a leaf's parameter block of this update to its output voice's sound (its parameter
// change); any other handle is left alone. A direct voice takes its blocks through its slot's
// level operation instead.
void SoundVoiceParamsApply(uint32_t voice, uint32_t block);
// Takes an idle leaf's voice back for a new play (kept here: 1); 0 makes the caller drop the leaf.
uint32_t SoundVoiceTakeBack(uint32_t voice_block, uint32_t voice);
// The pool's record of a voice handle, nullptr for any other handle.
SoundPoolVoiceRecord* SoundVoicePoolRecord(uint32_t voice);
// The number of pool voices in use.
uint32_t SoundVoicesInUse();

}  // namespace tarn::sound
