// Silence of a length: the silence voice, a stage that writes no samples but accounts the time
// asked of it until the length is used up, and the silence node that a type-8 sound gets, whose
// one output is that voice.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/output/sound_out_bases.h"

namespace tarn::sound {

// Read statuses of the silence voice past the shared ones.
inline constexpr int32_t kSoundSilenceLengthEnded = 7;  // the length ended inside this request
inline constexpr int32_t kSoundSilenceNearEnd = 8;      // less than the threshold is left (once)

inline constexpr int32_t kSoundSilenceNearEndThreshold = 0x8000;  // engine time: half a second
inline constexpr int32_t kSoundSilenceEndedTime = -0x20000;

struct SoundSilenceVoice {
  SoundOutNode stage;  // hold_state: 0 running, 1 paused, 2 ended
  be<uint32_t> mark_active;
  be<uint32_t> near_end_reported;
  be<int32_t> mark_left;    // engine time
  be<int32_t> length_time;  // engine time
  be<int32_t> elapsed;      // engine time; kSoundSilenceEndedTime once ended
  be<uint32_t> sample_rate;
  be<int32_t> near_end_threshold;
};
static_assert(offsetof(SoundSilenceVoice, mark_active) == 32 && offsetof(SoundSilenceVoice, mark_left) == 40);
static_assert(offsetof(SoundSilenceVoice, elapsed) == 48 && offsetof(SoundSilenceVoice, near_end_threshold) == 56);
static_assert(sizeof(SoundSilenceVoice) == 60);

// The length the voice is made with: its third word is the frame count.
struct SoundSilenceLength {
  be<uint32_t> words0_4[2];
  be<int32_t> frames;
  be<uint32_t> word12;
};
static_assert(offsetof(SoundSilenceLength, frames) == 8 && sizeof(SoundSilenceLength) == 16);

// The voice's own operations, after the stage's.
inline constexpr uint32_t kSoundSilenceSlotPauseUnlessEnded = kSoundOutSlotFirstSubclass;
inline constexpr uint32_t kSoundSilenceSlotResumeUnlessEnded = kSoundOutSlotFirstSubclass + 1;
inline constexpr uint32_t kSoundSilenceSlotSetMark = kSoundOutSlotFirstSubclass + 2;
inline constexpr uint32_t kSoundSilenceSlotClearMark = kSoundOutSlotFirstSubclass + 3;

struct SoundSilenceNode {
  SoundOutSegmentVoice node;  // base.sound_ref: the description; base.format: the output format
  be<uint32_t> voice;         // 0 until made and after a failed re-creation
};
static_assert(offsetof(SoundSilenceNode, voice) == 80 && sizeof(SoundSilenceNode) == 84);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_silence_voice_table;
extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_silence_node_table;
// After the root and base tables; a start-up initialiser.
void SoundSilenceTablesStaticInit();

// The voice, with the format taken and the length set, into the slot: 0; -1 (slot untouched)
// for a refused format or a length of 0 frames.
int32_t SoundSilenceVoiceCreate(uint32_t slot, uint32_t format, uint32_t length, uint32_t sample_rate);
// 1 with the length set from the record's frames; 0 for 0 frames.
uint32_t SoundSilenceVoiceSetLength(uint32_t voice, uint32_t length);
void SoundSilenceVoiceSetPosition(uint32_t voice, int32_t time);
float SoundSilenceVoiceGetTime(uint32_t voice);
// 3 while time is left, 8 once when less than the threshold is left, 7 with the frames left when
// the request passes the end (the voice ends); 1 paused, 2 ended, -1 in an invalid state.
int32_t SoundSilenceVoiceRead(uint32_t voice, uint32_t request, uint32_t frames_out, uint32_t caller);
uint32_t SoundSilenceVoiceDestroy(uint32_t voice, uint32_t flags);
uint32_t SoundSilenceVoicePauseUnlessEnded(uint32_t voice);
uint32_t SoundSilenceVoiceResumeUnlessEnded(uint32_t voice);
void SoundSilenceVoiceSetMark(uint32_t voice, int32_t value);
void SoundSilenceVoiceClearMark(uint32_t voice);

// For a description of type 8: the node with its voice into the slot: 0; -1 (slot untouched).
int32_t SoundSilenceNodeCreate(uint32_t slot, uint32_t format, uint32_t description_slot, uint32_t params);
// A voice for the description's length at the node's format: 1 when the node has one.
uint32_t SoundSilenceNodeCreateVoice(uint32_t node);
uint32_t SoundSilenceNodeDestroy(uint32_t node, uint32_t flags);
// A fresh voice for the new description (the request is not used): 1, or 0 with none.
uint32_t SoundSilenceNodeSwitch(uint32_t node, uint32_t request, uint32_t description_slot);
uint32_t SoundSilenceNodeReportsOne(uint32_t node);
float SoundSilenceNodeGetTime(uint32_t node);
uint32_t SoundSilenceNodeForwardToVoice(uint32_t node, uint32_t a, uint32_t b, uint32_t c);
void SoundSilenceNodeGainPair(uint32_t node, uint32_t first, uint32_t second);
void SoundSilenceNodeSetMark(uint32_t node, int32_t value);
void SoundSilenceNodeClearMark(uint32_t node);
uint32_t SoundSilenceNodePause(uint32_t node);
uint32_t SoundSilenceNodeResume(uint32_t node);
uint32_t SoundSilenceNodeTrackOutput(uint32_t node, uint32_t track);

}  // namespace tarn::sound
