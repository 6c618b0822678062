/*
 * Plays one sound through a data source feeding one track item. Creation takes the output format,
 * stores the request and description, then builds and connects both parts before the mix
 * parameters are applied. A later request is first queued, on the current source or on a pending
 * one of the other kind, and a switch then disconnects the item, rebinds the source and builds
 * again. A failed switch leaves the voice empty, and the calls that follow test the source or item
 * and fall back to doing nothing or to a neutral value. Level, ramp, time and gain calls are
 * passed on to the item.
 */
#include "game/sound/voices/sound_single_voice.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_output_params.h"
#include "game/sound/manager/sound_track_mix.h"
#include "game/sound/output/sound_node_calls.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_track_item.h"

namespace tarn::sound {

using core::GuestFieldAddress;
using core::GuestRecordOrNull;
using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_single_voice_table{"sound.single_voice_table"};

TARN_GUEST_FUNCTION(SoundSingleVoiceDestroy);
TARN_GUEST_FUNCTION(SoundSingleVoicePause);
TARN_GUEST_FUNCTION(SoundSingleVoiceResume);
TARN_GUEST_FUNCTION(SoundSingleVoiceRampLevel);
TARN_GUEST_FUNCTION(SoundSingleVoiceSetLevel);
TARN_GUEST_FUNCTION(SoundSingleVoiceGetTime);
TARN_GUEST_FUNCTION(SoundSingleVoiceGainPair);
TARN_GUEST_FUNCTION(SoundSingleVoiceTrackOutput);
TARN_GUEST_FUNCTION(SoundSingleVoiceApplyParams);
TARN_GUEST_FUNCTION(SoundSingleVoiceGetRampState);
TARN_GUEST_FUNCTION(SoundSingleVoiceSetRampState);
TARN_GUEST_FUNCTION(SoundSingleVoiceQueueRequest);
TARN_GUEST_FUNCTION(SoundSingleVoiceSwitch);
TARN_GUEST_FUNCTION(SoundSingleVoiceForwardToVoice);

// The whole base table is copied first and the voice's own slots then replace entries in it. The
// base table must be filled before this runs, and a slot not named here keeps the base behaviour.
void SoundSingleVoiceTableStaticInit() {
  SoundOutClassTable& t = *g_sound_single_voice_table;
  t = *g_sound_out_segment_voice_table;
  t.slots[kSoundNodeSlotDestroy] = TARN_GUEST_ADDRESS(SoundSingleVoiceDestroy);
  t.slots[kSoundNodeSlotSupportsFormat] = TARN_GUEST_ADDRESS(SoundOutNodeAcceptsPcm16);
  t.slots[kSoundNodeSlotAcceptsFormat] = TARN_GUEST_ADDRESS(SoundOutVoiceBaseSetFormat);
  t.slots[kSoundNodeSlotPause] = TARN_GUEST_ADDRESS(SoundSingleVoicePause);
  t.slots[kSoundNodeSlotResume] = TARN_GUEST_ADDRESS(SoundSingleVoiceResume);
  t.slots[kSoundNodeSlotRampLevel] = TARN_GUEST_ADDRESS(SoundSingleVoiceRampLevel);
  t.slots[kSoundNodeSlotSetLevel] = TARN_GUEST_ADDRESS(SoundSingleVoiceSetLevel);
  t.slots[kSoundNodeSlotGetTime] = TARN_GUEST_ADDRESS(SoundSingleVoiceGetTime);
  t.slots[kSoundNodeSlotGainPair] = TARN_GUEST_ADDRESS(SoundSingleVoiceGainPair);
  t.slots[kSoundNodeSlotTrackOutput] = TARN_GUEST_ADDRESS(SoundSingleVoiceTrackOutput);
  t.slots[kSoundNodeSlotApplyParams] = TARN_GUEST_ADDRESS(SoundSingleVoiceApplyParams);
  t.slots[kSoundNodeSlotGetRampState] = TARN_GUEST_ADDRESS(SoundSingleVoiceGetRampState);
  t.slots[kSoundNodeSlotSetRampState] = TARN_GUEST_ADDRESS(SoundSingleVoiceSetRampState);
  t.slots[kSoundNodeSlotQueueRequest] = TARN_GUEST_ADDRESS(SoundSingleVoiceQueueRequest);
  t.slots[kSoundNodeSlotSwitch] = TARN_GUEST_ADDRESS(SoundSingleVoiceSwitch);
  t.slots[kSoundNodeSlotForwardToVoice] = TARN_GUEST_ADDRESS(SoundSingleVoiceForwardToVoice);
}
TARN_GUEST_FUNCTION(SoundSingleVoiceTableStaticInit);

namespace {

SoundSingleVoice& Voice(uint32_t voice) { return GuestRef<SoundSingleVoice>(voice); }

// Gives the guest address of a field inside the voice, for callees that fill in or release an
// object through its slot instead of taking its value.
template <typename Field>
uint32_t Word(uint32_t voice, const Field& field) {
  return GuestFieldAddress<SoundSingleVoice>(voice, field);
}

// This is the address of the voice's own description field, not the description itself, so
// sound_ref must hold the new description before the slot is handed on.
uint32_t DescriptionSlot(uint32_t voice) { return Word(voice, Voice(voice).node.base.sound_ref); }

// The PCM the item's decoding stage makes for the description.
void InputFormat(uint32_t description, uint32_t format) {
  SoundOutFormat& f = GuestRef<SoundOutFormat>(format);
  const SoundMgrNodeType1* d = GuestRecordOrNull<SoundMgrNodeType1>(description);
  f.code = kSoundOutFormatPcm16;
  f.bits = kSoundOutSampleBits16;
  f.channels = SoundDescriptionChannels(description);
  f.rate = d == nullptr ? 0u : uint32_t(d->frame_rate);
}

uint32_t Setting(uint32_t description) {
  const SoundMgrNodeType1* d = GuestRecordOrNull<SoundMgrNodeType1>(description);
  return d == nullptr ? 0u : uint32_t(d->setting);
}

// Each field is tested because the voice may be only partly built, or SoundSingleVoiceBuild may
// already have released the source and item after a failure.
void ReleaseAll(uint32_t voice) {
  SoundSingleVoice& v = Voice(voice);
  if (v.source != 0) SoundDataSourceRelease(Word(voice, v.source));
  if (v.pending_source != 0) SoundDataSourceRelease(Word(voice, v.pending_source));
  if (v.item != 0) SoundTrackItemRelease(Word(voice, v.item));
}

}  // namespace

void SoundSingleVoiceCtor(uint32_t voice) {
  SoundOutSegmentVoiceCtor(voice, 1);
  SoundSingleVoice& v = Voice(voice);
  v.node.base.vtable = g_sound_single_voice_table.address();
  v.request = SoundSourceRequest{};
  // -1 stands for not connected; SoundSingleVoiceBuild accepts only 0 as a successful connection.
  v.connection = -1;
  v.source = 0;
  v.pending_source = 0;
  v.item = 0;
}

// Puts this class's table back, releases the parts the voice owns and only then runs the base
// destructor. It works on a voice that never got a source or item, which the failure paths of
// SoundSingleVoiceCreate rely on. The returned address is no longer usable if the flag asked for a
// free.
uint32_t SoundSingleVoiceDestroy(uint32_t voice, uint32_t flags) {
  Voice(voice).node.base.vtable = g_sound_single_voice_table.address();
  ReleaseAll(voice);
  SoundOutSegmentVoiceDtor(voice);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(voice);
  return voice;
}

// The order matters: the build reads the output format, the request and sound_ref from the voice,
// so all three are set before it. The parameters come last because they are applied to the item
// the build makes. slot is written only on success; each failure returns -1 with the voice
// destroyed.
int32_t SoundSingleVoiceCreate(uint32_t slot, uint32_t request, uint32_t format, uint32_t description_slot,
                               uint32_t params) {
  const be<uint32_t>* held = GuestRecordOrNull<be<uint32_t>>(description_slot);
  if (held == nullptr || *held == 0) return -1;
  const uint32_t voice = SoundHeapAlloc(sizeof(SoundSingleVoice));
  if (voice == 0) return -1;
  SoundSingleVoiceCtor(voice);
  if (SoundOutVoiceBaseSetFormat(voice, format) == 0) {
    SoundSingleVoiceDestroy(voice, kSoundOutDeleteFree);
    return -1;
  }
  SoundSingleVoice& v = Voice(voice);
  v.request = GuestRef<SoundSourceRequest>(request);
  v.node.base.sound_ref = uint32_t(*held);
  if (SoundSingleVoiceBuild(voice) == 0) {
    SoundSingleVoiceDestroy(voice, kSoundOutDeleteFree);
    return -1;
  }
  SoundSingleVoiceApplyParams(voice, params, 0);
  GuestRef<be<uint32_t>>(slot) = voice;
  return 0;
}
TARN_GUEST_FUNCTION(SoundSingleVoiceCreate);

// Serves both first creation and switching. A source or item that already exists is kept and set
// up again, and one that does not is created. It returns 1 only when the two are connected;
// otherwise it releases both, including parts it did not create itself, but leaves a pending
// source alone.
uint32_t SoundSingleVoiceBuild(uint32_t voice) {
  SoundSingleVoice& v = Voice(voice);
  const uint32_t description_slot = DescriptionSlot(voice);
  const uint32_t description = v.node.base.sound_ref;
  bool built = v.source != 0 || SoundDataSourceCreate(Word(voice, v.source), Word(voice, v.request.streamed),
                                                      description_slot) == 0;
  if (built) {
    bridge::GuestStackFrame frame;
    auto format = frame.Local<SoundOutFormat>();
    InputFormat(description, format.address());
    const uint32_t output = Word(voice, v.node.base.format.code);
    // The two calls report success in opposite ways: configuring gives nonzero, creating gives 0.
    // The tests differ for that reason.
    if (v.item != 0) {
      built = SoundTrackItemConfigure(v.item, format.address(), output, Setting(description), description_slot) != 0;
    } else {
      built = SoundTrackItemCreate(Word(voice, v.item), format.address(), output, Setting(description),
                                   description_slot) == 0;
    }
  }
  if (built) {
    v.connection = SoundTrackItemConnect(v.item, v.source);
    if (v.connection == 0) return 1;
  }
  if (v.source != 0) SoundDataSourceRelease(Word(voice, v.source));
  if (v.item != 0) SoundTrackItemRelease(Word(voice, v.item));
  return 0;
}

// Moves the voice to a queued request in steps, each run only if the one before succeeded:
// disconnect the item, take over a pending source, bind the request, detach the item for the new
// format, then rebuild. The result is 1 with everything connected, or 0 with the source, pending
// source and item released.
uint32_t SoundSingleVoiceSwitch(uint32_t voice, uint32_t request, uint32_t description_slot) {
  SoundSingleVoice& v = Voice(voice);
  // A voice emptied by a failed switch has nothing to rebind.
  if (v.source == 0) return 0;
  // The disconnect needs the connection value from the last build, so it comes before that is
  // reset and before the source can change.
  bool switched = v.item == 0 || SoundTrackItemDisconnect(v.item, v.connection) != 0;
  if (switched) {
    v.connection = -1;
    // A pending source exists when a request of the other streamed kind was queued. The old source
    // is released before its field is overwritten, since no other field of the voice holds it, and
    // pending_source is cleared so that one source is not owned twice.
    if (v.pending_source != 0) {
      SoundDataSourceRelease(Word(voice, v.source));
      v.source = uint32_t(v.pending_source);
      v.pending_source = 0;
    }
    // Binding comes after the exchange so that the request reaches the source that will play it.
    switched = SoundSourceCallBindRequest(v.source, request, description_slot) != 0;
  }
  const be<uint32_t>* held = GuestRecordOrNull<be<uint32_t>>(description_slot);
  const uint32_t description = held == nullptr ? 0u : uint32_t(*held);
  if (switched && v.item != 0) {
    bridge::GuestStackFrame frame;
    auto format = frame.Local<SoundOutFormat>();
    InputFormat(description, format.address());
    switched = SoundTrackItemDetach(v.item, format.address(), Word(voice, v.node.base.format.code),
                                    Setting(description), description_slot) != 0;
  }
  if (switched) {
    // SoundSingleVoiceBuild reads the description and request from the voice, so they are stored
    // first. The stored streamed kind is also what SoundSingleVoiceQueueRequest compares the next
    // request with.
    v.node.base.sound_ref = description;
    v.request = GuestRef<SoundSourceRequest>(request);
    if (SoundSingleVoiceBuild(voice) != 0) return 1;
  }
  ReleaseAll(voice);
  return 0;
}

// A request of the same streamed kind is opened on the current source and that call's result is
// returned. For the other kind a separate source is created and waits in pending_source until
// SoundSingleVoiceSwitch takes it over; the current source and item are not touched meanwhile. An
// emptied voice returns 0.
int32_t SoundSingleVoiceQueueRequest(uint32_t voice, uint32_t request, uint32_t description_slot) {
  SoundSingleVoice& v = Voice(voice);
  if (v.source == 0) return 0;
  if (GuestRef<SoundSourceRequest>(request).streamed == v.request.streamed) {
    return int32_t(SoundSourceCallOpenRequest(v.source, request));
  }
  // A second request of the other kind replaces the first one's pending source.
  if (v.pending_source != 0) SoundDataSourceRelease(Word(voice, v.pending_source));
  return SoundDataSourceCreate(Word(voice, v.pending_source), request, description_slot) == 0 ? 1 : 0;
}

void SoundSingleVoiceApplyParams(uint32_t voice, uint32_t params, uint32_t) {
  SoundSingleVoice& v = Voice(voice);
  const uint32_t description = v.node.base.sound_ref;
  bridge::GuestStackFrame frame;
  auto mix = frame.Local<SoundMixRecord>();
  SoundOutputParamsCompute(params, mix.address(), SoundMgrGetSpeakerModeAux(SoundEngineManagerRecordAddress()), description);
  const SoundMgrNodeType1* d = GuestRecordOrNull<SoundMgrNodeType1>(description);
  // Only a description with a stream is limited. A pitch equal to the limit passes unchanged; a
  // higher one is replaced before the item sees the mix.
  if (d != nullptr && d->segment.stream != 0 && int32_t(mix->pitch) > int32_t(kSoundStreamedPitchLimit)) {
    SoundSlotFlagSettle(kSoundSingleVoicePitchChannel);
    mix->pitch = kSoundStreamedPitchLimit;
  }
  // Without an item the computed mix is simply dropped; the voice keeps no copy to apply later.
  if (v.item != 0) SoundTrackItemApplyMix(v.item, mix.address());
}

float SoundSingleVoiceGetTime(uint32_t voice) {
  const uint32_t item = Voice(voice).item;
  return item == 0 ? kSoundUnsetMarker : SoundTrackItemTime(item);
}

// 0 is returned without an item, so it cannot be told from a 0 that the item itself gives.
uint32_t SoundSingleVoiceForwardToVoice(uint32_t voice, uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t item = Voice(voice).item;
  return item == 0 ? 0u : SoundTrackItemInputForward(item, a, b, c);
}

// Both outputs are given a value even without an item, so the caller need not test for an empty
// voice first.
void SoundSingleVoiceGainPair(uint32_t voice, uint32_t first, uint32_t second) {
  const uint32_t item = Voice(voice).item;
  if (item != 0) {
    SoundTrackItemChannelGains(item, first, second);
    return;
  }
  GuestRef<be<uint32_t>>(first) = 0x10000u;
  GuestRef<be<uint32_t>>(second) = 0x10000u;
}

// Without an item the ramp is lost, not remembered for an item created later; the same holds for
// SoundSingleVoiceSetLevel.
void SoundSingleVoiceRampLevel(uint32_t voice, int32_t duration, int32_t curve, int32_t target) {
  const uint32_t item = Voice(voice).item;
  if (item != 0) SoundTrackItemRampStage(item, duration, curve, target);
}

void SoundSingleVoiceSetLevel(uint32_t voice, int32_t level) {
  const uint32_t item = Voice(voice).item;
  if (item != 0) SoundTrackItemSetStage(item, level);
}

// The voice has a single item, so the track number is ignored.
uint32_t SoundSingleVoiceTrackOutput(uint32_t voice, uint32_t) {
  const uint32_t item = Voice(voice).item;
  return item == 0 ? 0u : SoundTrackItemOutputStage(item);
}

// Without an item the state record is left unwritten, so its contents are then whatever the caller
// put there.
void SoundSingleVoiceGetRampState(uint32_t voice, uint32_t state) {
  const uint32_t item = Voice(voice).item;
  if (item != 0) SoundTrackItemGetRampState(item, state);
}

void SoundSingleVoiceSetRampState(uint32_t voice, uint32_t state) {
  const uint32_t item = Voice(voice).item;
  if (item != 0) SoundTrackItemSetRampState(item, state);
}

// Source and item are held separately, so a voice with only one of them can still be paused. A
// pending source is not touched by either pause or resume.
void SoundSingleVoicePause(uint32_t voice) {
  const SoundSingleVoice& v = Voice(voice);
  if (v.source != 0) SoundOutNodeHold(v.source);
  if (v.item != 0) SoundTrackItemPause(v.item);
}

void SoundSingleVoiceResume(uint32_t voice) {
  const SoundSingleVoice& v = Voice(voice);
  if (v.source != 0) SoundOutNodeUnhold(v.source);
  if (v.item != 0) SoundTrackItemResume(v.item);
}

}  // namespace tarn::sound
