#include "game/sound/voices/sound_voice_least.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_voice_pan_table{"sound.voice_pan_table"};

TARN_GUEST_FUNCTION(SoundOutPanStageSubInit);
TARN_GUEST_FUNCTION(SoundOutPanStageSubPull);
TARN_GUEST_FUNCTION(SoundBaseSetFormat);

void SoundVoicePanTableStaticInit() {
  SoundOutPanStageFillSlots(*g_sound_voice_pan_table);
  g_sound_voice_pan_table->slots[kSoundOutSlotInit] = TARN_GUEST_ADDRESS(SoundOutPanStageSubInit);
  g_sound_voice_pan_table->slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundOutPanStageSubPull);
}
TARN_GUEST_FUNCTION(SoundVoicePanTableStaticInit);

uint32_t SoundBaseSetFormat(uint32_t node, uint32_t format) {
  if (SoundOutCallIsFormatSupported(node, format) == 0) return 0;
  GuestRef<SoundOutNode>(node).format = GuestRef<SoundOutFormat>(format);
  return 1;
}

int32_t SoundOutPanStageAlloc(uint32_t slot) {
  const uint32_t stage = SoundHeapAlloc(sizeof(SoundVoicePanStage));
  if (stage == 0) return -1;
  SoundOutPanStageCtor(stage);
  SoundVoicePanStage& v = GuestRef<SoundVoicePanStage>(stage);
  v.stage.node.vtable = g_sound_voice_pan_table.address();
  v.words80_88[0] = 0;
  v.words80_88[1] = 0;
  v.words80_88[2] = 0;
  GuestRef<be<uint32_t>>(slot) = stage;
  return 0;
}

uint32_t SoundOutPanStageSubInit(uint32_t, uint32_t) { return 1; }

int32_t SoundOutPanStageSubPull(uint32_t stage, uint32_t request, uint32_t produced, uint32_t) {
  SoundOutPanStage& p = GuestRef<SoundOutPanStage>(stage);
  const SoundOutPullRequest& r = GuestRef<SoundOutPullRequest>(request);
  be<uint32_t>& out = GuestRef<be<uint32_t>>(produced);
  if (p.source == 0) {
    out = r.frames;
    return kSoundOutPullSilence;
  }
  const int32_t status = SoundOutCallPull(p.source, request, produced, stage);
  for (int c = 0; c < 2; ++c) {
    p.working_level[c] = FixedMul16(p.voice_gain, p.channel_level[c]);
    p.working_gain[c] = int32_t(p.working_level[c]) >> 2;
  }
  if (status == kSoundOutPullSilence || status == kSoundOutPullError) return status;
  // The source's count is held to what was asked.
  const uint32_t frames = std::min<uint32_t>(out, r.frames);
  SoundOutPanStageApplyGain(stage, r.destination, r.destination, frames);
  return status;
}

}  // namespace tarn::sound
