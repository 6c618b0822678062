// The effect chain: a composite node that owns six parts wired into one small graph, head ->
// stage 1 -> stage 2 -> pan stage -> mixer, with the tone generator as the mixer's second input.
// The mixer is the chain's output; hold, unhold, reset and release reach every part. A voice
// output chain makes one as one of its sends and feeds it the send's control values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

// The chain's own slots past the base's: hold and unhold of the chain and its parts.
inline constexpr uint32_t kSoundOutEffectChainSlotHold = 17;
inline constexpr uint32_t kSoundOutEffectChainSlotUnhold = 18;

struct SoundOutEffectChain {
  SoundOutNode node;
  be<uint32_t> pan;
  be<uint32_t> head;
  be<uint32_t> stage1;
  be<uint32_t> stage2;
  be<uint32_t> tone;
  be<uint32_t> mixer;
};
static_assert(offsetof(SoundOutEffectChain, pan) == 32 && offsetof(SoundOutEffectChain, head) == 36);
static_assert(offsetof(SoundOutEffectChain, stage1) == 40 && offsetof(SoundOutEffectChain, stage2) == 44);
static_assert(offsetof(SoundOutEffectChain, tone) == 48 && offsetof(SoundOutEffectChain, mixer) == 52);
static_assert(sizeof(SoundOutEffectChain) == 56);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_effect_chain_table;
// Fills the class table; a start-up initialiser.
void SoundOutEffectChainTableStaticInit();

// Made, initialised through slot 5 with the parameter (the chain's format, which must be mono
// 16-bit PCM) and built: 0 with the chain in the slot, or -1 with nothing kept.
int32_t SoundOutEffectChainCreate(uint32_t slot, uint32_t parameter);
// All six parts made and linked (1), or none kept (0).
uint32_t SoundOutEffectChainBuild(uint32_t chain, uint32_t parameter);
void SoundOutEffectChainRelease(uint32_t chain);
uint32_t SoundOutEffectChainDestroy(uint32_t chain, uint32_t flags);
int32_t SoundOutEffectChainPull(uint32_t chain, uint32_t request, uint32_t produced, uint32_t requester);
// Does nothing unless the control word is non-zero and f1 is above the tone threshold; the four
// words before the control word are not read.
void SoundOutEffectChainUpdate(uint32_t chain, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t control, float f1,
                               float f2, float f3, float f4);
float SoundOutEffectChainTime(uint32_t chain);
void SoundOutEffectChainReset(uint32_t chain);
// 0 while the tone sounds; then the head's answer.
uint32_t SoundOutEffectChainFinished(uint32_t chain);
void SoundOutEffectChainHold(uint32_t chain);
void SoundOutEffectChainUnhold(uint32_t chain);

// 1 exactly for {code 1, 16 bits, 1 channel}.
uint32_t SoundOutFormatIsMono16(uint32_t node, uint32_t format);

// The answer a pull of a node that does not flow gives before anything else: held 1, ended 2,
// any other state -1, each with no frames (true); a flowing node gets false and goes on.
bool SoundOutPullNotFlowing(uint32_t node, uint32_t produced, int32_t& status);

}  // namespace tarn::sound
