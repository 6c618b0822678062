// The effect chain's processing stages as the voice layer has them so far: they pass their one
// source through unchanged and keep the control word of their last update, so that what the chain
// hands them can be read back. (The chain's head is the noise burst, sound_noise_burst.h.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

struct SoundChainStage {
  SoundOutNode node;
  be<uint32_t> source;   // id 0
  be<uint32_t> control;  // the control word of the last update
  be<uint32_t> updates;
  be<uint32_t> words44_56[4];  // the processing's own; a pass-through keeps none
};
static_assert(offsetof(SoundChainStage, source) == 32 && offsetof(SoundChainStage, control) == 36);
static_assert(offsetof(SoundChainStage, updates) == 40 && sizeof(SoundChainStage) == 60);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_chain_stage_table;
// Fills the class table; a start-up initialiser.
void SoundChainNodeTablesStaticInit();

// Made into the result word and initialised through slot 5 with the parameter (the chain's
// format): 0, or -1 with the word untouched.
int32_t SoundChainStageCreate(uint32_t slot, uint32_t parameter);
void SoundChainStageUpdate(uint32_t stage, uint32_t control);
// Slot 0: the one source (id 0), whose format the stage takes; -1 when one is attached or the
// format is refused.
int32_t SoundChainStageAddSource(uint32_t stage, uint32_t source);
uint32_t SoundChainStageRemoveSource(uint32_t stage, uint32_t id);
// Slot 12: the source's answer; 1 without a source.
uint32_t SoundChainStageFinished(uint32_t stage);
// Slot 14: held 1, ended 2, another state -1 (no frames); else the source's pull of the same
// request, or silence without a source.
int32_t SoundChainStagePull(uint32_t stage, uint32_t request, uint32_t produced, uint32_t requester);

}  // namespace tarn::sound
