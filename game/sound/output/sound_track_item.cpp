#include "game/sound/output/sound_track_item.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_stage_factory.h"

namespace tarn::sound {

using core::GuestFieldAddress;
using core::GuestRef;

namespace {

SoundTrackItem& Item(uint32_t item) { return GuestRef<SoundTrackItem>(item); }

template <typename Field>
uint32_t Word(uint32_t item, const Field& field) {
  return GuestFieldAddress<SoundTrackItem>(item, field);
}

bool UsableFormat(uint32_t format) {
  const SoundOutFormat& f = GuestRef<SoundOutFormat>(format);
  return f.code == kSoundOutFormatPcm16 && f.bits == kSoundOutSampleBits16 && (f.channels == 1 || f.channels == 2);
}

void StoreFormats(uint32_t item, uint32_t input_format, uint32_t output_format, uint32_t setting) {
  SoundTrackItem& t = Item(item);
  t.input_format = GuestRef<SoundOutFormat>(input_format);
  t.output_format = GuestRef<SoundOutFormat>(output_format);
  t.setting = setting;
}

void Release(uint32_t item, const be<uint32_t>& stage) {
  if (stage != 0) SoundReleaseObjectRef(Word(item, stage));
}

// The chain's consumers, each with the stage it pulls from.
struct Link {
  be<uint32_t> SoundTrackItem::*consumer;
  be<uint32_t> SoundTrackItem::*input;
};
constexpr Link kLinks[kSoundTrackItemLinks] = {
    {&SoundTrackItem::pitch_stage, &SoundTrackItem::source_stage},
    {&SoundTrackItem::level_stage, &SoundTrackItem::pitch_stage},
    {&SoundTrackItem::ramp_stage, &SoundTrackItem::level_stage},
};

void Unlink(uint32_t item) {
  SoundTrackItem& t = Item(item);
  for (uint32_t i = 0; i < kSoundTrackItemLinks; ++i) {
    const uint32_t consumer = t.*kLinks[i].consumer;
    if (t.links[i] != -1 && consumer != 0) SoundOutCallRemoveSource(consumer, uint32_t(int32_t(t.links[i])));
    t.links[i] = -1;
  }
}

// Unlinked, every stage destroyed, the item freed.
void Destroy(uint32_t item) {
  Unlink(item);
  SoundTrackItem& t = Item(item);
  for (const be<uint32_t>* stage : {&t.ramp_stage, &t.level_stage, &t.pitch_stage, &t.source_stage}) {
    Release(item, *stage);
  }
  SoundHeapFree(item);
}

}  // namespace

int32_t SoundTrackItemCreate(uint32_t slot, uint32_t input_format, uint32_t output_format, uint32_t setting,
                             uint32_t description_slot) {
  const uint32_t item = SoundHeapAlloc(sizeof(SoundTrackItem));
  if (item == 0) return -1;
  SoundTrackItem& t = Item(item);
  t = SoundTrackItem{};
  for (be<int32_t>& link : t.links) link = -1;
  // The engine's timing object has no clock here: every item starts at 0.
  t.start_time = 0.0f;
  if (SoundTrackItemConfigure(item, input_format, output_format, setting, description_slot) == 0) {
    Destroy(item);
    return -1;
  }
  GuestRef<be<uint32_t>>(slot) = item;
  return 0;
}

uint32_t SoundTrackItemConfigure(uint32_t item, uint32_t input_format, uint32_t output_format, uint32_t setting,
                                 uint32_t description_slot) {
  if (!UsableFormat(input_format) || !UsableFormat(output_format)) return 0;
  StoreFormats(item, input_format, output_format, setting);
  SoundTrackItem& t = Item(item);
  const uint32_t own_input = Word(item, t.input_format.code);
  const uint32_t own_output = Word(item, t.output_format.code);
  if (t.source_stage == 0 &&
      SoundDecoderStageCreate(Word(item, t.source_stage), own_input, setting, description_slot) != 0) {
    return 0;
  }
  if (t.pitch_stage == 0 && SoundOutCreateB(Word(item, t.pitch_stage), own_output) != 0) return 0;
  if (t.level_stage == 0 && SoundOutPanStageCreate(Word(item, t.level_stage), own_output) != 0) return 0;
  if (t.ramp_stage == 0 && SoundOutOutputStageCreate(Word(item, t.ramp_stage), own_output) != 0) return 0;
  for (uint32_t i = 0; i < kSoundTrackItemLinks; ++i) {
    if (t.links[i] != -1) continue;
    t.links[i] = SoundOutCallAddSource(t.*kLinks[i].consumer, t.*kLinks[i].input);
    if (t.links[i] == -1) return 0;
  }
  return 1;
}

uint32_t SoundTrackItemDetach(uint32_t item, uint32_t input_format, uint32_t output_format, uint32_t setting,
                              uint32_t) {
  if (!UsableFormat(input_format) || !UsableFormat(output_format)) return 0;
  Unlink(item);
  // The decoding stage holds the old stream's state and the pitch stage its rate: both are made
  // again for the new data. Level and ramp stages stay while the output format does, so that the
  // owner's reading stage stays.
  SoundTrackItem& t = Item(item);
  Release(item, t.source_stage);
  Release(item, t.pitch_stage);
  const SoundOutFormat& next = GuestRef<SoundOutFormat>(output_format);
  const SoundOutFormat& now = t.output_format;
  if (next.code != now.code || next.bits != now.bits || next.channels != now.channels || next.rate != now.rate) {
    Release(item, t.level_stage);
    Release(item, t.ramp_stage);
  }
  StoreFormats(item, input_format, output_format, setting);
  return 1;
}

void SoundTrackItemRelease(uint32_t slot) {
  be<uint32_t>& holder = GuestRef<be<uint32_t>>(slot);
  const uint32_t item = holder;
  if (item == 0) return;
  Destroy(item);
  holder = 0;
}

int32_t SoundTrackItemConnect(uint32_t item, uint32_t input) {
  const SoundTrackItem& t = Item(item);
  if (t.source_stage == 0) return -1;
  // A data source knows only that it delivers sound data (its tag): the layout is the track's.
  SoundOutFormat* f = core::GuestRecordOrNull<SoundOutFormat>(input + uint32_t(offsetof(SoundOutNode, format)));
  if (input != 0 && f != nullptr && f->code == kSoundFormatSoundData) {
    f->bits = kSoundOutSampleBits16;
    f->channels = uint32_t(t.input_format.channels);
    f->rate = uint32_t(t.input_format.rate);
  }
  return SoundOutCallAddSource(t.source_stage, input);
}

uint32_t SoundTrackItemDisconnect(uint32_t item, int32_t connection) {
  const uint32_t source = Item(item).source_stage;
  return source == 0 ? 0 : SoundOutCallRemoveSource(source, uint32_t(connection));
}

uint32_t SoundTrackItemSourceStage(uint32_t item) { return Item(item).source_stage; }

uint32_t SoundTrackItemOutputStage(uint32_t item) {
  const SoundTrackItem& t = Item(item);
  if (t.ramp_stage != 0) return t.ramp_stage;
  if (t.level_stage != 0) return t.level_stage;
  return t.source_stage;
}

float SoundTrackItemTime(uint32_t item) {
  const SoundTrackItem& t = Item(item);
  if (t.source_stage == 0) return kSoundUnsetMarker;
  const float time = SoundOutCallTime(t.source_stage);
  if (time == kSoundUnsetMarker || time == kSoundEndMarker) return time;
  const float start = t.start_time;
  return time < start ? 0.0f : time - start;
}

uint32_t SoundTrackItemInputForward(uint32_t item, uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t source = Item(item).source_stage;
  if (source == 0) return 0;
  const uint32_t target = SoundOutSlotTarget(source, kSoundOutSlotQuery);
  return target ? bridge::GuestInvoke<uint32_t>(target, source, a, b, c) : 0;
}

void SoundTrackItemChannelGains(uint32_t item, uint32_t first, uint32_t second) {
  const uint32_t level = Item(item).level_stage;
  if (level == 0) {
    GuestRef<be<uint32_t>>(first) = uint32_t(kSoundOutUnitLevel);
    GuestRef<be<uint32_t>>(second) = uint32_t(kSoundOutUnitLevel);
    return;
  }
  SoundOutPanStageGetLevels(level, first, second);
}

void SoundTrackItemPause(uint32_t item) {
  const SoundTrackItem& t = Item(item);
  for (uint32_t stage : {uint32_t(t.source_stage), uint32_t(t.pitch_stage), uint32_t(t.level_stage),
                         uint32_t(t.ramp_stage)}) {
    if (stage != 0) SoundOutNodeHold(stage);
  }
}

void SoundTrackItemResume(uint32_t item) {
  const SoundTrackItem& t = Item(item);
  for (uint32_t stage : {uint32_t(t.source_stage), uint32_t(t.pitch_stage), uint32_t(t.level_stage),
                         uint32_t(t.ramp_stage)}) {
    if (stage != 0) SoundOutNodeUnhold(stage);
  }
}

void SoundTrackItemApplyMix(uint32_t item, uint32_t mix) {
  if (mix == 0) return;
  const SoundTrackItem& t = Item(item);
  const SoundMixRecord& m = GuestRef<SoundMixRecord>(mix);
  if (t.level_stage != 0) {
    int32_t first = m.level;
    int32_t second = m.level;
    // Mono output takes the level as it is; the angle's pan is the mix node's, so an item pans
    // by position only.
    if (t.output_format.channels != 1) SoundPanSplit(m.level, m.position[0], &first, &second);
    SoundOutPanStageSetLevels(t.level_stage, SoundLevelConvertInt(first), SoundLevelConvertInt(second));
  }
  if (t.pitch_stage != 0) SoundOutRateConverterSetPitch(t.pitch_stage, m.pitch);
}

void SoundTrackItemRampStage(uint32_t item, int32_t duration, int32_t curve, int32_t target) {
  const uint32_t ramp = Item(item).ramp_stage;
  if (ramp != 0) SoundOutOutputStageRamp(ramp, duration, curve, target);
}

void SoundTrackItemSetStage(uint32_t item, int32_t value) {
  const uint32_t ramp = Item(item).ramp_stage;
  if (ramp != 0) SoundOutOutputStageSetLevel(ramp, value);
}

void SoundTrackItemGetRampState(uint32_t item, uint32_t state) {
  const uint32_t ramp = Item(item).ramp_stage;
  if (ramp == 0) {
    GuestRef<SoundOutRampState>(state) = SoundOutRampState{};
    return;
  }
  SoundOutOutputStageGetState(ramp, state);
}

void SoundTrackItemSetRampState(uint32_t item, uint32_t state) {
  const uint32_t ramp = Item(item).ramp_stage;
  if (ramp != 0) SoundOutOutputStageSetState(ramp, state);
}

}  // namespace tarn::sound
