// The output stage: the last node of a voice's output chain. It owns the voice's level, follows a
// timed ramp along one of the engine's curves, hands the level to its one source (id 0) and pulls
// it; a source that ends ends the stage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

struct SoundOutOutputStage {
  SoundOutNode node;
  be<uint32_t> word32;
  be<uint32_t> source;
  be<int32_t> level_offset;  // added to the level when non-zero
  be<int32_t> ramp_remaining;
  be<int32_t> target_level;  // the level itself while no ramp runs
  be<uint32_t> ramp_running;
  be<int32_t> ramp_duration;  // engine time
  be<int32_t> ramp_curve;
  be<int32_t> ramp_start;
  be<int32_t> ramp_level;
};
static_assert(offsetof(SoundOutOutputStage, source) == 36 && offsetof(SoundOutOutputStage, ramp_remaining) == 44);
static_assert(offsetof(SoundOutOutputStage, ramp_running) == 52 && offsetof(SoundOutOutputStage, ramp_curve) == 60);
static_assert(offsetof(SoundOutOutputStage, ramp_level) == 68 && sizeof(SoundOutOutputStage) == 72);

// The ramp words a voice saves and restores (caller-owned).
struct SoundOutRampState {
  be<int32_t> remaining;
  be<int32_t> target_level;
  be<uint32_t> running;
  be<int32_t> ramp_level;
};
static_assert(offsetof(SoundOutRampState, running) == 8 && sizeof(SoundOutRampState) == 16);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_stage_table;
// Fills the class table; a start-up initialiser.
void SoundOutStageTableStaticInit();

// Made and initialised through slot 5 with the parameter (the chain's output format): 0, or -1
// with nothing kept.
int32_t SoundOutOutputStageCreate(uint32_t slot, uint32_t parameter);
uint32_t SoundOutOutputStageDestroy(uint32_t stage, uint32_t flags);
// Slot 15: a stage ended by its source's end flows again.
void SoundOutOutputStageReset(uint32_t stage);
// Slot 5: the chain's output format taken (1), or refused (0).
uint32_t SoundOutOutputStageInit(uint32_t stage, uint32_t format);
// Slot 0: the one source (id 0); -1 when one is attached.
int32_t SoundOutOutputStageAddSource(uint32_t stage, uint32_t source);
uint32_t SoundOutOutputStageRemoveSource(uint32_t stage, uint32_t id);
void SoundOutOutputStageSetLevel(uint32_t stage, int32_t level);
void SoundOutOutputStageRamp(uint32_t stage, int32_t duration, int32_t curve, int32_t target);
void SoundOutOutputStageGetState(uint32_t stage, uint32_t state);
void SoundOutOutputStageSetState(uint32_t stage, uint32_t state);
float SoundOutOutputStageTime(uint32_t stage);
int32_t SoundOutOutputStagePull(uint32_t stage, uint32_t request, uint32_t produced, uint32_t requester);

}  // namespace tarn::sound
