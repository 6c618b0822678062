// The channel gain stage: the output layer's gain stage (SoundOutPanStage) with a block buffer of
// its own. It reads a block from its input into that buffer and writes it to the caller's request
// at a separate 2.14 gain per channel, turning a mono input into a panned stereo output when the
// stage's format is stereo. Products past 16 bits are held at the limit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_out_pan.h"

namespace tarn::sound {

struct SoundChannelGainStage {
  SoundOutPanStage base;
  SoundOutPullRequest sub_request;  // handed to the input; its destination is the buffer
  be<uint32_t> buffer_capacity;     // bytes allocated at sub_request.destination
};
static_assert(offsetof(SoundChannelGainStage, sub_request) == 76);
static_assert(offsetof(SoundChannelGainStage, buffer_capacity) == 84 && sizeof(SoundChannelGainStage) == 88);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_channel_gain_table;
// Fills the class table from the gain stage's slots; a start-up initialiser.
void SoundChannelGainTableStaticInit();

// One stage allocated and constructed into the slot: 0; -1 with the slot untouched when no memory
// is left. The creator initialises it (slot 5) and destroys it when that fails.
int32_t SoundChannelGainStageCreate(uint32_t slot);
// Slot 5: the stage takes any creation argument (1).
uint32_t SoundChannelGainStageInitialise(uint32_t stage, uint32_t argument);
// Slot 14. Held: 1 and no frames; ended: 2 and no frames. Else the input's answer: 3 counts the
// whole request as silence and leaves the caller's samples alone; 2 and 4 end the stage after
// the frames of that read; -1 (no frames) when the block buffer cannot grow, the stage has no
// input, or a stereo input would overrun a mono caller's buffer.
int32_t SoundChannelGainStageRead(uint32_t stage, uint32_t request, uint32_t frames_out, uint32_t caller);
// Slot 16: the buffer freed, then the gain stage's destruction; the storage freed with flag bit 0.
uint32_t SoundChannelGainStageDestroy(uint32_t stage, uint32_t flags);

}  // namespace tarn::sound
