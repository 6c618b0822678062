/*
 * Runs a small sound graph behind a single node. Create allocates the chain, puts the format
 * through its class table and has Build make and link the parts; a failure after the allocation
 * deletes the chain with whatever parts exist. From then on a pull passes the chain's own hold
 * state and goes to the mixer, which draws on the rest of the graph. Update hands one set of
 * control values to the parts and triggers both generators, and Finished asks those two whether
 * the sound is over. The parts are kept as guest addresses, 0 for one not made.
 */
#include "game/sound/output/sound_out_effect_chain.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_tone_generator.h"
#include "game/sound/voices/sound_allpole_filter.h"
#include "game/sound/voices/sound_noise_burst.h"
#include "game/sound/voices/sound_voice_least.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_effect_chain_table{"sound.out_effect_chain_table"};

TARN_GUEST_FUNCTION(SoundOutFormatIsMono16);
TARN_GUEST_FUNCTION(SoundOutEffectChainTime);
TARN_GUEST_FUNCTION(SoundOutEffectChainFinished);
TARN_GUEST_FUNCTION(SoundOutEffectChainPull);
TARN_GUEST_FUNCTION(SoundOutEffectChainDestroy);
TARN_GUEST_FUNCTION(SoundOutEffectChainHold);
TARN_GUEST_FUNCTION(SoundOutEffectChainUnhold);

namespace {

SoundOutEffectChain& Chain(uint32_t chain) { return GuestRef<SoundOutEffectChain>(chain); }

// Gives the guest address of the field itself, not the part it holds, since the create calls store
// the new part through that word.
uint32_t PartWord(uint32_t chain, const be<uint32_t>& field) {
  return core::GuestFieldAddress<SoundOutEffectChain>(chain, field);
}

// The parts in the order hold and unhold visit them (the pan stage is not one of them).
void ForHeldParts(uint32_t chain, void (*apply)(uint32_t node)) {
  // The chain's own state is enough to stop a pull at the chain, because Pull tests it before it
  // reaches the mixer.
  apply(chain);
  const SoundOutEffectChain& c = Chain(chain);
  for (const uint32_t part : {uint32_t(c.mixer), uint32_t(c.stage1), uint32_t(c.stage2), uint32_t(c.head),
                              uint32_t(c.tone)}) {
    if (part != 0) apply(part);
  }
}

}  // namespace

void SoundOutEffectChainTableStaticInit() {
  SoundOutClassTable& t = *g_sound_out_effect_chain_table;
  t.slots[kSoundOutSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundOutFormatIsMono16);
  t.slots[kSoundOutSlotInit] = TARN_GUEST_ADDRESS(SoundOutObjAcceptFormat);
  t.slots[kSoundOutSlotTime] = TARN_GUEST_ADDRESS(SoundOutEffectChainTime);
  t.slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(SoundOutEffectChainFinished);
  t.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundOutEffectChainPull);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundOutEffectChainDestroy);
  t.slots[kSoundOutEffectChainSlotHold] = TARN_GUEST_ADDRESS(SoundOutEffectChainHold);
  t.slots[kSoundOutEffectChainSlotUnhold] = TARN_GUEST_ADDRESS(SoundOutEffectChainUnhold);
}
TARN_GUEST_FUNCTION(SoundOutEffectChainTableStaticInit);

int32_t SoundOutEffectChainCreate(uint32_t slot, uint32_t parameter) {
  const uint32_t chain = SoundHeapAlloc(sizeof(SoundOutEffectChain));
  if (chain == 0) return -1;
  SoundOutObjCtor(chain);
  SoundOutEffectChain& c = Chain(chain);
  c.node.vtable = g_sound_out_effect_chain_table.address();
  // All part words must be 0 before Init and Build run: the failure path below ends in Release,
  // which takes any non-zero word for a live part.
  c.pan = 0;
  c.head = 0;
  c.stage1 = 0;
  c.stage2 = 0;
  c.tone = 0;
  c.mixer = 0;
  // Init is called through the class table, so the vtable has to be in place by now. The caller's
  // slot is written only once both steps succeed.
  if (SoundOutCallInit(chain, parameter) != 0 && SoundOutEffectChainBuild(chain, parameter) != 0) {
    GuestRef<be<uint32_t>>(slot) = chain;
    return 0;
  }
  SoundOutCallDelete(chain, kSoundOutDeleteFree);
  return -1;
}

uint32_t SoundOutEffectChainBuild(uint32_t chain, uint32_t parameter) {
  SoundOutEffectChain& c = Chain(chain);
  // The create calls answer 0 for success and the chain stops at the first failure, leaving the
  // later words at 0.
  const bool made = SoundNoiseBurstCreate(PartWord(chain, c.head), parameter) == 0 &&
                    SoundAllPoleFilterCreate(PartWord(chain, c.stage1), parameter) == 0 &&
                    SoundAllPoleFilterCreate(PartWord(chain, c.stage2), parameter) == 0 &&
                    SoundOutToneGenCreate(PartWord(chain, c.tone), parameter) == 0 &&
                    SoundOutPanStageCreate(PartWord(chain, c.pan), parameter) == 0 &&
                    SoundOut88Create(PartWord(chain, c.mixer), parameter) == 0;
  // Attaching answers an id or -1, so the test is against -1 and not for zero. The pan stage must
  // reach the mixer before the tone: the first source sets the mix's channel count, and a tone
  // with another count is refused. With two sources attached the mixer runs its pair fill.
  const bool linked = made && SoundOutCallAddSource(c.stage1, c.head) != -1 &&
                      SoundOutCallAddSource(c.stage2, c.stage1) != -1 &&
                      SoundOutCallAddSource(c.pan, c.stage2) != -1 && SoundOutCallAddSource(c.mixer, c.pan) != -1 &&
                      SoundOutCallAddSource(c.mixer, c.tone) != -1;
  if (linked) return 1;
  SoundOutEffectChainRelease(chain);
  return 0;
}

void SoundOutEffectChainRelease(uint32_t chain) {
  SoundOutEffectChain& c = Chain(chain);
  // The consumers go before their sources, the tone last.
  for (const be<uint32_t>* part : {&c.pan, &c.mixer, &c.stage1, &c.stage2, &c.head, &c.tone}) {
    if (*part != 0) SoundReleaseObjectRef(PartWord(chain, *part));
  }
}

uint32_t SoundOutEffectChainDestroy(uint32_t chain, uint32_t flags) {
  Chain(chain).node.vtable = g_sound_out_effect_chain_table.address();
  // The parts go while the chain's memory still exists, since their addresses are stored in it;
  // the flags matter only to the base delete that follows.
  SoundOutEffectChainRelease(chain);
  return SoundOutNodeDelete(chain, flags);
}

int32_t SoundOutEffectChainPull(uint32_t chain, uint32_t request, uint32_t produced, uint32_t requester) {
  int32_t status = 0;
  if (SoundOutPullNotFlowing(chain, produced, status)) return status;
  return SoundOutCallPull(Chain(chain).mixer, request, produced, requester);
}

void SoundOutEffectChainUpdate(uint32_t chain, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t control, float f1,
                               float f2, float f3, float f4) {
  // Written as a negated comparison so that a NaN f1 also returns here.
  if (control == 0 || !(f1 > kSoundToneThreshold)) return;
  const SoundOutEffectChain& c = Chain(chain);
  const uint32_t pan = c.pan, stage1 = c.stage1, stage2 = c.stage2, head = c.head, tone = c.tone;
  // The pan level is a 16.16 level, scaled as the engine's ramps scale their times.
  const int32_t level = SoundFixedFromFloat(f4);
  // Both level arguments get the same value, so f4 sets the loudness without moving the sound to a
  // side; 0.5 is 0x8000 in 16.16.
  bridge::GuestInvoke<void>(SoundOutSlotTarget(pan, kSoundOutSlotSetLevels), pan, level, level);
  // The control word is the coefficient list; both filters take the same one.
  SoundAllPoleFilterSetCoefficients(stage1, control);
  SoundAllPoleFilterSetCoefficients(stage2, control);
  // f1 goes to both generators, while f2 reaches only the burst and f3 only the tone. The filters
  // already have their new coefficients when the burst starts.
  SoundNoiseBurstTrigger(head, f1, f2);
  SoundOutToneGenSetParams(tone, f1, f3);
}

float SoundOutEffectChainTime(uint32_t chain) {
  const uint32_t mixer = Chain(chain).mixer;
  return mixer != 0 ? SoundOutCallTime(mixer) : SoundTimeToFloat(kSoundFirstSpecialTime);
}

void SoundOutEffectChainReset(uint32_t chain) {
  const SoundOutEffectChain& c = Chain(chain);
  const uint32_t tone = c.tone, head = c.head;
  // Only the two generators are touched; the filters, pan stage and mixer are not called.
  SoundOutToneGenStop(tone);
  SoundNoiseBurstReset(head);
}

uint32_t SoundOutEffectChainFinished(uint32_t chain) {
  const SoundOutEffectChain& c = Chain(chain);
  const uint32_t tone = c.tone, head = c.head;
  // The filters are not asked, so the answer rests on the generators alone. The head is consulted
  // only after the tone has finished.
  if (SoundOutCallFinished(tone) == 0) return 0;
  return SoundOutCallFinished(head) != 0 ? 1 : 0;
}

void SoundOutEffectChainHold(uint32_t chain) { ForHeldParts(chain, &SoundOutNodeHold); }
void SoundOutEffectChainUnhold(uint32_t chain) { ForHeldParts(chain, &SoundOutNodeUnhold); }

uint32_t SoundOutFormatIsMono16(uint32_t, uint32_t format) {
  const SoundOutFormat& f = GuestRef<SoundOutFormat>(format);
  // The sample rate is not compared, so any rate passes.
  return f.code == kSoundOutFormatPcm16 && f.bits == kSoundOutSampleBits16 && f.channels == 1 ? 1 : 0;
}

bool SoundOutPullNotFlowing(uint32_t node, uint32_t produced, int32_t& status) {
  const uint32_t state = GuestRef<SoundOutNode>(node).hold_state;
  // A flowing node leaves both produced and status unwritten; the caller must set them itself.
  if (state == kSoundOutFlowing) return false;
  GuestRef<be<uint32_t>>(produced) = 0;
  status = state == kSoundOutHeld ? kSoundOutPullHeld : (state == kSoundOutEnded ? kSoundOutPullEnded : kSoundOutPullError);
  return true;
}

}  // namespace tarn::sound
