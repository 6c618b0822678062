/*
 * Builds and runs the stage chain of one voice: sound flows from the bus through mixer, converter
 * and pan stage to the output stage, which is what the voice offers as its source. Callers reach
 * the functions through a class table of guest addresses, which has to be filled before the first
 * chain is created. Create constructs the chain, sets its format, builds and links the main path
 * and applies the play settings. The tone, effect, send and filter nodes are not made here, but
 * holding and releasing cover them, and a field of 0 stands for a node that is absent.
 */
#include "game/sound/output/sound_voice_chain.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_effect_chain.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_submix_bus.h"
#include "game/sound/output/sound_tone_generator.h"
#include "game/sound/voices/sound_modulated_voice.h"
#include "game/sound/voices/sound_send_nodes.h"
#include "game/sound/voices/sound_voice_least.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_voice_chain_table{"sound.out_voice_chain_table"};

TARN_GUEST_FUNCTION(SoundOutVoiceChainDelete);
TARN_GUEST_FUNCTION(SoundOutVoiceChainIsFormatSupported);
TARN_GUEST_FUNCTION(SoundOutVoiceChainInit);
TARN_GUEST_FUNCTION(SoundOutVoiceChainHold);
TARN_GUEST_FUNCTION(SoundOutVoiceChainUnhold);
TARN_GUEST_FUNCTION(SoundOutVoiceChainEmpty1);
TARN_GUEST_FUNCTION(SoundOutVoiceChainEmpty2);
TARN_GUEST_FUNCTION(SoundOutVoiceChainIsFinished);
TARN_GUEST_FUNCTION(SoundOutVoiceChainGetLevels);
TARN_GUEST_FUNCTION(SoundOutVoiceChainGetSource);
TARN_GUEST_FUNCTION(SoundOutVoiceChainRamp);
TARN_GUEST_FUNCTION(SoundOutVoiceChainApplySettings);
TARN_GUEST_FUNCTION(SoundOutVoiceChainGetState);
TARN_GUEST_FUNCTION(SoundOutVoiceChainSetState);
TARN_GUEST_FUNCTION(SoundOutVoiceChainSetLevel);

namespace {

SoundOutVoiceChain& Chain(uint32_t chain) { return GuestRef<SoundOutVoiceChain>(chain); }

// Gives the guest address of a field, so that a create function can store the new stage in it and
// a release can work on the slot itself.
uint32_t Word(uint32_t chain, const be<uint32_t>& field) {
  return core::GuestFieldAddress<SoundOutVoiceChain>(chain, field);
}

// Goes through the chain's table rather than calling the function directly, so the entry in the
// table decides what runs.
void CallVoiceSlot(uint32_t chain, uint32_t slot, uint32_t a, uint32_t b) {
  bridge::GuestInvoke<void>(SoundOutSlotTarget(chain, slot), chain, a, b);
}

// Still playing: present and its slot 12 answers 0.
bool Playing(uint32_t node) { return node != 0 && SoundOutCallFinished(node) == 0; }

void CallNodeSlot(uint32_t node, uint32_t slot) { bridge::GuestInvoke<void>(SoundOutSlotTarget(node, slot), node); }

// The order hold and unhold visit the nodes in: the sends' own pause and the effect chain's own
// hold reach their parts; the main path goes source first, output stage last.
void ForHoldOrder(uint32_t chain, uint32_t send_slot, uint32_t effect_slot, void (*node_step)(uint32_t)) {
  const SoundOutVoiceChain& c = Chain(chain);
  const uint32_t send_c = c.send_c, send_d = c.send_d, tone = c.tone, effect = c.effect;
  // The two slot numbers belong to the nodes' own tables. Hold and unhold pass different numbers
  // and steps but share this one order.
  if (send_c != 0) CallNodeSlot(send_c, send_slot);
  if (send_d != 0) CallNodeSlot(send_d, send_slot);
  if (tone != 0) node_step(tone);
  if (effect != 0) CallNodeSlot(effect, effect_slot);
  for (const uint32_t node : {uint32_t(c.filter), uint32_t(c.bus), uint32_t(c.mixer), uint32_t(c.converter),
                              uint32_t(c.pan), uint32_t(c.output)}) {
    if (node != 0) node_step(node);
  }
}

}  // namespace

// Has to run before SoundOutVoiceChainCreate, which already calls the init entry through this
// table. An entry and its function must agree on their arguments, because the calls go by slot
// number alone.
void SoundOutVoiceChainTableStaticInit() {
  SoundOutClassTable& t = *g_sound_out_voice_chain_table;
  t.slots[kSoundOutVoiceSlotDelete] = TARN_GUEST_ADDRESS(SoundOutVoiceChainDelete);
  t.slots[kSoundOutVoiceSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundOutVoiceChainIsFormatSupported);
  t.slots[kSoundOutVoiceSlotInit] = TARN_GUEST_ADDRESS(SoundOutVoiceChainInit);
  t.slots[kSoundOutVoiceSlotHold] = TARN_GUEST_ADDRESS(SoundOutVoiceChainHold);
  t.slots[kSoundOutVoiceSlotUnhold] = TARN_GUEST_ADDRESS(SoundOutVoiceChainUnhold);
  t.slots[kSoundOutVoiceChainSlotEmpty1] = TARN_GUEST_ADDRESS(SoundOutVoiceChainEmpty1);
  t.slots[kSoundOutVoiceChainSlotEmpty2] = TARN_GUEST_ADDRESS(SoundOutVoiceChainEmpty2);
  t.slots[kSoundOutVoiceChainSlotIsFinished] = TARN_GUEST_ADDRESS(SoundOutVoiceChainIsFinished);
  t.slots[kSoundOutVoiceSlotGetLevels] = TARN_GUEST_ADDRESS(SoundOutVoiceChainGetLevels);
  t.slots[kSoundOutVoiceSlotGetSource] = TARN_GUEST_ADDRESS(SoundOutVoiceChainGetSource);
  t.slots[kSoundOutVoiceChainSlotRamp] = TARN_GUEST_ADDRESS(SoundOutVoiceChainRamp);
  t.slots[kSoundOutVoiceSlotApplySettings] = TARN_GUEST_ADDRESS(SoundOutVoiceChainApplySettings);
  t.slots[kSoundOutVoiceSlotGetState] = TARN_GUEST_ADDRESS(SoundOutVoiceChainGetState);
  t.slots[kSoundOutVoiceSlotSetState] = TARN_GUEST_ADDRESS(SoundOutVoiceChainSetState);
  t.slots[kSoundOutVoiceChainSlotSetLevel] = TARN_GUEST_ADDRESS(SoundOutVoiceChainSetLevel);
}
TARN_GUEST_FUNCTION(SoundOutVoiceChainTableStaticInit);

void SoundOutVoiceChainCtor(uint32_t chain) {
  SoundOutVoiceBaseCtor(chain, 1);
  SoundOutVoiceChain& c = Chain(chain);
  // Stored after the base constructor has run, so that slot calls from here on reach the functions
  // of this chain.
  c.base.vtable = g_sound_out_voice_chain_table.address();
  c.effect_wanted = 0;
  c.filter_wanted = 0;
  // With these words at 0, a chain that fails before or during the build can be deleted: Release
  // skips what was not made.
  for (be<uint32_t>* word : {&c.converter, &c.pan, &c.output, &c.tone, &c.effect, &c.send_c, &c.send_d, &c.bus,
                             &c.mixer, &c.filter}) {
    *word = 0;
  }
  c.angle = 0;
  for (be<int32_t>* key : {&c.filter_key, &c.send_c_filter_id, &c.send_c_key, &c.send_d_key, &c.tone_key,
                           &c.effect_id}) {
    *key = kSoundOutVoiceChainDetached;
  }
}

int32_t SoundOutVoiceChainCreate(uint32_t result, uint32_t init_argument, uint32_t descriptor_holder,
                                 uint32_t settings) {
  // The argument is the address of a word that holds the descriptor's address, so both levels are
  // tested before anything is allocated.
  const be<uint32_t>* holder = core::GuestRecordOrNull<be<uint32_t>>(descriptor_holder);
  if (holder == nullptr || *holder == 0) return -1;
  const uint32_t chain = SoundHeapAlloc(kSoundOutVoiceChainBytes);
  if (chain == 0) return -1;
  SoundOutVoiceChainCtor(chain);
  // The format has to be set before the build, which copies base.format for the stages it makes.
  if (bridge::GuestInvoke<uint32_t>(SoundOutSlotTarget(chain, kSoundOutVoiceSlotInit), chain, init_argument) == 0) {
    SoundOutVoiceCallDelete(chain, kSoundOutDeleteFree);
    return -1;
  }
  Chain(chain).base.sound_ref = uint32_t(*holder);
  if (SoundOutVoiceChainBuild(chain, descriptor_holder) == 0) {
    SoundOutVoiceCallDelete(chain, kSoundOutDeleteFree);
    return -1;
  }
  CallVoiceSlot(chain, kSoundOutVoiceSlotApplySettings, settings, 0);
  // Written last, so a failed create leaves the caller's word as it was.
  GuestRef<be<uint32_t>>(result) = chain;
  return 0;
}

// Makes the five stages of the main path and then links them, stopping at the first failure.
// Returns 1 with the path complete, or 0 with whatever was made released again.
uint32_t SoundOutVoiceChainBuild(uint32_t chain, uint32_t descriptor_holder) {
  const SoundOutVoiceChainDescriptor* d =
      core::GuestRecordOrNull<SoundOutVoiceChainDescriptor>(GuestRef<be<uint32_t>>(descriptor_holder));
  if (d == nullptr) return 0;
  SoundOutVoiceChain& c = Chain(chain);
  c.create_parameter = 1;
  c.rate = uint32_t(d->rate);
  c.channels = uint32_t(d->channels);
  c.bits = uint32_t(d->bits);
  // This is an address inside the descriptor, not a copy, so the descriptor must stay in place for
  // as long as the chain uses its params.
  c.params = uint32_t(GuestRef<be<uint32_t>>(descriptor_holder)) + uint32_t(offsetof(SoundOutVoiceChainDescriptor, params));
  c.effect_wanted = uint32_t(d->effect_wanted);
  c.filter_wanted = uint32_t(d->filter_wanted);

  bridge::GuestStackFrame frame;
  auto working = frame.Local<SoundOutFormat>();
  *working = c.base.format;
  const uint32_t own_format = core::GuestFieldAddress<SoundOutVoiceChain>(chain, c.base.format.code);
  // The mixer and the bus get the address of this field as their parameter, which is why it is
  // filled in above before they are created.
  const uint32_t mix_parameter = Word(chain, c.create_parameter);
  // The output stage is made from the local copy and the pan stage from the chain's own format; at
  // this point the two still hold the same values.
  bool made = SoundOutOutputStageCreate(Word(chain, c.output), working.address()) == 0 &&
              SoundOutPanStageCreate(Word(chain, c.pan), own_format) == 0;
  // For a mono sound on a stereo voice, output and pan stage are made with 2 channels, then the
  // copy drops to 1 for the converter. The voice's own format is not changed.
  if (made) {
    // Converter and mixer run at the main path's channel count; the pan stage keeps the voice's.
    if (c.channels != working->channels) working->channels = uint32_t(c.channels);
    made = SoundOutCreateB(Word(chain, c.converter), working.address()) == 0 &&
           SoundOut88Create(Word(chain, c.mixer), mix_parameter) == 0 &&
           SoundOutBusCreate(Word(chain, c.bus), mix_parameter) == 0;
  }
  // Each call makes the second stage the source of the first, so the links run from the output
  // back to the bus. An id of -1 means a refused link and ends the sequence.
  const bool linked = made && SoundOutCallAddSource(c.output, c.pan) != -1 &&
                      SoundOutCallAddSource(c.pan, c.converter) != -1 &&
                      SoundOutCallAddSource(c.converter, c.mixer) != -1 && SoundOutCallAddSource(c.mixer, c.bus) != -1;
  if (linked) return 1;
  // Create answers the 0 with a delete, which runs this release a second time; that relies on the
  // released fields reading 0 by then.
  SoundOutVoiceChainRelease(chain);
  return 0;
}

// Takes the side nodes first and then the main path from its source to its output. Absent nodes
// are skipped, so a partly built chain can be passed.
void SoundOutVoiceChainRelease(uint32_t chain) {
  SoundOutVoiceChain& c = Chain(chain);
  for (const be<uint32_t>* word : {&c.tone, &c.effect, &c.send_c, &c.send_d, &c.filter, &c.bus, &c.mixer,
                                   &c.converter, &c.pan, &c.output}) {
    if (*word != 0) SoundReleaseObjectRef(Word(chain, *word));
  }
}

uint32_t SoundOutVoiceChainDelete(uint32_t chain, uint32_t flags) {
  // Sets the table back to this class before the parts go, as a destructor does, so that slot
  // calls during the release land here. The base delete comes last because the release still reads
  // the chain, and it receives the caller's flags.
  Chain(chain).base.vtable = g_sound_out_voice_chain_table.address();
  SoundOutVoiceChainRelease(chain);
  return SoundOutVoiceBaseDelete(chain, flags);
}

uint32_t SoundOutVoiceChainIsFormatSupported(uint32_t chain, uint32_t format) {
  // An address without a record counts as an unsupported format and does not reach the PCM check.
  return core::GuestRecordOrNull<SoundOutFormat>(format) != nullptr ? SoundOutNodeAcceptsPcm16(chain, format) : 0;
}

uint32_t SoundOutVoiceChainInit(uint32_t chain, uint32_t format) { return SoundOutVoiceBaseSetFormat(chain, format); }

uint32_t SoundOutVoiceChainGetSource(uint32_t chain, uint32_t index) {
  return index == 0 ? uint32_t(Chain(chain).output) : 0u;
}

void SoundOutVoiceChainApplySettings(uint32_t chain, uint32_t settings, uint32_t index) {
  const SoundPlayParams* s = core::GuestRecordOrNull<SoundPlayParams>(settings);
  // The chain offers a single source, so settings for an index other than 0 are ignored, as is an
  // absent record.
  if (s == nullptr || index != 0) return;
  const SoundOutVoiceChain& c = Chain(chain);
  const uint32_t converter = c.converter, output = c.output;
  if (converter != 0) {
    bridge::GuestInvoke<void>(SoundOutSlotTarget(converter, kSoundOutConverterSlotSetPitch), converter,
                              uint32_t(s->pitch));
  }
  if (output != 0) SoundOutOutputStageSetLevel(output, s->level);
}

void SoundOutVoiceChainHold(uint32_t chain) {
  // Uses the same node order as the unhold below, with the pausing counterpart of each slot and
  // step.
  ForHoldOrder(chain, kSoundModulatedSlotPause, kSoundOutEffectChainSlotHold, &SoundOutNodeHold);
}

void SoundOutVoiceChainUnhold(uint32_t chain) {
  ForHoldOrder(chain, kSoundModulatedSlotResume, kSoundOutEffectChainSlotUnhold, &SoundOutNodeUnhold);
}

uint32_t SoundOutVoiceChainIsFinished(uint32_t chain) {
  const SoundOutVoiceChain& c = Chain(chain);
  // The bus is asked without a test for 0, so this needs a chain whose build succeeded.
  bool all_finished = SoundOutCallFinished(c.bus) != 0;
  // An absent node does not hold the voice back. If the bus has finished but send_c still plays,
  // the loop ends with false and the output stage decides.
  for (const uint32_t node : {uint32_t(c.tone), uint32_t(c.effect), uint32_t(c.send_c), uint32_t(c.send_d)}) {
    if (!all_finished) break;
    if (node != 0) all_finished = SoundOutCallFinished(node) != 0;
  }
  if (all_finished) return 1;
  // A finished output stage ends the voice even while other nodes still play. It is fetched
  // through the table as source 0.
  const uint32_t stream = SoundOutVoiceCallGetSource(chain, 0);
  return stream != 0 && SoundOutCallFinished(stream) != 0 ? 1 : 0;
}

uint32_t SoundOutVoiceChainSendsABPlaying(uint32_t chain) {
  const SoundOutVoiceChain& c = Chain(chain);
  // Absent nodes count as not playing here, so a chain without tone and effect gives 0.
  return Playing(c.tone) || Playing(c.effect) ? 1 : 0;
}

uint32_t SoundOutVoiceChainSendCPlaying(uint32_t chain) { return Playing(Chain(chain).send_c) ? 1 : 0; }
uint32_t SoundOutVoiceChainSendDPlaying(uint32_t chain) { return Playing(Chain(chain).send_d) ? 1 : 0; }

// Stops the two nodes that SoundOutVoiceChainSendsABPlaying asks about. They stay in the chain's
// fields and are given up only by SoundOutVoiceChainRelease.
void SoundOutVoiceChainResetSendsAB(uint32_t chain) {
  const SoundOutVoiceChain& c = Chain(chain);
  const uint32_t tone = c.tone, effect = c.effect;
  if (tone != 0) SoundOutToneGenStop(tone);
  if (effect != 0) SoundOutEffectChainReset(effect);
}

void SoundOutVoiceChainResetSendC(uint32_t chain) {
  const uint32_t send = Chain(chain).send_c;
  // The send is deactivated but not released, so its field keeps the address.
  if (send != 0) SoundModulatedVoiceDeactivate(send);
}

void SoundOutVoiceChainResetSendD(uint32_t chain) {
  const uint32_t send = Chain(chain).send_d;
  if (send != 0) SoundModulatedVoiceDeactivate(send);
}

void SoundOutVoiceChainRamp(uint32_t chain, int32_t duration, int32_t curve, int32_t target) {
  const uint32_t output = Chain(chain).output;
  if (output != 0) SoundOutOutputStageRamp(output, duration, curve, target);
}

void SoundOutVoiceChainSetLevel(uint32_t chain, int32_t level) {
  const uint32_t output = Chain(chain).output;
  if (output != 0) SoundOutOutputStageSetLevel(output, level);
}

void SoundOutVoiceChainGetState(uint32_t chain, uint32_t state) {
  const uint32_t output = Chain(chain).output;
  if (output != 0) {
    SoundOutOutputStageGetState(output, state);
  } else {
    // Without an output stage the caller still gets a defined record, all defaults, instead of its
    // old contents.
    GuestRef<SoundOutRampState>(state) = SoundOutRampState{};
  }
}

void SoundOutVoiceChainSetState(uint32_t chain, uint32_t state) {
  const uint32_t output = Chain(chain).output;
  if (output != 0) SoundOutOutputStageSetState(output, state);
}

void SoundOutVoiceChainGetLevels(uint32_t chain, uint32_t left, uint32_t right) {
  const uint32_t pan = Chain(chain).pan;
  if (pan != 0) {
    // The levels come from the pan stage's own table entry; without a pan stage both channels
    // report unit gain.
    bridge::GuestInvoke<void>(SoundOutSlotTarget(pan, kSoundOutSlotGetLevels), pan, left, right);
    return;
  }
  GuestRef<be<int32_t>>(left) = kSoundOutUnitLevel;
  GuestRef<be<int32_t>>(right) = kSoundOutUnitLevel;
}

// These two fill table slots that have nothing to do for a chain, so that a call through either
// slot still finds a function.
void SoundOutVoiceChainEmpty1(uint32_t) {}
void SoundOutVoiceChainEmpty2(uint32_t) {}

}  // namespace tarn::sound
