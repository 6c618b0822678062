/*
 * Runs one effect instance over blocks of float frames pulled from a single input, rewriting them
 * where the input put them. The table initialiser routes the stage operations here; creation gives
 * an enabled stage that passes frames through until SetEffect stores an instance and Connect
 * supplies the input. Read then does the work: it pulls, settles the status, asks the instance for
 * its layout, regroups if needed and lets it process. The stage's hold state carries the end of
 * data from one read to the next, and Destroy hands the instance back to the registry.
 */
#include "game/sound/voices/sound_effect_stage.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_callback_registry.h"
#include "game/sound/voices/sound_buffer_source.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_voice_least.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_effect_stage_table{"sound.effect_stage_table"};

TARN_GUEST_FUNCTION(SoundEffectStageConnect);
TARN_GUEST_FUNCTION(SoundEffectStageDisconnect);
TARN_GUEST_FUNCTION(SoundEffectStageSupportsFormat);
TARN_GUEST_FUNCTION(SoundEffectStageRead);
TARN_GUEST_FUNCTION(SoundEffectStageDestroy);

namespace {

// Highest status Read accepts from its input; 9 or -2, for example, becomes -1 with no frames.
constexpr uint32_t kMaxStatus = 8;

SoundEffectStage& Stage(uint32_t stage) { return GuestRef<SoundEffectStage>(stage); }
uint32_t Field(uint32_t stage, size_t offset) { return stage + uint32_t(offset); }

// The instance's operation in a slot, 0 when the instance or its table is not readable.
uint32_t InstanceSlot(uint32_t effect, uint32_t slot) {
  // An instance's first word is the address of its table, with 4-byte entries, so slot 2 is read
  // at table + 8. An empty entry also gives 0, which lets callers make one test before invoking.
  const auto* table = core::GuestRecordOrNull<be<uint32_t>>(effect);
  if (table == nullptr) return 0;
  const auto* entry = core::GuestRecordOrNull<be<uint32_t>>(uint32_t(*table) + 4 * slot);
  return entry == nullptr ? 0 : uint32_t(*entry);
}

// Interleaved frames to runs per channel (to_planar), or back: whole 32-bit words through copy,
// a block of channels x frames words.
void Regroup(uint32_t samples, uint32_t copy, uint32_t channels, uint32_t frames, bool to_planar) {
  // The reordering overwrites samples while still needing its old words, so it reads from a full
  // copy.
  SoundMemCopy(copy, samples, channels * frames * 4);
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < channels; ++c) {
      // With 2 channels and 3 frames, frame 1 of channel 1 is word 1 x 2 + 1 = 3 interleaved and
      // word 1 x 3 + 1 = 4 planar.
      const uint32_t interleaved = f * channels + c;
      const uint32_t planar = c * frames + f;
      const uint32_t from = to_planar ? interleaved : planar;
      const uint32_t to = to_planar ? planar : interleaved;
      GuestRef<be<uint32_t>>(samples + 4 * to) = uint32_t(GuestRef<be<uint32_t>>(copy + 4 * from));
    }
  }
}

}  // namespace

void SoundEffectStageTableStaticInit() {
  SoundOutClassTable& t = *g_sound_effect_stage_table;
  // The root table is copied first: slots not replaced below keep its operations, and a later copy
  // would wipe the replacements.
  t = *g_sound_out_node_table;
  t.slots[kSoundOutSlotAddSource] = TARN_GUEST_ADDRESS(SoundEffectStageConnect);
  t.slots[kSoundOutSlotRemoveSource] = TARN_GUEST_ADDRESS(SoundEffectStageDisconnect);
  t.slots[kSoundOutSlotSetFormat] = TARN_GUEST_ADDRESS(SoundOutObjAcceptFormat);
  t.slots[kSoundOutSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundEffectStageSupportsFormat);
  t.slots[kSoundOutSlotInit] = TARN_GUEST_ADDRESS(SoundStageInitialise);
  t.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundEffectStageRead);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundEffectStageDestroy);
}
TARN_GUEST_FUNCTION(SoundEffectStageTableStaticInit);

int32_t SoundEffectStageCreate(uint32_t slot, uint32_t argument) {
  const uint32_t stage = SoundHeapAlloc(sizeof(SoundEffectStage));
  if (stage == 0) return -1;
  SoundOutObjCtor(stage);
  SoundEffectStage& s = Stage(stage);
  s.base.vtable = g_sound_effect_stage_table.address();
  s.enabled = 1;
  s.input = 0;
  // Read and Destroy take any non-zero word here for a live instance, so it must start at 0.
  s.effect = 0;
  s.item = SoundEffectItem{0, 0};
  return SoundOutNodeInitInto(slot, stage, argument);
}

uint32_t SoundEffectStageSetEffect(uint32_t stage, uint32_t item) {
  // The stage keeps its own item because Destroy passes it to the registry again when releasing
  // the instance.
  Stage(stage).item = GuestRef<SoundEffectItem>(item);
  const uint32_t result = SoundEffectRegistryCreateInstance(
      SoundEffectRegistryGet(), Field(stage, offsetof(SoundEffectStage, item)),
      Field(stage, offsetof(SoundEffectStage, effect)));
  // A type's factory may answer success without an instance (its heap was full).
  if (int32_t(result) < 0 || Stage(stage).effect == 0) return kSoundFail;
  return 0;
}

uint32_t SoundEffectStageForwardParams(uint32_t stage, uint32_t parameter_id, uint32_t value) {
  const uint32_t effect = Stage(stage).effect;
  const uint32_t target = InstanceSlot(effect, kSoundEffectSlotSetParameter);
  if (target == 0) return kSoundFail;
  // Only the low byte of the id is passed on: 0x105 arrives as 5.
  return bridge::GuestInvoke<uint32_t>(target, effect, parameter_id & 0xFF, uint32_t(GuestRef<SoundParamValue>(value).kind),
                                       value + uint32_t(offsetof(SoundParamValue, data)));
}

int32_t SoundEffectStageConnect(uint32_t stage, uint32_t input) {
  return SoundStageConnectInput(stage, Field(stage, offsetof(SoundEffectStage, input)), input);
}

// The second argument is ignored, and the answer is 1 even when no input was connected.
uint32_t SoundEffectStageDisconnect(uint32_t stage, uint32_t) {
  SoundEffectStage& s = Stage(stage);
  s.input = 0;
  s.base.source_count = 0;
  return 1;
}

uint32_t SoundEffectStageSupportsFormat(uint32_t, uint32_t format) {
  // Tag 3 lays its words out {tag, channels, sample rate}.
  const SoundOutFormat& f = GuestRef<SoundOutFormat>(format);
  // For this tag the bits field holds the channel count, so only mono and stereo pass: {3, 2,
  // 48000} is accepted and {3, 6, 48000} refused.
  return f.code == kSoundFormatConsoleFloat && (f.bits == 1 || f.bits == 2) ? 1 : 0;
}

int32_t SoundEffectStageRead(uint32_t stage, uint32_t request, uint32_t frames_out, uint32_t) {
  be<uint32_t>& produced = GuestRef<be<uint32_t>>(frames_out);
  // An ended or held stage answers its own state without pulling from the input.
  const uint32_t state = Stage(stage).base.hold_state;
  if (state == kSoundOutEnded || state == kSoundOutHeld) {
    produced = 0;
    return int32_t(state);
  }
  const int32_t r = SoundOutCallPull(Stage(stage).input, request, frames_out, stage);
  if (r < -1 || r > int32_t(kMaxStatus)) {
    produced = 0;
    return -1;
  }
  if (r == -1) return -1;
  const SoundOutPullRequest& q = GuestRef<SoundOutPullRequest>(request);
  // Silence counts as the full number of requested frames, and the effect is not run for it.
  if (r == kSoundOutPullSilence) {
    produced = uint32_t(q.frames);
    return r;
  }
  // The end is recorded before processing, so frames that arrive with an end status still go
  // through the effect; the next read answers ended.
  if (r == kSoundOutPullEnded || r == 4) Stage(stage).base.hold_state = kSoundOutEnded;
  const SoundEffectStage& s = Stage(stage);
  const uint32_t effect = s.effect;
  if (s.enabled != 1 || effect == 0) return r;

  bridge::GuestStackFrame frame;
  const uint32_t record = frame.Allocate(sizeof(SoundEffectProcessRecord));
  SoundEffectProcessRecord& p = GuestRef<SoundEffectProcessRecord>(record);
  const uint32_t channels = uint32_t(s.base.format.bits) & 0xFF;
  const uint32_t frames = produced;
  const uint32_t samples = q.destination;
  // Cleared before Prepare, so an instance without that operation gets its samples in frame order.
  p.layout = 0;
  p.buffer.byte0 = 0;
  p.buffer.channels = uint8_t(channels);
  // The format's channels field holds the sample rate here, just as its bits field gave the
  // channel count above.
  p.buffer.sample_rate = uint32_t(s.base.format.channels);
  p.buffer.frames = frames;
  p.buffer.samples = samples;
  if (const uint32_t prepare = InstanceSlot(effect, kSoundEffectSlotPrepare)) {
    bridge::GuestInvoke<uint32_t>(prepare, effect, record);
  }
  // One copy block serves both ways, so that a block once regrouped always goes back; without
  // room for it the block stays in frame order.
  uint32_t copy = 0;
  // One channel is laid out the same either way, so mono skips the regrouping.
  if (p.layout == kSoundEffectLayoutPlanar && channels >= 2 &&
      EffectSamplesFit(channels, frames, samples, "SoundEffectStageRead")) {
    copy = SoundHeapAlloc(channels * frames * 4);
    if (copy != 0) Regroup(samples, copy, channels, frames, true);
  }
  // Prepare receives the whole record, but ProcessBuffer only the buffer part, 16 bytes in.
  const uint32_t descriptor = record + uint32_t(offsetof(SoundEffectProcessRecord, buffer));
  if (const uint32_t process = InstanceSlot(effect, kSoundEffectSlotProcessBuffer)) {
    // The instance's result is dropped; Read still answers the input's status.
    bridge::GuestInvoke<int32_t>(process, effect, descriptor);
  }
  if (copy != 0) {
    // Uses the local counts, not the record's, which the instance could have changed, so the way
    // back mirrors the way in.
    Regroup(samples, copy, channels, frames, false);
    SoundHeapFree(copy);
  }
  return r;
}

uint32_t SoundEffectStageDestroy(uint32_t stage, uint32_t flags) {
  SoundEffectStage& s = Stage(stage);
  s.base.vtable = g_sound_effect_stage_table.address();
  // The instance goes back before the base teardown and the free, while the item and effect words
  // it is released through still exist.
  if (s.effect != 0) {
    SoundEffectRegistryReleaseInstance(SoundEffectRegistryGet(), Field(stage, offsetof(SoundEffectStage, item)),
                                       Field(stage, offsetof(SoundEffectStage, effect)));
    Stage(stage).effect = 0;
  }
  SoundOutObjInitVtable(stage);
  // Without the free flag the memory stays allocated and remains the caller's to deal with.
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(stage);
  return stage;
}

}  // namespace tarn::sound
