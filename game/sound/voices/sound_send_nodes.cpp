/*
 * Passes one source's pull through to the caller and scales the delivered samples in place by a
 * send level. Create starts the output without a source and at unit level, and AddSource attaches
 * one once its format is accepted. Set changes the level that the next pull applies. Pull checks
 * the hold state, fetches from the source or produces silence, then applies the level and returns
 * the fetched status unchanged.
 */
#include "game/sound/voices/sound_send_nodes.h"

#include <algorithm>
#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_effect_chain.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_voice_least.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_send_output_table{"sound.send_output_table"};

TARN_GUEST_FUNCTION(SoundSendNodeAddSource);
TARN_GUEST_FUNCTION(SoundSendNodeRemoveSource);
TARN_GUEST_FUNCTION(SoundSendNodeFinished);
TARN_GUEST_FUNCTION(SoundSendOutputFinished);
TARN_GUEST_FUNCTION(SoundSendOutputPull);

namespace {

SoundOneSourceNode& OneSource(uint32_t node) { return GuestRef<SoundOneSourceNode>(node); }
SoundSendOutput& Output(uint32_t output) { return GuestRef<SoundSendOutput>(output); }

void FillOneSourceTable(SoundOutClassTable& t) {
  t.slots[kSoundOutSlotAddSource] = TARN_GUEST_ADDRESS(SoundSendNodeAddSource);
  t.slots[kSoundOutSlotRemoveSource] = TARN_GUEST_ADDRESS(SoundSendNodeRemoveSource);
  t.slots[kSoundOutSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundOutNodeAcceptsPcm16);
  t.slots[kSoundOutSlotInit] = TARN_GUEST_ADDRESS(SoundOutObjAcceptFormat);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundOutNodeDelete);
}

}  // namespace

void SoundSendNodeTablesStaticInit() {
  SoundOutClassTable& o = *g_sound_send_output_table;
  // Fills the slots that do not depend on the level; the finished and pull routines are added
  // after it.
  FillOneSourceTable(o);
  o.slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(SoundSendOutputFinished);
  o.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundSendOutputPull);
}
TARN_GUEST_FUNCTION(SoundSendNodeTablesStaticInit);

int32_t SoundSendOutputCreate(uint32_t slot, uint32_t format) {
  const uint32_t output = SoundHeapAlloc(kSoundSendOutputBytes);
  if (output == 0) return -1;
  SoundOutObjCtor(output);
  SoundSendOutput& o = Output(output);
  o.base.node.vtable = g_sound_send_output_table.address();
  o.base.source = 0;
  // The starting key is 0, so a first Set with key 0 changes the level but runs no update step.
  o.key = 0;
  o.level = kSoundSendUnitLevel;
  o.updates = 0;
  for (be<uint32_t>& w : o.words48_80) w = 0;
  return SoundOutNodeInitInto(slot, output, format);
}

void SoundSendOutputSet(uint32_t output, uint32_t send_key, float level) {
  SoundSendOutput& o = Output(output);
  // Stored before the key is compared, so a new level under the same key still takes effect. Key 5
  // at 0.5 and then key 5 at 0.25 leaves the level at 0.25 with one update counted.
  o.level = level;
  if (o.key == send_key) return;
  o.key = send_key;
  SoundSendOutputUpdate(output);
}

void SoundSendOutputUpdate(uint32_t output) {
  SoundSendOutput& o = Output(output);
  o.updates = o.updates + 1;
}

uint32_t SoundSendOutputFinished(uint32_t output) {
  const uint32_t source = Output(output).base.source;
  // The class table's address identifies a mixer; the source may be read as a SoundOutMixer only
  // after this test.
  if (source == 0 || GuestRef<SoundOutNode>(source).vtable != g_sound_out_mixer_table.address()) {
    return SoundSendNodeFinished(output);
  }
  // A mixer has no end of its own: what it mixes has.
  for (uint32_t e = GuestRef<SoundOutMixer>(source).first; e != 0; e = GuestRef<SoundOutMixerSource>(e).next) {
    const uint32_t node = GuestRef<SoundOutMixerSource>(e).node;
    // One unfinished node settles the answer. Entries without a node are passed over, and an empty
    // mixer counts as finished.
    if (node != 0 && SoundOutCallFinished(node) == 0) return 0;
  }
  return 1;
}

int32_t SoundSendOutputPull(uint32_t output, uint32_t request, uint32_t produced, uint32_t) {
  int32_t status = 0;
  if (SoundOutPullNotFlowing(output, produced, status)) return status;
  status = SoundSendNodePullSource(output, request, produced);
  // Runs after the pull because it rewrites the samples that the pull left in the caller's buffer.
  SoundSendNodeApplyLevel(output, request, produced, status, Output(output).level);
  return status;
}

bool SoundSendNodeCarriesData(int32_t status) { return status == kSoundOutPullData || status >= kSoundOutPullCode4; }

int32_t SoundSendNodeAddSource(uint32_t node, uint32_t source) {
  if (OneSource(node).source != 0 || source == 0) return -1;
  // The format is read from the source's own node, so the source needs its format before it is
  // attached. A refusal returns before the source and the count are changed.
  if (SoundOutObjAcceptFormat(node, source + uint32_t(offsetof(SoundOutNode, format))) == 0) return -1;
  SoundOneSourceNode& n = OneSource(node);
  n.source = source;
  n.node.source_count = n.node.source_count + 1;
  return 0;
}

uint32_t SoundSendNodeRemoveSource(uint32_t node, uint32_t id) {
  SoundOneSourceNode& n = OneSource(node);
  // 0 is the one valid id, as there is a single source. Removal detaches the source without
  // freeing it, and AddSource can then take another.
  if (n.source == 0 || id != 0) return 0;
  n.source = 0;
  n.node.source_count = n.node.source_count - 1;
  return 1;
}

uint32_t SoundSendNodeFinished(uint32_t node) {
  const uint32_t source = OneSource(node).source;
  return source != 0 ? SoundOutCallFinished(source) : 1;
}

int32_t SoundSendNodePullSource(uint32_t node, uint32_t request, uint32_t produced) {
  const uint32_t source = OneSource(node).source;
  if (source == 0) return SoundOutPullSilence(request, produced);
  return SoundOutCallPull(source, request, produced, node);
}

void SoundSendNodeApplyLevel(uint32_t node, uint32_t request, uint32_t produced, int32_t status, float level) {
  // Unit level leaves the samples untouched, as do statuses that bring no frames.
  if (!SoundSendNodeCarriesData(status) || level == kSoundSendUnitLevel) return;
  const SoundOutPullRequest& r = GuestRef<SoundOutPullRequest>(request);
  // Bounds the scaling to the caller's buffer if the source reports more than was requested; the
  // reported count itself is not changed.
  const uint32_t frames = std::min<uint32_t>(GuestRef<be<uint32_t>>(produced), r.frames);
  // Channels are interleaved, so 256 stereo frames are 512 samples. A channel count of 0 is taken
  // as 1.
  const uint32_t samples = frames * std::max<uint32_t>(OneSource(node).node.format.channels, 1);
  // Levels at or below 0 and those that are not finite silence the send.
  const float gain = level > 0.0f && std::isfinite(level) ? level : 0.0f;
  for (uint32_t i = 0; i < samples; ++i) {
    be<int16_t>& sample = GuestRef<be<int16_t>>(r.destination + 2 * i);
    // Clamped before the conversion, because converting an out-of-range float to int16_t is
    // undefined: 20000 at level 2 becomes 32767. The conversion drops the fraction toward zero, so
    // 3 at 0.5 becomes 1 and -3 becomes -1.
    const float scaled = std::clamp(float(int16_t(sample)) * gain, -32768.0f, 32767.0f);
    sample = int16_t(scaled);
  }
}

}  // namespace tarn::sound
