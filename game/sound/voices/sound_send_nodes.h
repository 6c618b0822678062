// The voice layer's send nodes as level stages: the send output node that carries a submix send's
// level into the bus, and the send node that a voice output chain feeds into its bus (sends C and
// D). Each takes at most one source (id 0), passes its pull through and scales what came by its
// level, a linear gain (1 = unchanged, 0 or below silent, samples saturate).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundSendOutputBytes = 84;
inline constexpr float kSoundSendUnitLevel = 1.0f;
// The send node's pause and resume (the voice chain's hold and unhold).
inline constexpr uint32_t kSoundVoiceSendSlotPause = kSoundOutSlotFirstSubclass;
inline constexpr uint32_t kSoundVoiceSendSlotResume = kSoundOutSlotFirstSubclass + 1;
inline constexpr int32_t kSoundVoiceSendStateIdle = -1;
inline constexpr int32_t kSoundVoiceSendStateReset = -2;

// The head every one-source node here shares.
struct SoundOneSourceNode {
  SoundOutNode node;
  be<uint32_t> source;  // id 0; 0 = none
};
static_assert(offsetof(SoundOneSourceNode, source) == 32 && sizeof(SoundOneSourceNode) == 36);

struct SoundSendOutput {
  SoundOneSourceNode base;
  be<uint32_t> key;  // the send key the level was last set for
  be<float> level;
  be<uint32_t> updates;  // update steps run (one per change of key)
  be<uint32_t> words48_80[9];
};
static_assert(offsetof(SoundSendOutput, key) == 36);
static_assert(offsetof(SoundSendOutput, level) == 40 && offsetof(SoundSendOutput, updates) == 44);
static_assert(sizeof(SoundSendOutput) == kSoundSendOutputBytes);

struct SoundVoiceSend {
  SoundOneSourceNode base;
  be<uint32_t> active;   // 1 from a restart to the next reset
  be<float> elapsed;     // cleared by reset and restart
  be<uint32_t> word;     // the send record's parameter word
  be<float> reference;   // reference distance
  be<int32_t> state;     // kSoundVoiceSendStateIdle, kSoundVoiceSendStateReset after a reset
  be<float> level;
  be<uint32_t> parameters;  // the parameter record of the last set
  be<uint32_t> sets;
};
static_assert(offsetof(SoundVoiceSend, active) == 36);
static_assert(offsetof(SoundVoiceSend, elapsed) == 40 && offsetof(SoundVoiceSend, state) == 52);
static_assert(offsetof(SoundVoiceSend, level) == 56 && sizeof(SoundVoiceSend) == 68);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_send_output_table;
extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_voice_send_table;
// Fills both class tables; a start-up initialiser.
void SoundSendNodeTablesStaticInit();

// Made into the result word and initialised (slot 5) with the format: 0, or -1 with the word
// untouched.
int32_t SoundSendOutputCreate(uint32_t slot, uint32_t format);
// The level from now on; a new key is stored and runs the update step.
void SoundSendOutputSet(uint32_t output, uint32_t send_key, float level);
void SoundSendOutputUpdate(uint32_t output);
// Slot 12: 1 once everything its mixer mixes has finished (or its source, when that is no mixer;
// 1 without a source).
uint32_t SoundSendOutputFinished(uint32_t output);
int32_t SoundSendOutputPull(uint32_t output, uint32_t request, uint32_t produced, uint32_t requester);

// Made into the slot and initialised with the format at parameter: 0, or -1 with the slot 0.
int32_t SoundVoiceSendCreate(uint32_t slot, uint32_t parameter, uint32_t word, float reference);
void SoundVoiceSendSet(uint32_t send, uint32_t parameters, float level);
void SoundVoiceSendReset(uint32_t send);
void SoundVoiceSendRestart(uint32_t send, uint32_t parameters, float level);
// Slot 12: 1 while not active or once its source has finished.
uint32_t SoundVoiceSendFinished(uint32_t send);
// Slot 14: held 1, ended 2 (no frames); silence while not active or without a source; else the
// source's pull at the send's level.
int32_t SoundVoiceSendPull(uint32_t send, uint32_t request, uint32_t produced, uint32_t requester);

// The one-source slots shared by the level stages and the distance filter: the source's format
// becomes the node's; -1 when one is attached or the format is refused.
int32_t SoundSendNodeAddSource(uint32_t node, uint32_t source);
uint32_t SoundSendNodeRemoveSource(uint32_t node, uint32_t id);
// Slot 12 of the send output: the source's answer, 1 without a source.
uint32_t SoundSendNodeFinished(uint32_t node);
// The node's source pulled (the node as requester), or silence for the whole request without one.
int32_t SoundSendNodePullSource(uint32_t node, uint32_t request, uint32_t produced);
// Whether a pull status comes with frames (data, or one of the further codes).
bool SoundSendNodeCarriesData(int32_t status);
// Delivered frames of a data status scaled by the level.
void SoundSendNodeApplyLevel(uint32_t node, uint32_t request, uint32_t produced, int32_t status, float level);

}  // namespace tarn::sound
