// The voice layer's send output node as a level stage: it carries a submix send's level into the
// bus. It takes at most one source (id 0), passes its pull through and scales what came by its
// level, a linear gain (1 = unchanged, 0 or below silent, samples saturate). (A voice output
// chain's sends C and D are modulated voices, sound_modulated_voice.h.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundSendOutputBytes = 84;
inline constexpr float kSoundSendUnitLevel = 1.0f;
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

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_send_output_table;
// Fills the class table; a start-up initialiser.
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
