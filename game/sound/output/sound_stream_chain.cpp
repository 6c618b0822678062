/*
 * Builds and runs a chain of four sound nodes: a source feeds a converter, the converter a pan
 * stage, and the pan stage an output stage. Create makes or reuses the chain record in a slot,
 * Configure takes the formats, and Build makes or re-initialises the nodes and links them.
 * Reformat undoes the links and adopts new formats but leaves the chain unlinked, so Build has to
 * run again afterwards. The other calls go to single nodes or walk them all, and a node word of 0
 * means there is no node.
 */
#include "game/sound/output/sound_stream_chain.h"

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_mgr_device_calls.h"
#include "game/sound/manager/sound_positional_pan.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_voice_chain_sends.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_data_source.h"

namespace tarn::sound {

using core::GuestRef;

namespace {

SoundOutStreamChain& Chain(uint32_t chain) { return GuestRef<SoundOutStreamChain>(chain); }

// Gives the guest address of a field, so that creators and releases can work on the node word
// itself. For a format it is given code, whose address then stands for the whole SoundOutFormat,
// so code has to stay the first field.
template <typename Field>
uint32_t Word(uint32_t chain, const Field& field) {
  return core::GuestFieldAddress<SoundOutStreamChain>(chain, field);
}

uint32_t CallSlot(uint32_t node, uint32_t slot, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
  return bridge::GuestInvoke<uint32_t>(SoundOutSlotTarget(node, slot), node, a, b, c);
}

// The formats come from the voices; a missing one fails the check like a wrong one.
uint32_t TakeFormat(uint32_t destination, uint32_t format) {
  if (core::GuestRecordOrNull<SoundOutFormat>(format) == nullptr) return 0;
  return SoundOutFormatCopyIfPcm16(destination, format);
}

// Made into the word when empty (the creator answers 0), else re-initialised (non-zero answer).
bool MakeOrInit(uint32_t word, uint32_t format, int32_t (*create)(uint32_t, uint32_t)) {
  const uint32_t node = GuestRef<be<uint32_t>>(word);
  if (node == 0) return create(word, format) == 0;
  return SoundOutCallInit(node, format) != 0;
}

bool BuildSource(uint32_t chain, uint32_t description) {
  SoundOutStreamChain& c = Chain(chain);
  const uint32_t source = c.source;
  // source_parameter is passed only when a source is created, not when an existing one is
  // re-initialised; a changed parameter therefore needs a new source, and Reformat drops the old
  // one.
  if (source == 0) return SoundStreamSourceCreate(Word(chain, c.source), c.source_parameter, description) == 0;
  return CallSlot(source, kSoundOutSlotInit, chain, 0, description) != 0;
}

void ReleaseSource(uint32_t chain) {
  if (Chain(chain).source != 0) SoundDataSourceRelease(Word(chain, Chain(chain).source));
}

// Source, converter, pan stage, output stage: the order every whole-chain step visits them in.
template <typename Step>
void ForEachNode(uint32_t chain, Step step) {
  const SoundOutStreamChain& c = Chain(chain);
  for (const uint32_t node : {uint32_t(c.source), uint32_t(c.converter), uint32_t(c.pan), uint32_t(c.output)}) {
    if (node != 0) step(node);
  }
}

}  // namespace

// The slot may be empty or already hold a chain, which is then configured again in place. On
// failure the slot ends at 0, and a chain it held before is freed as well, so copies of its
// address go stale.
int32_t SoundOutStreamChainCreate(uint32_t slot, uint32_t source_format, uint32_t output_format,
                                  uint32_t source_parameter, uint32_t description) {
  be<uint32_t>& held = GuestRef<be<uint32_t>>(slot);
  uint32_t chain = held;
  if (chain == 0) {
    chain = SoundHeapAlloc(sizeof(SoundOutStreamChain));
    if (chain == 0) return -1;
    SoundOutStreamChainInit(chain);
  }
  if (SoundOutStreamChainConfigure(chain, source_format, output_format, source_parameter, description) != 0) {
    held = chain;
    return 0;
  }
  // A failed build has already released the nodes; a refused format has made none.
  SoundOutStreamChainReleaseB(chain);
  SoundHeapFree(chain);
  held = 0;
  return -1;
}

// The node words must be 0 before the first Configure, because Build takes a non-zero word for a
// live node. start_time is set only here, so configuring a reused chain again does not restart the
// time Position reports.
uint32_t SoundOutStreamChainInit(uint32_t chain) {
  SoundOutStreamChain& c = Chain(chain);
  c.source = 0;
  c.converter = 0;
  c.pan = 0;
  c.output = 0;
  c.pan_input = kSoundOutStreamChainDetached;
  c.source_input = kSoundOutStreamChainDetached;
  c.converter_input = kSoundOutStreamChainDetached;
  c.angle = 0;
  c.start_time = SoundMgrDeviceSeconds();
  return chain;
}

uint32_t SoundOutStreamChainConfigure(uint32_t chain, uint32_t source_format, uint32_t output_format,
                                      uint32_t source_parameter, uint32_t description) {
  SoundOutStreamChain& c = Chain(chain);
  // A refused format answers 0 without touching the nodes, which stay for the caller to release.
  if (TakeFormat(Word(chain, c.source_format.code), source_format) == 0) return 0;
  if (TakeFormat(Word(chain, c.output_format.code), output_format) == 0) return 0;
  c.source_parameter = source_parameter;
  return SoundOutStreamChainBuild(chain, description);
}

uint32_t SoundOutStreamChainBuild(uint32_t chain, uint32_t description) {
  SoundOutStreamChain& c = Chain(chain);
  bool built = BuildSource(chain, description);
  if (built) {
    // The converter keeps the source's channel count; the pan stage makes the output's.
    bridge::GuestStackFrame frame;
    auto converter_format = frame.Local<SoundOutFormat>();
    *converter_format = c.output_format;
    // With a 1-channel source and a 2-channel output, the converter gets the output format with
    // channels set to 1, while the pan and output stages get 2.
    if (c.source_format.channels != c.output_format.channels) converter_format->channels = c.source_format.channels;
    const uint32_t output_format = Word(chain, c.output_format.code);
    built = MakeOrInit(Word(chain, c.converter), converter_format.address(), &SoundOutCreateB) &&
            MakeOrInit(Word(chain, c.pan), output_format, &SoundOutPanStageCreate) &&
            MakeOrInit(Word(chain, c.output), output_format, &SoundOutOutputStageCreate);
  }
  if (built) {
    // Each index is the sender's place at its receiver: pan_input at the output stage,
    // converter_input at the pan stage, source_input at the converter. Reformat needs them to
    // unlink.
    c.pan_input = SoundOutCallAddSource(c.output, c.pan);
    c.converter_input = SoundOutCallAddSource(c.pan, c.converter);
    c.source_input = SoundOutCallAddSource(c.converter, c.source);
    // Each receiver here has one input, so a good link is input 0.
    if (c.pan_input == 0 && c.converter_input == 0) return 1;
  }
  SoundOutStreamChainRelease(chain);
  return 0;
}

// Keeps the nodes that still fit the new sound. A null source format or group word, a failed
// unlink or a refused format releases all nodes and answers 0, but the chain record stays for the
// caller to free.
uint32_t SoundOutStreamChainReformat(uint32_t chain, uint32_t source_format, uint32_t output_format,
                                     uint32_t source_parameter, uint32_t group_word) {
  SoundOutStreamChain& c = Chain(chain);
  const auto unlink = [](uint32_t receiver, int32_t input) {
    return receiver == 0 || SoundOutCallRemoveSource(receiver, uint32_t(input)) != 0;
  };
  const SoundOutFormat* next_source = core::GuestRecordOrNull<SoundOutFormat>(source_format);
  const be<uint32_t>* group = core::GuestRecordOrNull<be<uint32_t>>(group_word);
  bool ok = next_source != nullptr && group != nullptr && unlink(c.converter, c.source_input) &&
            unlink(c.pan, c.converter_input) && unlink(c.output, c.pan_input);
  if (ok) {
    c.source_input = kSoundOutStreamChainDetached;
    c.converter_input = kSoundOutStreamChainDetached;
    c.pan_input = kSoundOutStreamChainDetached;
    const uint32_t stamp = *group;
    ForEachNode(chain, [stamp](uint32_t node) {
      SoundOutCallReset(node);
      GuestRef<SoundOutNode>(node).word_a = stamp;
    });
    if (c.source_parameter != source_parameter) ReleaseSource(chain);
    // Must be compared before TakeFormat overwrites source_format. The converter carries the
    // source's channel count, so a change from 1 to 2 drops it and the next Build makes another.
    if (next_source->channels != c.source_format.channels && c.converter != 0) {
      SoundReleaseObjectRef(Word(chain, c.converter));
    }
    ok = TakeFormat(Word(chain, c.output_format.code), output_format) != 0 &&
         TakeFormat(Word(chain, c.source_format.code), source_format) != 0;
  }
  if (ok) return 1;
  SoundOutStreamChainReleaseB(chain);
  return 0;
}

// Releases the nodes but not the chain record. After a failed Build, Create comes through here a
// second time, so each release has to leave its word at 0.
uint32_t SoundOutStreamChainRelease(uint32_t chain) {
  ReleaseSource(chain);
  SoundOutStreamChain& c = Chain(chain);
  for (const be<uint32_t>* word : {&c.converter, &c.pan, &c.output}) {
    if (*word != 0) SoundReleaseObjectRef(Word(chain, *word));
  }
  return 0;
}

void SoundOutStreamChainReleaseB(uint32_t chain) { SoundOutStreamChainRelease(chain); }

void SoundOutStreamChainDestroy(uint32_t slot) {
  be<uint32_t>& held = GuestRef<be<uint32_t>>(slot);
  const uint32_t chain = held;
  if (chain == 0) return;
  SoundOutStreamChainReleaseB(chain);
  SoundHeapFree(chain);
  held = 0;
}

void SoundOutStreamChainApplyPan(uint32_t chain, uint32_t record, int32_t step) {
  const SoundOutPanRecord* r = core::GuestRecordOrNull<SoundOutPanRecord>(record);
  if (r == nullptr) return;
  SoundOutStreamChain& c = Chain(chain);
  const uint32_t pan = c.pan, converter = c.converter;
  if (pan != 0) {
    // The levels start from the angle the previous call left, and the new angle is stored for the
    // next one. Without a pan stage the angle stays as it was, though the pitch still goes out.
    int32_t angle = c.angle, first = 0, second = 0;
    SoundOutPanRecordLevels(*r, c.output_format.channels, angle, step, first, second);
    c.angle = angle;
    CallSlot(pan, kSoundOutSlotSetLevels, uint32_t(first), uint32_t(second));
  }
  if (converter != 0) CallSlot(converter, kSoundOutConverterSlotSetPitch, r->pitch);
}

float SoundOutStreamChainPosition(uint32_t chain) {
  const SoundOutStreamChain& c = Chain(chain);
  const float first_special = SoundTimeToFloat(kSoundFirstSpecialTime);
  if (c.source == 0) return first_special;
  const float t = SoundOutCallTime(c.source);
  // Special times are passed on unchanged, so they are tested before the subtraction. With
  // start_time 12.5, a source time of 15.0 gives 2.5 and one of 12.0 gives 0.
  if (t == first_special || t == SoundTimeToFloat(kSoundSecondSpecialTime)) return t;
  const float start = c.start_time;
  if (t < start) return 0.0f;
  return t - start;
}

void SoundOutStreamChainGetLevels(uint32_t chain, uint32_t left, uint32_t right) {
  const uint32_t pan = Chain(chain).pan;
  if (pan != 0) {
    CallSlot(pan, kSoundOutSlotGetLevels, left, right);
    return;
  }
  GuestRef<be<int32_t>>(left) = kSoundOutUnitLevel;
  GuestRef<be<int32_t>>(right) = kSoundOutUnitLevel;
}

void SoundOutStreamChainHold(uint32_t chain) { ForEachNode(chain, &SoundOutNodeHold); }
void SoundOutStreamChainUnhold(uint32_t chain) { ForEachNode(chain, &SoundOutNodeUnhold); }

// The ramp is held by the output stage alone, so one sent while there is no output stage is
// dropped, not kept for a later Build.
void SoundOutStreamChainRamp(uint32_t chain, int32_t duration, int32_t curve, int32_t target) {
  const uint32_t output = Chain(chain).output;
  if (output != 0) SoundOutOutputStageRamp(output, duration, curve, target);
}

void SoundOutStreamChainSetLevel(uint32_t chain, int32_t level) {
  const uint32_t output = Chain(chain).output;
  if (output != 0) SoundOutOutputStageSetLevel(output, level);
}

void SoundOutStreamChainGetState(uint32_t chain, uint32_t state) {
  const uint32_t output = Chain(chain).output;
  if (output != 0) {
    SoundOutOutputStageGetState(output, state);
  } else {
    GuestRef<SoundOutRampState>(state) = SoundOutRampState{};
  }
}

void SoundOutStreamChainSetState(uint32_t chain, uint32_t state) {
  const uint32_t output = Chain(chain).output;
  if (output != 0) SoundOutOutputStageSetState(output, state);
}

// 0 is a valid input index, so a missing source answers -1 here. The remove call below answers 0
// instead, the value Reformat's unlink takes as failure.
int32_t SoundOutStreamChainSourceAdd(uint32_t chain, uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t source = Chain(chain).source;
  return source != 0 ? int32_t(CallSlot(source, kSoundOutSlotAddSource, a, b, c)) : -1;
}

uint32_t SoundOutStreamChainSourceRemove(uint32_t chain, uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t source = Chain(chain).source;
  return source != 0 ? CallSlot(source, kSoundOutSlotRemoveSource, a, b, c) : 0u;
}

void SoundOutStreamChainSourceCall9(uint32_t chain, uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t source = Chain(chain).source;
  if (source != 0) CallSlot(source, kSoundOutSlotQuery, a, b, c);
}

uint32_t SoundOutStreamChainTail(uint32_t chain) {
  const SoundOutStreamChain& c = Chain(chain);
  if (c.output != 0) return c.output;
  if (c.pan != 0) return c.pan;
  return c.source;
}

// Hands out the address without adding a reference, so it must not be used once Reformat or
// Release has dropped the source.
uint32_t SoundOutStreamChainSource(uint32_t chain) { return Chain(chain).source; }

}  // namespace tarn::sound
