/*
 * Fills the play-parameter block of a sound instance from its action record and from callbacks
 * that its owner registered in the handle map. SoundInstanceParamsEvaluate resets the flags and
 * level and sets position, velocity and listeners; SoundInstanceEvaluate adds levels, factor, pan,
 * switch values and mix tables to what the block holds, so on a shared block it has to come
 * second. Callback addresses are looked up by byte offset in the owner's element right before use,
 * since a callback may change the map. SoundInstanceVoiceRefresh serves voices that already exist
 * and passes them fresh owner data. Fixed-point values are 16.16 throughout, with 0x10000 as 1.0.
 */
#include "game/sound/core/sound_instance_evaluate.h"

#include <atomic>
#include <cmath>
#include <cstddef>

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_voice_services.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// -96.0 in 16.16, the lowest level that a sum may reach.
constexpr int32_t kLevelFloor = -0x600000;
constexpr int32_t kUnitFactor = 0x10000;
constexpr int32_t kPanMax = 128;
constexpr uint32_t kReportFactor = 8;
constexpr uint32_t kReportFlag = 29;
constexpr uint32_t kFlagPan = 0x1;
constexpr uint32_t kFlagNoWord68 = 0x2;

// Action record words that the evaluation reads.
constexpr uint32_t kActionType = 4;
constexpr uint32_t kActionScale = 12;
constexpr uint32_t kActionOffset = 16;
constexpr uint32_t kActionPanInput = 20;
constexpr uint32_t kActionIndexed = 60;
constexpr uint32_t kActionWord68 = 68;
constexpr uint32_t kActionWord76 = 76;
constexpr uint32_t kActionFlagMask = 88;
constexpr uint32_t kActionBitMask = 92;
constexpr uint32_t kActionFirstMask = 96;
constexpr uint32_t kActionLaterMask = 100;
constexpr uint32_t kActionBits = 128;

SoundInstance& Instance(uint32_t instance) { return GuestRef<SoundInstance>(instance); }

uint32_t ActionWord(uint32_t action, uint32_t offset) {
  const auto* word = core::GuestRecordOrNull<be<uint32_t>>(action + offset);
  return word == nullptr || action == 0 ? 0 : uint32_t(*word);
}

// The owner's element, added with the defaults when missing; re-read after every callback,
// which may change the map. 0 when no node can be had.
uint32_t Element(int32_t owner) { return SoundHandleMapFindOrAddHandle(SoundHandleMapHeader(), owner); }

// The owner's callback word at offset of its element (0 without an element).
uint32_t OwnerWord(int32_t owner, uint32_t offset) {
  const uint32_t element = Element(owner);
  return element == 0 ? 0 : uint32_t(GuestRef<be<uint32_t>>(element + offset));
}

// A callback that an owner may leave out (a channel gives no owner block): answered as 0.
template <typename... Args>
uint32_t CallOptionalOwner(int32_t owner, uint32_t offset, Args... args) {
  const uint32_t callback = OwnerWord(owner, offset);
  return callback == 0 ? 0 : bridge::GuestInvoke<uint32_t>(callback, args...);
}

// A callback the owner must supply but left out: logged, and answered as if it gave nothing.
template <typename... Args>
uint32_t CallOwner(int32_t owner, uint32_t offset, Args... args) {
  // A missing callback and one that answers 0 look the same to the caller; only the log tells them
  // apart.
  if (OwnerWord(owner, offset) == 0) {
    ORVIX_LOG_REPEATED_WARN(orvix::log::core(), "sound owner {}: no callback at +{}; nothing is taken from it", owner,
                            offset);
    return 0;
  }
  return CallOptionalOwner(owner, offset, args...);
}

// Only the low side is held: -0x500000 plus -0x200000 gives -0x600000, not -0x700000. The addition
// is unsigned so that an overflow wraps instead of being undefined.
int32_t Floored(int32_t level, int32_t add) {
  const int32_t sum = int32_t(uint32_t(level) + uint32_t(add));
  return sum < kLevelFloor ? kLevelFloor : sum;
}

// chosen is kept apart from the numbers because a chosen input may well have a scale of 0, which
// leaves just its offset.
struct Input {
  bool chosen = false;
  int32_t scale = 0, offset = 0;
};

// The inputs the action's type chooses, with their scales and offsets.
struct Inputs {
  Input factor, level, pan;
};
// Types 5, 6 and 7 drive one input each (factor, level, pan) with a full scale word at +12 and a
// full offset word at +16. Type 9 can drive all three, each from a single packed word at +12, +16
// and +20. Other types choose nothing.
Inputs ChooseInputs(uint32_t action) {
  Inputs in;
  const uint32_t type = ActionWord(action, kActionType);
  if (type >= 5 && type <= 7) {
    Input& chosen = type == 5 ? in.factor : (type == 6 ? in.level : in.pan);
    chosen = {true, int32_t(ActionWord(action, kActionScale)), int32_t(ActionWord(action, kActionOffset))};
  } else if (type == 9) {
    bridge::GuestStackFrame frame;
    const auto pair = frame.Local<be<int32_t>[2]>();
    const uint32_t high = pair.address(), low = pair.address() + 4;
    Input* inputs[3] = {&in.factor, &in.level, &in.pan};
    const uint32_t words[3] = {kActionScale, kActionOffset, kActionPanInput};
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t packed = ActionWord(action, words[i]);
      // In type 9 a packed word of 0 means the input is not used, so scale and offset cannot both
      // be 0 there.
      if (packed == 0) continue;
      // The split writes through guest addresses, hence the pair on the guest frame; the high half
      // becomes the scale and the low half the offset.
      SoundPackedPairSplit(packed, high, low);
      *inputs[i] = {true, (*pair)[0], (*pair)[1]};
    }
  }
  return in;
}

// Computes cell * scale + offset in 16.16: a cell of 0.5 with scale 0x20000 and offset 0x4000
// gives 0x10000 + 0x4000 = 0x14000.
int32_t InputValue(float cell, const Input& input) {
  return int32_t(uint32_t(FixedMul16(SoundFixedFromFloat(cell), input.scale)) + uint32_t(input.offset));
}

// Asks the owner once for all chosen inputs and then applies each in its own way: the factor
// multiplies, the level adds, the pan replaces. It needs p.pitch to be set already, because the
// factor is multiplied into it.
void ApplyInputs(uint32_t instance, uint32_t block) {
  SoundInstance& in = Instance(instance);
  const Inputs inputs = ChooseInputs(in.action);
  if (!inputs.factor.chosen && !inputs.level.chosen && !inputs.pan.chosen) return;
  // The owner's callback gets the address of this struct and of its cells at +4, +8 and +12, so
  // the field order is part of the call. An input that is not chosen is passed as address 0.
  struct Cells {
    be<uint32_t> action;
    be<float> factor, pan, level;
  };
  bridge::GuestStackFrame frame;
  const auto cells = frame.Local<Cells>();
  cells->action = in.action;
  cells->pan = kSoundZero;
  cells->level = kSoundZero;
  const uint32_t at = cells.address();
  CallOwner(in.owner, offsetof(SoundObjectEntry, callbacks) + 12, uint32_t(int32_t(in.key)), at,
            inputs.factor.chosen ? at + 4 : 0u, inputs.pan.chosen ? at + 8 : 0u, inputs.level.chosen ? at + 12 : 0u);
  SoundPlayParams& p = GuestRef<SoundPlayParams>(block);
  if (inputs.factor.chosen) {
    // A value of 0x18000 on a pitch of 0x8000 gives 0xC000. A product of zero or less is no usable
    // factor: it is reported and replaced by 1.0, which also drops the pitch that stood there
    // before.
    const int32_t factor = FixedMul16(InputValue(cells->factor, inputs.factor), int32_t(p.pitch));
    if (factor < 1) {
      ORVIX_LOG_WARN(orvix::log::core(), "sound instance {:08X}: factor {} from its owner; 1.0 is used", instance,
                     factor);
      SoundSlotFlagSettle(kReportFactor);
      p.pitch = kUnitFactor;
    } else {
      p.pitch = factor;
    }
  }
  if (inputs.level.chosen) {
    // An input can only lower the level: -0x10000 on a level of -0x20000 gives -0x30000, while a
    // positive value leaves the level as it is. A value below the floor sets the floor directly,
    // without an addition.
    const int32_t t = InputValue(cells->level, inputs.level);
    if (t < kLevelFloor) {
      p.level = kLevelFloor;
    } else if (t <= 0) {
      p.level = Floored(p.level, t);
    }
  }
  if (inputs.pan.chosen) {
    // The shift drops the fraction and the clamp must come before the narrowing to 8 bits: a
    // position of 300 becomes 128, where a bare cast would give 44.
    const int32_t position = InputValue(cells->pan, inputs.pan) >> 16;
    p.pan = uint8_t(position < 0 ? 0 : (position > kPanMax ? kPanMax : position));
    p.flags = p.flags | kFlagPan;
  }
}

// Asks the owner for switch values by index, unless the block already has some. The first query of
// an instance uses one mask and later ones another, with word148 remembering that the first has
// happened. If values are already present, word148 stays untouched and the first mask is still to
// come.
void QueryIndexed(uint32_t instance, uint32_t block) {
  SoundInstance& in = Instance(instance);
  SoundPlayParams& p = GuestRef<SoundPlayParams>(block);
  if (ActionWord(in.action, kActionIndexed) == 0 || p.switches.present != 0) return;
  uint32_t mask = ActionWord(in.action, kActionLaterMask);
  if (in.word148 == 0) {
    in.word148 = 1;
    mask = ActionWord(in.action, kActionFirstMask);
  }
  for (uint32_t i = 0; i < kSoundSwitchValues; ++i) {
    // A mask of 0x5 asks for values 0 and 2 and leaves the other entries as they were. The element
    // is fetched anew in each round because the callback before may have changed the map.
    if ((mask & (1u << i)) == 0) continue;
    const uint32_t element = Element(in.owner);
    p.switches.values[i] = CallOwner(in.owner, offsetof(SoundObjectEntry, callbacks) + 16, uint32_t(int32_t(in.key)),
                                     i, element);
    // Set for an answer of 0 too, so present means that values were asked for, not that they are
    // nonzero.
    p.switches.present = 1;
  }
}

// Lets the owner fill the mix override table. If it has no callback or answers 0, the table gets
// its full count of entries, with entry k for slot k and no groups, whatever the callback may have
// left in those fields.
void OwnerTable(uint32_t instance, uint32_t block) {
  const SoundInstance& in = Instance(instance);
  const uint32_t key = uint32_t(int32_t(in.key));
  const uint32_t table = block + uint32_t(offsetof(SoundPlayParams, mix_override_count));
  const uint32_t callback = OwnerWord(in.owner, offsetof(SoundObjectEntry, callbacks) + 28);
  if (callback != 0 && bridge::GuestInvoke<uint32_t>(callback, key, table) != 0) return;
  SoundPlayParams& p = GuestRef<SoundPlayParams>(block);
  p.mix_override_count = kSoundSlotOverrideEntries;
  for (uint32_t k = 0; k < kSoundSlotOverrideEntries; ++k) {
    p.mix_overrides[k].mix.group_count = 0;
    p.mix_overrides[k].mix.reference = kSoundZero;
    p.mix_overrides[k].slot = k;
  }
}

// The result tells only whether a callback was there to call; its own answer is ignored, so 1 does
// not prove that the buffer was filled.
uint32_t VoiceData(uint32_t instance, uint32_t buffer, uint32_t offset) {
  const SoundInstance& in = Instance(instance);
  const uint32_t callback = OwnerWord(in.owner, offset);
  if (callback == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound owner {}: no voice-data callback at +{}", int32_t(in.owner), offset);
    return 0;
  }
  bridge::GuestInvoke<uint32_t>(callback, uint32_t(int32_t(in.key)), buffer);
  return 1;
}

// The answer of one owner-flag callback; -1 is reported and counts as 0.
uint32_t OwnerFlag(int32_t key, int32_t owner, uint32_t index, uint32_t mode) {
  const uint32_t v = CallOwner(owner, offsetof(SoundObjectEntry, callbacks) + 20, uint32_t(key), index, mode);
  if (v != 0xFFFFFFFF) return v;
  ORVIX_LOG_WARN(orvix::log::core(), "sound owner {}: flag {} (mode {}) answered -1", owner, index, mode);
  SoundSlotFlagSettle(kReportFlag);
  return 0;
}

constexpr int32_t kNoObject = -1;
constexpr uint8_t kPanCentre = 64;
// The provider's description words (0 to 11) and parameter record words (12 to 15).
constexpr uint32_t kWordPosition = 0;
constexpr uint32_t kWordExtra = 1;
constexpr uint32_t kWordVelocity = 2;
constexpr uint32_t kWordHears = 8;
constexpr uint32_t kWordAxisU = 9;
constexpr uint32_t kWordAxisF = 10;
constexpr uint32_t kWordAxisR = 11;
constexpr uint32_t kWordPointPosition = 12;
constexpr uint32_t kWordPointVelocity = 13;
constexpr uint32_t kWordPointDirect = 15;
// Doppler of an object's own sounds; 0 would mark every such fill no-Doppler.
constexpr uint32_t kSoundSpatialOption = 1;
// Where a provider's extra-data callback writes: the record's word override table, whose entries
// the manager reads per slot (its count held to the table).
constexpr uint32_t kExtraArea = offsetof(SoundPlayParams, word_override_count);

// The four record words directly follow the twelve callback words, so one index covers both
// arrays: word 8 lies at 4 + 32 = 36 and word 12 at 4 + 48 = 52, which is record[0]. The assertion
// guards this against a change of layout.
uint32_t ProviderWord(uint32_t word) {
  static_assert(offsetof(SoundObjectEntry, record) == offsetof(SoundObjectEntry, callbacks) + 12 * 4);
  return uint32_t(offsetof(SoundObjectEntry, callbacks)) + 4 * word;
}

// A provider word that is 0 names no routine: it is logged and not called.
template <typename... Args>
uint32_t ProviderCall(int32_t owner, uint32_t word, Args... args) {
  const uint32_t callback = OwnerWord(owner, ProviderWord(word));
  if (callback == 0) {
    ORVIX_LOG_REPEATED_WARN(orvix::log::core(), "sound provider {}: no callback in word {}; nothing is taken from it",
                            owner, word);
    return 0;
  }
  return bridge::GuestInvoke<uint32_t>(callback, args...);
}

void SetVector(be<float> (&v)[3], float value) {
  for (be<float>& c : v) c = value;
}

// The provider's vector for the key (and the point, for the point words); zeros when it gives none.
struct Vec3 {
  float v[3] = {kSoundZero, kSoundZero, kSoundZero};
};
// The vector is returned by value, copied out of the guest frame before that frame ends, so
// PointPlace can hold several results while it makes further callbacks.
template <typename... Point>
Vec3 ProviderVec(int32_t owner, uint32_t word, int32_t key, Point... point) {
  bridge::GuestStackFrame frame;
  const auto out = frame.Local<be<float>[3]>();
  ProviderCall(owner, word, uint32_t(key), uint32_t(point)..., out.address());
  Vec3 r;
  for (uint32_t i = 0; i < 3; ++i) r.v[i] = (*out)[i];
  return r;
}
template <typename... Point>
void ProviderVector(int32_t owner, uint32_t word, int32_t key, be<float> (&to)[3], Point... point) {
  const Vec3 v = ProviderVec(owner, word, key, point...);
  for (uint32_t i = 0; i < 3; ++i) to[i] = v.v[i];
}

// An attachment point: its vectors as given, or its coefficients against the object's frame.
void PointPlace(int32_t point, int32_t key, int32_t owner, SoundPlayParams& p) {
  p.pan = kPanCentre;
  // This word serves as a switch and is not called here. When it is nonzero, the point's vectors
  // are stored exactly as the provider gives them.
  if (OwnerWord(owner, ProviderWord(kWordPointDirect)) != 0) {
    ProviderVector(owner, kWordPointPosition, key, p.position, point);
    ProviderVector(owner, kWordPointVelocity, key, p.velocity, point);
    return;
  }
  // The point's coefficients are weights for the object's three axes: position = at + k0*u + k1*f
  // + k2*r. With unit axes along x, y and z, k = (1, 2, 3) and at = (10, 0, 0), the result is (11,
  // 2, 3).
  const Vec3 u = ProviderVec(owner, kWordAxisU, key);
  const Vec3 f = ProviderVec(owner, kWordAxisF, key);
  const Vec3 r = ProviderVec(owner, kWordAxisR, key);
  const Vec3 k = ProviderVec(owner, kWordPointPosition, key, point);
  const Vec3 at = ProviderVec(owner, kWordPosition, key);
  for (uint32_t i = 0; i < 3; ++i) {
    const float inner = std::fma(k.v[2], r.v[i], std::fma(k.v[0], u.v[i], k.v[1] * f.v[i]));
    p.position[i] = at.v[i] + inner;
  }
  const Vec3 d = ProviderVec(owner, kWordPointVelocity, key, point);
  const Vec3 q = ProviderVec(owner, kWordVelocity, key);
  for (uint32_t i = 0; i < 3; ++i) {
    // The same combination as for the position but nested in another order, so the last bits can
    // round differently; sharing one helper between the two would change results.
    const float inner = std::fma(d.v[0], u.v[i], std::fma(d.v[2], r.v[i], d.v[1] * f.v[i]));
    p.velocity[i] = q.v[i] + inner;
  }
}

// One {listener, enabled} entry per core listener, in list order, after the switch values' present
// word is cleared. Listeners beyond the record's room (one once the own distance model lies over
// the others) are logged once and not asked: their entries would overwrite the switch values.
void ListenerEntries(int32_t key, int32_t owner, uint32_t block) {
  static std::atomic<bool> reported{false};
  SoundPlayParams& p = GuestRef<SoundPlayParams>(block);
  p.switches.present = 0;
  // The room is worked out from the block as it stands, so whatever decides it must be in the
  // block before this call.
  const uint32_t room = SoundPlayParamsListenerRoom(p);
  uint32_t k = 0;
  for (uint32_t node = g_sound_core_listener_list->first; node != 0; ++k) {
    const auto* n = core::GuestRecordOrNull<SoundCoreListNode>(node);
    if (n == nullptr) return;
    if (k == room) {
      if (!reported.exchange(true)) {
        ORVIX_LOG_WARN(orvix::log::core(), "sound listeners: more than {}; the others do not hear objects", room);
      }
      return;
    }
    // Payload and next are read before the callback runs, so the walk does not depend on the node
    // staying unchanged through it.
    const uint32_t listener = n->payload;
    const uint32_t next = n->next;
    // Without an object there is no one to ask, and each listener is enabled. With an object whose
    // provider has no such callback, ProviderCall answers 0 and the listener is disabled.
    const uint32_t enabled =
        key == kNoObject ? 1u : ProviderCall(owner, kWordHears, uint32_t(key), node, Element(owner));
    SoundPlayParamsListener(p, k).listener = listener;
    SoundPlayParamsListener(p, k).enabled = enabled;
    node = next;
  }
}

}  // namespace

void SoundInstanceEvaluate(uint32_t instance, uint32_t block) {
  SoundInstance& in = Instance(instance);
  SoundPlayParams& p = GuestRef<SoundPlayParams>(block);
  const uint32_t action = in.action;
  SoundParamBlockSetRecords(action, block);
  // Flags are added to those already in the block, so bits set by SoundInstanceParamsEvaluate
  // survive.
  if (ActionWord(action, kActionWord68) == 0) p.flags = p.flags | kFlagNoWord68;
  if (ActionWord(action, kActionWord76) == 0) p.flags = p.flags | kFlagPan;
  // The element holds an address, not a level. The level is read at each evaluation, so a change
  // at that address takes effect without touching the map; an unreadable address is passed over.
  if (const uint32_t level_word = OwnerWord(in.owner, offsetof(SoundObjectEntry, level_word)); level_word != 0) {
    if (const auto* level = core::GuestRecordOrNull<be<int32_t>>(level_word)) p.level = Floored(p.level, *level);
  }
  const int32_t level = SoundObjectLevelNow(in.owner, 1);
  const int32_t link = SoundLinkValueNow(in.key, in.owner, 1);
  // The object's level and the link's value are summed first and held to the floor once, together
  // with the level so far.
  if (level != 0 || link != 0) p.level = Floored(p.level, int32_t(uint32_t(level) + uint32_t(link)));
  // Replaces any earlier pitch with the factor drawn when the instance was made, so repeated
  // evaluations do not pile up. ApplyInputs multiplies into it and must come later.
  p.pitch = in.word36;
  // Only in type 1 is the word at +16 a second factor; in types 5 to 7 it is the input's offset. A
  // word of 0x8000 with word36 at 0x11000 gives 0x8800.
  if (ActionWord(action, kActionType) == 1) {
    const int32_t offset = int32_t(ActionWord(action, kActionOffset));
    if (offset != kUnitFactor) p.pitch = FixedMul16(offset, in.word36);
  }
  ApplyInputs(instance, block);
  QueryIndexed(instance, block);
  // When both masks are 0 the query is skipped, and the global flag table keeps what an earlier
  // query left in it.
  if (ActionWord(action, kActionFlagMask) != 0 || ActionWord(action, kActionBitMask) != 0) {
    SoundOwnerFlagQuery(in.key, in.owner, instance + uint32_t(offsetof(SoundInstance, action)));
  }
  OwnerTable(instance, block);
  const uint32_t owner_block = block + uint32_t(offsetof(SoundPlayParams, mix));
  // The mix is optional: no callback, or an answer of 0, leaves the block with an empty mix
  // instead of whatever it held.
  if (CallOptionalOwner(in.owner, offsetof(SoundObjectEntry, callbacks) + 24, uint32_t(int32_t(in.key)), owner_block) == 0) {
    p.mix.group_count = 0;
    p.mix.reference = kSoundZero;
  }
}

// Runs two separate queries. Mode 0 answers go into the global table, where flags outside the mask
// become 0; mode 1 answers go as single bits into the action record itself, where bits outside the
// mask keep their value. Both places are shared, so the latest query's answers stand.
void SoundOwnerFlagQuery(int32_t key, int32_t owner, uint32_t action_slot) {
  const uint32_t action = GuestRef<be<uint32_t>>(action_slot);
  const uint32_t flags = ActionWord(action, kActionFlagMask);
  auto& table = *g_sound_owner_flags;
  for (uint32_t i = 0; i < kSoundOwnerFlagCount; ++i) {
    table[i] = (flags & (1u << i)) != 0 ? OwnerFlag(key, owner, i, 0) : 0;
  }
  table[kSoundOwnerFlagCount] = 0;
  const uint32_t bits = ActionWord(action, kActionBitMask);
  // With a null action this could still name a readable address, but the bit mask is then 0 and
  // the loop writes nothing.
  auto* word = core::GuestRecordOrNull<be<uint32_t>>(action + kActionBits);
  for (uint32_t i = 0; i < kSoundOwnerFlagCount && word != nullptr; ++i) {
    if ((bits & (1u << i)) == 0) continue;
    // Any nonzero answer sets the bit. With a mask of 0x6, a word of 0x3 and answers 0 and 5 for
    // flags 1 and 2, bit 1 is cleared and bit 2 set, which gives 0x5.
    const uint32_t v = OwnerFlag(key, owner, i, 1);
    *word = v != 0 ? (*word | (1u << i)) : (*word & ~(1u << i));
  }
}

// The second voice callback, at 84 + 4 = 88 in the element; SoundInstanceVoiceRefresh uses it for
// voices of kind 2.
uint32_t SoundOwnerVoiceData88(uint32_t instance, uint32_t buffer) {
  return VoiceData(instance, buffer, offsetof(SoundObjectEntry, voice_callbacks) + 4);
}

uint32_t SoundOwnerVoiceData92(uint32_t instance, uint32_t buffer) {
  return VoiceData(instance, buffer, offsetof(SoundObjectEntry, voice_callbacks) + 8);
}

// Returns 0 when nothing could be refreshed, which includes kind 0, the kind a new leaf starts
// with. For kinds 2 and 3 the owner's data is fetched first, so without a callback the voice is
// not updated at all, and the data is applied only after the update succeeded.
uint32_t SoundInstanceVoiceRefresh(uint32_t instance, uint32_t a, uint32_t b) {
  const SoundInstance& in = Instance(instance);
  const uint32_t record = SoundVoiceBlockGet();
  const uint32_t voice = in.word32;
  const int32_t kind = in.voice_kind;
  if (kind == 1) return SoundVoiceCheck(record, voice) != 0 ? SoundVoiceUpdate(record, voice, a, b) : 0;
  if (kind != 2 && kind != 3) return 0;
  bridge::GuestStackFrame frame;
  const uint32_t data = frame.Allocate(kSoundVoiceDataBytes);
  if ((kind == 2 ? SoundOwnerVoiceData88(instance, data) : SoundOwnerVoiceData92(instance, data)) == 0) return 0;
  if (SoundVoiceUpdate(record, voice, a, b) == 0) return 0;
  return kind == 2 ? SoundVoiceApplyData2(record, voice, data) : SoundVoiceApplyData3(record, voice, data);
}

// event_id is used as the attachment point, with -1 for none. No point and no key gives a direct
// sound at the origin; a key alone takes the object's own vectors; a point goes through
// PointPlace. The flags are cleared first because the later steps only add to them.
void SoundInstanceParamsEvaluate(int32_t event_id, int32_t key, int32_t owner, uint32_t block) {
  const int32_t point = event_id;
  SoundPlayParams& p = GuestRef<SoundPlayParams>(block);
  p.flags = 0;
  if (point == kNoObject && key == kNoObject) {
    SetVector(p.position, kSoundZero);
    SetVector(p.velocity, kSoundZero);
    p.pan = kPanCentre;
    p.flags = kSoundPlayDirect | kSoundPlayNoDoppler;
  } else if (point == kNoObject) {
    // The extra-data callback is optional, so it is tested first; calling it blindly would log a
    // warning for each provider without one. Its presence alone turns Doppler off.
    if (OwnerWord(owner, ProviderWord(kWordExtra)) != 0) {
      ProviderCall(owner, kWordExtra, uint32_t(key), block + kExtraArea);
      p.flags = p.flags | kSoundPlayNoDoppler;
    }
    ProviderVector(owner, kWordPosition, key, p.position);
    ProviderVector(owner, kWordVelocity, key, p.velocity);
    p.pan = kPanCentre;
    if (kSoundSpatialOption == 0) p.flags = p.flags | kSoundPlayNoDoppler;
  } else {
    PointPlace(point, key, owner, p);
  }
  if (key != kNoObject) SoundOwnerParamRecords(uint32_t(key), owner, block);
  // Comes after the owner's records, since the number of listeners that fit is read from the
  // block.
  ListenerEntries(key, owner, block);
  // A positioned voice's level and pan come from the output parameters at the listener.
  p.level = 0;
}


TARN_GUEST_FUNCTION(SoundInstanceEvaluate, 82380068);
TARN_GUEST_FUNCTION(SoundInstanceParamsEvaluate, 8237FC40);
TARN_GUEST_FUNCTION(SoundOwnerFlagQuery, 8237FAF0);
TARN_GUEST_FUNCTION(SoundOwnerVoiceData88, 823805D0);
TARN_GUEST_FUNCTION(SoundOwnerVoiceData92, 82380658);
TARN_GUEST_FUNCTION(SoundInstanceVoiceRefresh, 823806E0);

}  // namespace tarn::sound
