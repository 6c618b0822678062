/*
 * Turns the manager's send and pan records into settings on the nodes of a voice chain. A full
 * send update makes the missing nodes, finds the parameter entry, connects, then routes and sets
 * levels, and gives up at the first step that answers 0. The chain's own words carry the state
 * between calls: a node word of 0 means not yet made, a key or id of -1 not yet attached, so a
 * repeated call does only what is left. Positioning is a separate path that ends at the pan stage
 * and the converter and touches no send.
 */
#include "game/sound/output/sound_voice_chain_sends.h"

#include <algorithm>
#include <cmath>

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_output_params.h"
#include "game/sound/manager/sound_positional_pan.h"
#include "game/sound/manager/sound_settings_block.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_effect_chain.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_submix_bus.h"
#include "game/sound/output/sound_tone_generator.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_modulated_voice.h"
#include "game/sound/voices/sound_send_nodes.h"
#include "game/sound/voices/sound_voice_filter.h"

namespace tarn::sound {

using core::GuestRef;

namespace {

// Refers to the guest memory itself, so a word filled by a creator is seen through a reference
// taken before the call; SoundOutVoiceChainUpdateSendD relies on this when it restarts the node it
// has just made.
SoundOutVoiceChain& Chain(uint32_t chain) { return GuestRef<SoundOutVoiceChain>(chain); }

// Guest address of a word inside the chain, used as the result slot of the node creators.
uint32_t Word(uint32_t chain, const be<uint32_t>& field) {
  return core::GuestFieldAddress<SoundOutVoiceChain>(chain, field);
}

const SoundOutVoiceChainDescriptor& Descriptor(uint32_t chain) {
  return GuestRef<SoundOutVoiceChainDescriptor>(Chain(chain).base.sound_ref);
}

// Hands over the address of the word, not its value, so that a creator gets the start of the whole
// {1, bits, channels, rate} run.
uint32_t CreationParameter(uint32_t chain) { return Word(chain, Chain(chain).create_parameter); }

// The send keys of the bus are the addresses of the entries' second words.
uint32_t SendKey(uint32_t entry) { return entry + kSoundOutParamSendKeyOffset; }

// Needs an input that is already attached, since a key still at -1 would go to the bus as
// 0xFFFFFFFF. Each send is routed at the same send_level; what sets them apart is given to the
// nodes themselves.
void Route(uint32_t chain, int32_t input_key, uint32_t entry) {
  SoundOutBusRoute(Chain(chain).bus, uint32_t(input_key), 0, SendKey(entry), Descriptor(chain).send_level);
}

// An attachment word filled once: the attach's answer is kept, -1 (still detached) gives false.
template <typename Attach>
bool AttachOnce(be<int32_t>& word, Attach attach) {
  // Once the word is filled the attach is not called again, even for another send key, so an input
  // is not attached twice. After an answer of -1 the next call tries again.
  if (word == kSoundOutVoiceChainDetached) word = attach();
  return word != kSoundOutVoiceChainDetached;
}

// The float scale times a float, rounded to single precision and truncated with saturation.
int32_t ScaledToInt(float v) { return math::TruncateToInt32Saturated(double(float(kSoundFixedScale * v))); }

// Calls through the node's class table, so the pan stage must exist; the caller tests for 0.
void CallLevels(uint32_t pan, int32_t a, int32_t b) {
  bridge::GuestInvoke<void>(SoundOutSlotTarget(pan, kSoundOutSlotSetLevels), pan, uint32_t(a), uint32_t(b));
}

}  // namespace

// Two passes, so that a match anywhere wins over an earlier free entry: with keys {5, free, 7},
// key 7 gives the third entry and key 9 the second. The free entry is not claimed here, so another
// unknown key gets the same one until its key word is written.
uint32_t SoundOutVoiceChainFindParamSlot(uint32_t chain, uint32_t key) {
  const SoundOutParamTable* table = core::GuestRecordOrNull<SoundOutParamTable>(Chain(chain).params);
  if (table == nullptr) return 0;
  const int32_t count = table->count;
  // Kept in 64 bits so that the sums below cannot wrap. A table at 0xFFFFFFD0 has 48 bytes left,
  // room for 2 whole entries whatever its count says.
  const uint64_t entries = uint32_t(table->entries);
  // Entries at 0 or past the end of guest memory are not read.
  const uint64_t room = (uint64_t(UINT32_MAX) + 1 - entries) / sizeof(SoundOutParamEntry);
  // The sign is tested before the cast, as a negative count would become a huge unsigned one.
  const uint64_t n = count > 0 && entries != 0 ? std::min<uint64_t>(uint64_t(count), room) : 0;
  auto entry_at = [entries](uint64_t i) { return uint32_t(entries + i * sizeof(SoundOutParamEntry)); };
  for (uint64_t i = 0; i < n; ++i) {
    if (GuestRef<SoundOutParamEntry>(entry_at(i)).key == key) return entry_at(i);
  }
  // A search for the free key itself has already had its answer in the first pass.
  if (key == kSoundOutParamFreeKey || count <= 0) return 0;
  for (uint64_t i = 0; i < n; ++i) {
    if (GuestRef<SoundOutParamEntry>(entry_at(i)).key == kSoundOutParamFreeKey) return entry_at(i);
  }
  return 0;
}

// The creators answer 0 for success, the reverse of this function's 1, hence the turned tests.
uint32_t SoundOutVoiceChainEnsureSendsAB(uint32_t chain) {
  const SoundOutVoiceChain& c = Chain(chain);
  if (c.tone == 0 && SoundOutToneGenCreate(Word(chain, c.tone), CreationParameter(chain)) != 0) return 0;
  if (c.effect == 0 && c.effect_wanted != 0) {
    return SoundOutEffectChainCreate(Word(chain, c.effect), CreationParameter(chain)) == 0 ? 1 : 0;
  }
  return 1;
}

// The record's word and the reference distance count only at creation; while send_c is filled, a
// record with another word does not remake the send.
uint32_t SoundOutVoiceChainEnsureSendC(uint32_t chain, uint32_t record) {
  const SoundOutVoiceChain& c = Chain(chain);
  const SoundOutSendCRecord& r = GuestRef<SoundOutSendCRecord>(record);
  if (c.send_c == 0 &&
      SoundModulatedVoiceCreate(Word(chain, c.send_c), CreationParameter(chain), int32_t(uint32_t(r.word)),
                                Descriptor(chain).reference_distance) != 0) {
    return 0;
  }
  if (c.filter == 0 && c.filter_wanted != 0) {
    return SoundVoiceFilterCreate(Word(chain, c.filter), CreationParameter(chain)) == 0 ? 1 : 0;
  }
  return 1;
}

// The nodes must have been made first. Only the tone generator goes to the bus under the send key;
// the effect chain becomes a source of the mixer.
uint32_t SoundOutVoiceChainConnectAB(uint32_t chain, uint32_t send_key) {
  SoundOutVoiceChain& c = Chain(chain);
  const uint32_t bus = c.bus, tone = c.tone, mixer = c.mixer, effect = c.effect;
  if (!AttachOnce(c.tone_key, [&] { return SoundOutBusAttach(bus, tone, send_key); })) return 0;
  if (c.effect_wanted == 0) return 1;
  return AttachOnce(c.effect_id, [&] { return SoundOutCallAddSource(mixer, effect); }) ? 1 : 0;
}

// With a filter the path is bus, filter, send, and send_c_key stays -1. If the second link fails,
// filter_key is kept and the next call retries only that link.
uint32_t SoundOutVoiceChainConnectC(uint32_t chain, uint32_t send_key) {
  SoundOutVoiceChain& c = Chain(chain);
  const uint32_t bus = c.bus, filter = c.filter, send = c.send_c;
  if (c.filter_wanted == 0) {
    return AttachOnce(c.send_c_key, [&] { return SoundOutBusAttach(bus, send, send_key); }) ? 1 : 0;
  }
  if (!AttachOnce(c.filter_key, [&] { return SoundOutBusAttach(bus, filter, send_key); })) return 0;
  return AttachOnce(c.send_c_filter_id, [&] { return SoundOutCallAddSource(filter, send); }) ? 1 : 0;
}

uint32_t SoundOutVoiceChainConnectD(uint32_t chain, uint32_t send_key) {
  SoundOutVoiceChain& c = Chain(chain);
  const uint32_t bus = c.bus, send = c.send_d;
  return AttachOnce(c.send_d_key, [&] { return SoundOutBusAttach(bus, send, send_key); }) ? 1 : 0;
}

uint32_t SoundOutVoiceChainApplySendsAB(uint32_t chain, uint32_t record) {
  const SoundOutSendABRecord& r = GuestRef<SoundOutSendABRecord>(record);
  // Looked up before anything is made, so a record without an entry creates no nodes.
  const uint32_t entry = SoundOutVoiceChainFindParamSlot(chain, r.key);
  if (entry == 0) return 0;
  const SoundOutVoiceChainDescriptor& d = Descriptor(chain);
  const SoundIdEntry20* global = core::GuestRecordOrNull<SoundIdEntry20>(SoundFindEntry20(r.entry_id));
  const float g = global != nullptr ? float(global->value_b) : kSoundOutSendDefaultGain;
  const float offset = d.gain_offset;
  // With a value_b of 3.0 and an offset of 1.0 the gain is 1 / 4 = 0.25. With an offset of 0 or
  // less it is 1.0 and value_b does not count.
  const float gain = offset > kSoundOutSendOffsetThreshold ? kSoundOutSendUnitRatio / (g + offset)
                                                           : kSoundOutSendDefaultGain;
  // A reference that is not above 0, or a distance that is not finite, would hand NaN to both
  // sends: the unit ratio stands in.
  const float distance = r.distance, reference = d.reference_distance;
  // A distance of 25 with a reference of 100 gives 0.25, and 150 gives 1.0. The comparison with 0
  // also turns away a NaN reference.
  const bool scaled = reference > 0.0f && std::isfinite(distance) && !(distance > reference);
  const float ratio = scaled ? distance / reference : kSoundOutSendUnitRatio;

  if (SoundOutVoiceChainEnsureSendsAB(chain) == 0 || SoundOutVoiceChainConnectAB(chain, SendKey(entry)) == 0) {
    return 0;
  }
  const SoundOutVoiceChain& c = Chain(chain);
  // The key is read only now because the connect step above may have just filled it.
  Route(chain, c.tone_key, entry);
  SoundOutToneGenSetParams(c.tone, ratio * ratio, gain);
  if (c.effect_wanted != 0) {
    // The converted level is passed on twice, as the integer and folded into the float product. At
    // ratio 0.5 and level 32768 the product is 0.125 * 0.5 = 0.0625, while the tone generator gets
    // 0.25 from the squared ratio.
    const int32_t level = SoundLevelConvertInt(ScaledToInt(d.effect_level));
    const float levelf = kSoundOutSendLevelToFloat * float(level);
    SoundOutEffectChainUpdate(c.effect, 0, 0, 0, entry + kSoundOutParamEffectOffset, uint32_t(level),
                              ratio * ratio * ratio * levelf, d.effect_param_a, gain, d.effect_param_b);
  }
  return 1;
}

uint32_t SoundOutVoiceChainApplySendC(uint32_t chain, uint32_t record) {
  const SoundOutSendCRecord& r = GuestRef<SoundOutSendCRecord>(record);
  const uint32_t entry = SoundOutVoiceChainFindParamSlot(chain, r.key);
  if (entry == 0) return 0;
  const SoundOutVoiceChain& c = Chain(chain);
  const bool filtered = c.filter_wanted != 0;
  // Must choose by the same flag as SoundOutVoiceChainConnectC, which fills only one of the two
  // keys. Nothing is made or attached here, so both steps have to come first.
  Route(chain, filtered ? c.filter_key : c.send_c_key, entry);
  if (filtered) SoundVoiceFilterSetCutoff(c.filter, SoundOutVoiceChainFilterCutoff(chain, r.distance));
  SoundModulatedVoiceUpdate(c.send_c, Descriptor(chain).send_c_level,
                            core::GuestFieldAddress<SoundOutSendCRecord>(record, r.key));
  return 1;
}

uint32_t SoundOutVoiceChainApplySendD(uint32_t chain, uint32_t record) {
  const uint32_t entry = SoundOutVoiceChainFindParamSlot(chain, GuestRef<SoundOutSendDRecord>(record).key);
  if (entry == 0) return 0;
  Route(chain, Chain(chain).send_d_key, entry);
  SoundModulatedVoiceUpdate(Chain(chain).send_d, Descriptor(chain).send_d_level, record);
  return 1;
}

float SoundOutVoiceChainFilterCutoff(uint32_t chain, float distance) {
  const SoundOutVoiceChainDescriptor& d = Descriptor(chain);
  const float reference = d.reference_distance;
  // At or beyond the reference the ratio is 1, so a reference and distance of 0 give the far
  // cutoff instead of 0 / 0.
  const float ratio = reference > distance ? distance / reference : kSoundOutSendUnitRatio;
  // Each bound converted before the difference, so that a cutoff falling with distance falls.
  const float near = float(uint32_t(d.cutoff_near)), far = float(uint32_t(d.cutoff_far));
  const float cutoff = near + (far - near) * ratio;
  // The rate is that of the base's format, not the chain's own rate word. With cutoffs 20000 and
  // 2000, a distance halfway to the reference gives 11000; at a rate of 16000 that is held to
  // 8000.
  const float limit = kSoundOutCutoffRateFraction * float(uint32_t(Chain(chain).base.format.rate));
  return cutoff < limit ? cutoff : limit;
}

// The node is made before the entry is looked up, so it stays even when no entry is found. The
// apply step searches for the entry again by the record's key.
uint32_t SoundOutVoiceChainUpdateSendC(uint32_t chain, uint32_t record) {
  if (SoundOutVoiceChainEnsureSendC(chain, record) == 0) return 0;
  const SoundOutSendCRecord& r = GuestRef<SoundOutSendCRecord>(record);
  const uint32_t entry = SoundOutVoiceChainFindParamSlot(chain, r.key);
  if (entry == 0 || SoundOutVoiceChainConnectC(chain, SendKey(entry)) == 0) return 0;
  SoundModulatedVoiceRestart(Chain(chain).send_c, Descriptor(chain).send_c_level,
                             core::GuestFieldAddress<SoundOutSendCRecord>(record, r.key));
  return SoundOutVoiceChainApplySendC(chain, record) != 0 ? 1 : 0;
}

uint32_t SoundOutVoiceChainUpdateSendD(uint32_t chain, uint32_t record) {
  const SoundOutSendDRecord& r = GuestRef<SoundOutSendDRecord>(record);
  const SoundOutVoiceChain& c = Chain(chain);
  if (c.send_d == 0 && SoundModulatedVoiceCreate(Word(chain, c.send_d), CreationParameter(chain),
                                                 int32_t(uint32_t(r.word)), Descriptor(chain).reference_distance) != 0) {
    return 0;
  }
  const uint32_t entry = SoundOutVoiceChainFindParamSlot(chain, r.key);
  if (entry == 0 || SoundOutVoiceChainConnectD(chain, SendKey(entry)) == 0) return 0;
  SoundModulatedVoiceRestart(c.send_d, Descriptor(chain).send_d_level, record);
  return SoundOutVoiceChainApplySendD(chain, record) != 0 ? 1 : 0;
}

// The channel count is tested before the mode, so a mono output ignores the position and leaves
// the angle where it was.
void SoundOutPanRecordLevels(const SoundOutPanRecord& r, uint32_t channels, int32_t& angle, int32_t step,
                             int32_t& first, int32_t& second) {
  const int32_t level = r.level;
  first = second = 0;
  if (channels == 1) {
    first = second = SoundLevelConvertInt(level);
  } else if (r.mode == kSoundPanModeBalance) {
    int32_t x = 0, y = 0;
    // The position is the word's first byte.
    SoundPanSplit(level, uint32_t(r.where) >> 24, &x, &y);
    first = SoundLevelConvertInt(x);
    second = SoundLevelConvertInt(y);
  } else if (r.mode == kSoundPanModeAngle) {
    // The tables below are read at the angle reached, not at the target: going from 0 to 90 with a
    // step of 30 takes at least three updates.
    angle = SoundAngleStepToward(angle, int32_t(uint32_t(r.where)), step);
    const int32_t g = SoundLevelConvertInt(level);
    // Both channels share one converted level and differ only by their table factor, brought to
    // fixed point first.
    first = FixedMul16(ScaledToInt(SoundAngleTableA(angle)), g);
    second = FixedMul16(ScaledToInt(SoundAngleTableB(angle)), g);
  }
}

void SoundOutVoiceChainApplyPan(uint32_t chain, uint32_t record, int32_t step) {
  if (record == 0) return;
  const SoundOutPanRecord& r = GuestRef<SoundOutPanRecord>(record);
  SoundOutVoiceChain& c = Chain(chain);
  const uint32_t pan = c.pan, converter = c.converter;
  if (pan != 0) {
    int32_t angle = int32_t(uint32_t(c.angle)), a = 0, b = 0;
    SoundOutPanRecordLevels(r, c.base.format.channels, angle, step, a, b);
    // Stored back so that the next update goes on from the angle reached; without it every step
    // would start from the same place.
    c.angle = uint32_t(angle);
    CallLevels(pan, a, b);
  }
  // Independent of the pan stage: the pitch is set even when there is no pan stage or the mode
  // gives silence.
  if (converter != 0) {
    bridge::GuestInvoke<void>(SoundOutSlotTarget(converter, kSoundOutConverterSlotSetPitch), converter,
                              uint32_t(r.pitch));
  }
}

void SoundOutVoiceChainUpdate3D(uint32_t chain, uint32_t position) {
  // The first listener of the manager's list hears positional sounds; word +152 of the manager
  // is its mixing mode, never a listener.
  const uint32_t listener = g_sound_manager_listeners->first;
  // The pan computation writes through a guest address, so the record lives on the guest stack and
  // has to be applied before this frame ends.
  bridge::GuestStackFrame frame;
  auto record = frame.Local<SoundOutPanRecord>();
  SoundMgrComputePan(position, record.address(), listener, Chain(chain).base.sound_ref);
  SoundOutVoiceChainApplyPan(chain, record.address(), kSoundOutPanAngleStep);
}

}  // namespace tarn::sound
