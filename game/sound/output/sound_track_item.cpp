/*
 * Builds and drives one track's chain of stages: sound data passes the decoding, pitch, gain and
 * ramp stages in turn, and the owner reads from the last. Create makes an empty item and has
 * Configure store the formats and fill in the stages; Connect then gives the decoding stage its
 * input. For new data, Detach undoes the links and drops the stages that no longer fit, and a
 * Configure after it rebuilds from what is left. The stage slots and connection ids steer all
 * this: a slot of 0 means no stage, an id of -1 no link.
 */
#include "game/sound/output/sound_track_item.h"

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_description.h"
#include "game/sound/voices/sound_stage_factory.h"

namespace tarn::sound {

using core::GuestRef;

namespace {

SoundTrackItem& Item(uint32_t item) { return GuestRef<SoundTrackItem>(item); }
uint32_t Field(uint32_t item, size_t offset) { return item + uint32_t(offset); }

// Configure and Detach both test their formats with this before they change the item, so an 8-bit
// or a six-channel layout is turned down with the old chain intact.
bool IsPcm16(const SoundOutFormat& f) {
  return f.code == kSoundOutFormatPcm16 && f.bits == kSoundOutSampleBits16 && (f.channels == 1 || f.channels == 2);
}

// The middle and ramp stages, each made for the output format and linked to the stage before it.
// The gain stage then takes the output's channels, so that a mono track can play panned.
bool BuildChain(uint32_t item) {
  const uint32_t output = Field(item, offsetof(SoundTrackItem, output));
  struct Step {
    size_t slot;
    int32_t (*create)(uint32_t, uint32_t);
  } steps[] = {{offsetof(SoundTrackItem, pitch_stage), &SoundOutCreateB},
               {offsetof(SoundTrackItem, gain_stage), &SoundOutPanStageCreate},
               {offsetof(SoundTrackItem, ramp_stage), &SoundOutOutputStageCreate}};
  // Each pass makes a stage if its slot is 0 and links it if its id is -1, so the same loop serves
  // a new item and one that was detached. After a Detach with an unchanged output format, the
  // pitch stage is made again, the gain and ramp stages are reused, and all three links are
  // restored.
  uint32_t before = Item(item).source_stage;
  for (size_t k = 0; k < 3; ++k) {
    const uint32_t slot = Field(item, steps[k].slot);
    if (GuestRef<be<uint32_t>>(slot) == 0 && steps[k].create(slot, output) != 0) return false;
    const uint32_t stage = GuestRef<be<uint32_t>>(slot);
    if (Item(item).connections[k] == -1) {
      const int32_t id = SoundOutCallAddSource(stage, before);
      if (id == -1) return false;
      Item(item).connections[k] = id;
      // This has to follow the link, because a connection adopts its input's layout and would
      // replace a format set earlier.
      if (steps[k].slot == offsetof(SoundTrackItem, gain_stage) && SoundOutCallSetFormat(stage, output) == 0) return false;
    }
    before = stage;
  }
  return true;
}

// Goes from the source stage to the ramp stage and passes over empty slots, so that an incomplete
// chain can be paused and resumed too.
void ForEachStage(uint32_t item, void (*f)(uint32_t)) {
  const SoundTrackItem& t = Item(item);
  const uint32_t stages[] = {t.source_stage, t.pitch_stage, t.gain_stage, t.ramp_stage};
  for (const uint32_t s : stages)
    if (s != 0) f(s);
}

}  // namespace

int32_t SoundTrackItemCreate(uint32_t slot, uint32_t input, uint32_t output, uint32_t setting, uint32_t description_slot) {
  const uint32_t item = SoundHeapAlloc(sizeof(SoundTrackItem));
  if (item == 0) return -1;
  SoundMemFill(item, 0, sizeof(SoundTrackItem));
  SoundTrackItem& t = Item(item);
  // Zero is a valid connection id, so the cleared memory alone would make BuildChain take the
  // three links for existing ones and leave the stages unconnected.
  for (auto& c : t.connections) c = -1;
  t.start_time = 0.0f;
  bridge::GuestStackFrame frame;
  // Release takes the address of a slot rather than an item. This temporary slot lets a failed
  // Create clean up without writing to the caller's slot.
  auto holder = frame.Local<be<uint32_t>>();
  *holder = item;
  if (SoundTrackItemConfigure(item, input, output, setting, description_slot) == 0) {
    SoundTrackItemRelease(holder.address());
    return -1;
  }
  GuestRef<be<uint32_t>>(slot) = item;
  return 0;
}

uint32_t SoundTrackItemConfigure(uint32_t item, uint32_t input, uint32_t output, uint32_t setting,
                                 uint32_t description_slot) {
  // Both formats are copied out before the item is written, so the arguments may even be the
  // addresses of the item's own format fields.
  const SoundOutFormat a = GuestRef<SoundOutFormat>(input);
  const SoundOutFormat b = GuestRef<SoundOutFormat>(output);
  if (!IsPcm16(a) || !IsPcm16(b)) return 0;
  SoundTrackItem& t = Item(item);
  t.input = a;
  t.output = b;
  t.setting = setting;
  // After a Detach the decoding stage is still there, so this block is skipped and
  // description_slot is not used.
  if (t.source_stage == 0) {
    // The decoding stage starts from the track's layout as a byte stream of sound data.
    bridge::GuestStackFrame frame;
    auto start = frame.Local<SoundOutFormat>();
    *start = SoundOutFormat{kSoundFormatSoundData, a.bits, a.channels, a.rate};
    if (SoundDecoderStageCreate(Field(item, offsetof(SoundTrackItem, source_stage)), start.address(), setting,
                                description_slot) != 0)
      return 0;
  }
  return BuildChain(item) ? 1 : 0;
}

uint32_t SoundTrackItemDetach(uint32_t item, uint32_t input, uint32_t output, uint32_t, uint32_t) {
  if (!IsPcm16(GuestRef<SoundOutFormat>(input)) || !IsPcm16(GuestRef<SoundOutFormat>(output))) return 0;
  // Last stage first, so that no stage is left linked to one that has gone.
  const size_t slots[] = {offsetof(SoundTrackItem, ramp_stage), offsetof(SoundTrackItem, gain_stage),
                          offsetof(SoundTrackItem, pitch_stage)};
  // Slots run from last to first while connections run from first to last, hence 2 - k: the ramp
  // stage (k = 0) gives up connections[2], the pitch stage (k = 2) connections[0]. If a removal
  // answers 0, the links undone so far already read -1, and BuildChain would make just those
  // again.
  for (size_t k = 0; k < 3; ++k) {
    const uint32_t stage = GuestRef<be<uint32_t>>(Field(item, slots[k]));
    be<int32_t>& id = Item(item).connections[2 - k];
    if (stage != 0 && id != -1 && SoundOutCallRemoveSource(stage, uint32_t(int32_t(id))) == 0) return 0;
    id = -1;
  }
  // The pitch stage is made again for the new rate; the decoding stage reads on from its input.
  // Gain and ramp stages stay while the output format does, so that the owner keeps reading the
  // same stage with its level and ramp; one that ended with the old data flows again for the new.
  const SoundOutFormat& next = GuestRef<SoundOutFormat>(output);
  // This is still the old output format, because Configure is what stores the new one. Detach
  // therefore has to run before Configure; the other way round, the two formats would compare
  // equal and the old gain and ramp stages would stay.
  const SoundOutFormat& now = Item(item).output;
  const bool same_output =
      next.code == now.code && next.bits == now.bits && next.channels == now.channels && next.rate == now.rate;
  // The pitch stage goes even if the output format is the same, since it was made for the old
  // data. BuildChain makes a new one when it finds the slot at 0.
  SoundReleaseObjectRef(Field(item, offsetof(SoundTrackItem, pitch_stage)));
  // A switch at the end of the old data (a loop's next pass) finds the decoding stage ended too.
  const uint32_t decoder = Item(item).source_stage;
  if (decoder != 0 && SoundOutNodeIsEnded(decoder) != 0) GuestRef<SoundOutNode>(decoder).hold_state = kSoundOutFlowing;
  for (const size_t slot : {offsetof(SoundTrackItem, ramp_stage), offsetof(SoundTrackItem, gain_stage)}) {
    const uint32_t stage = GuestRef<be<uint32_t>>(Field(item, slot));
    if (stage == 0) continue;
    if (!same_output) {
      SoundReleaseObjectRef(Field(item, slot));
    } else if (SoundOutNodeIsEnded(stage) != 0) {
      GuestRef<SoundOutNode>(stage).hold_state = kSoundOutFlowing;
    }
  }
  return 1;
}

// Works from the ramp stage back to the source stage, so a reader goes before the stage it reads
// from. The slot is cleared last, which turns a second call on it into a no-op.
void SoundTrackItemRelease(uint32_t slot) {
  const uint32_t item = GuestRef<be<uint32_t>>(slot);
  if (item == 0) return;
  const size_t stages[] = {offsetof(SoundTrackItem, ramp_stage), offsetof(SoundTrackItem, gain_stage),
                           offsetof(SoundTrackItem, pitch_stage), offsetof(SoundTrackItem, source_stage)};
  for (const size_t s : stages) SoundReleaseObjectRef(Field(item, s));
  SoundHeapFree(item);
  GuestRef<be<uint32_t>>(slot) = 0;
}

int32_t SoundTrackItemConnect(uint32_t item, uint32_t input) {
  const SoundTrackItem& t = Item(item);
  const uint32_t source = t.source_stage;
  // Configure makes this stage, so an item that was not configured cannot be connected.
  if (source == 0) return -1;
  // A data source knows only that it delivers sound data (its tag): the layout is the track's.
  SoundOutFormat* f = core::GuestRecordOrNull<SoundOutFormat>(input + uint32_t(offsetof(SoundOutNode, format)));
  if (input != 0 && f != nullptr && f->code == kSoundFormatSoundData) {
    f->bits = uint32_t(t.input.bits);
    f->channels = uint32_t(t.input.channels);
    f->rate = uint32_t(t.input.rate);
  }
  const int32_t id = SoundOutCallAddSource(source, input);
  // Any id other than 0, the failure value -1 included, goes straight back to the caller without a
  // change of format.
  if (id != 0) return id;
  // The connection adopts the input's layout; the stage decodes the track's own.
  bridge::GuestStackFrame frame;
  auto layout = frame.Local<SoundOutFormat>();
  const SoundOutFormat& a = Item(item).input;
  *layout = SoundOutFormat{kSoundFormatSoundData, a.bits, a.channels, a.rate};
  if (SoundOutCallSetFormat(source, layout.address()) != 0) return 0;
  // The stage refused the layout, so the new connection is undone; a result of -1 then leaves no
  // half-made link behind.
  SoundOutCallRemoveSource(source, 0);
  return -1;
}

uint32_t SoundTrackItemDisconnect(uint32_t item, int32_t connection) {
  const uint32_t source = Item(item).source_stage;
  return source != 0 ? SoundOutCallRemoveSource(source, uint32_t(connection)) : 0;
}

uint32_t SoundTrackItemSourceStage(uint32_t item) { return Item(item).source_stage; }

// Ask again after a Detach and Configure with a different output format: the ramp stage is then a
// new one, and an address kept from before no longer applies.
uint32_t SoundTrackItemOutputStage(uint32_t item) {
  const SoundTrackItem& t = Item(item);
  if (t.ramp_stage != 0) return t.ramp_stage;
  if (t.gain_stage != 0) return t.gain_stage;
  return t.source_stage;
}

float SoundTrackItemTime(uint32_t item) {
  const SoundTrackItem& t = Item(item);
  const float unset = SoundTimeToFloat(kSoundFirstSpecialTime);
  if (t.source_stage == 0) return unset;
  const float time = SoundOutCallTime(t.source_stage);
  // Sentinels go out before the subtraction, since a shifted one would no longer compare equal in
  // the caller.
  if (time == unset || time == kSoundEndMarker) return time;
  const float start = t.start_time;
  // With a start time of 2.0, a source time of 5.5 gives 3.5, and one of 1.5 gives 0 rather than a
  // negative time.
  return time < start ? 0.0f : time - start;
}

void SoundTrackItemChannelGains(uint32_t item, uint32_t first, uint32_t second) {
  const uint32_t gain = Item(item).gain_stage;
  if (gain != 0) {
    SoundOutPanStageGetWorking(gain, first, second);
    return;
  }
  GuestRef<be<int32_t>>(first) = kSoundOutUnitLevel;
  GuestRef<be<int32_t>>(second) = kSoundOutUnitLevel;
}

void SoundOutObjPause(uint32_t object) { SoundOutNodeHold(object); }
void SoundOutObjResume(uint32_t object) { SoundOutNodeUnhold(object); }

void SoundTrackItemPause(uint32_t item) { ForEachStage(item, &SoundOutObjPause); }
void SoundTrackItemResume(uint32_t item) { ForEachStage(item, &SoundOutObjResume); }

// Pan has an effect for a two-channel output only; with one channel both gains are the converted
// level. The item's output format decides this, not the track's, so a mono track on a stereo
// output is panned.
void SoundTrackItemApplyMix(uint32_t item, uint32_t record) {
  if (record == 0) return;
  const SoundMixRecord m = GuestRef<SoundMixRecord>(record);
  const SoundTrackItem& t = Item(item);
  if (t.gain_stage != 0) {
    const int32_t linear = SoundLevelConvertInt(m.level);
    int32_t left = linear, right = linear;
    if (t.output.channels == 2 && m.pan_mode == kSoundPanModeAngle) {
      // The angle tables give each side's share of the level.
      const int32_t angle = int32_t(uint32_t(m.position) % 720);
      left = int32_t(float(linear) * SoundAngleTableA(angle));
      right = int32_t(float(linear) * SoundAngleTableB(angle));
    } else if (t.output.channels == 2) {
      // Here the level is split first and each side converted afterwards, the reverse of the angle
      // case. The pan value is the top byte of the position: 0x40000000 gives 64.
      int32_t a = m.level, b = m.level;
      SoundPanSplit(m.level, uint32_t(m.position) >> 24, &a, &b);
      left = SoundLevelConvertInt(a);
      right = SoundLevelConvertInt(b);
    }
    SoundOutPanStageSetLevels(t.gain_stage, left, right);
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

uint32_t SoundTrackItemInputForward(uint32_t item, uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t source = Item(item).source_stage;
  if (source == 0) return 0;
  // The operation is looked up in the stage's own class table and called with the stage as its
  // first argument; an empty table entry counts as no answer.
  const uint32_t target = SoundOutSlotTarget(source, kSoundOutSlotQuery);
  return target ? bridge::GuestInvoke<uint32_t>(target, source, a, b, c) : 0;
}

void SoundTrackItemGetRampState(uint32_t item, uint32_t state) {
  const uint32_t ramp = Item(item).ramp_stage;
  if (ramp == 0) {
    // Zeros are written so that the caller does not read whatever its record held before.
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
