// The voice layer's node helpers that the output layer uses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/output/sound_out_pan.h"

namespace tarn::sound {

// The voice layer's pan stage: the output layer's stage and three words of its own.
struct SoundVoicePanStage {
  SoundOutPanStage stage;
  be<uint32_t> word76;
  be<uint32_t> words80_88[3];
};
static_assert(offsetof(SoundVoicePanStage, word76) == 76 && offsetof(SoundVoicePanStage, words80_88) == 80);
static_assert(sizeof(SoundVoicePanStage) == 92);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_voice_pan_table;
// Fills the subclass's table; a start-up initialiser.
void SoundVoicePanTableStaticInit();

// The shared AcceptsFormat body: the stage's own SupportsFormat (slot 4) decides; an accepted
// format becomes the stage's format. 1 or 0.
uint32_t SoundOutObjAcceptFormat(uint32_t stage, uint32_t format);

// The subclass made into the result word: 0, or -1 when it cannot be had.
int32_t SoundOutPanStageAlloc(uint32_t slot);
// Slot 5: the subclass takes any parameter (1).
uint32_t SoundOutPanStageSubInit(uint32_t stage, uint32_t parameter);
// Slot 14: the source pulled into the request's buffer, then the working levels (voice gain times
// channel level) and gains (the levels in 2.14) applied to what came.
int32_t SoundOutPanStageSubPull(uint32_t stage, uint32_t request, uint32_t produced, uint32_t requester);

}  // namespace tarn::sound
