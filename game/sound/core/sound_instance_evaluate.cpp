#include "game/sound/core/sound_instance_evaluate.h"

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/core/sound_placement.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_voice_services.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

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
uint32_t Element(int32_t owner) {
  bridge::GuestStackFrame frame;
  const auto handle = frame.Local<be<int32_t>>();
  *handle = owner;
  return SoundHandleMapFindOrAdd(SoundHandleMapHeader(), handle.address());
}

// The owner's callback word at offset of its element (0 without an element).
uint32_t OwnerWord(int32_t owner, uint32_t offset) {
  const uint32_t element = Element(owner);
  return element == 0 ? 0 : uint32_t(GuestRef<be<uint32_t>>(element + offset));
}

// A callback the owner must supply but left out: logged, and answered as if it gave nothing.
template <typename... Args>
uint32_t CallOwner(int32_t owner, uint32_t offset, Args... args) {
  const uint32_t callback = OwnerWord(owner, offset);
  if (callback == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound owner {}: no callback at +{}; nothing is taken from it", owner, offset);
    return 0;
  }
  return bridge::GuestInvoke<uint32_t>(callback, args...);
}

int32_t Floored(int32_t level, int32_t add) {
  const int32_t sum = int32_t(uint32_t(level) + uint32_t(add));
  return sum < kLevelFloor ? kLevelFloor : sum;
}

struct Input {
  bool chosen = false;
  int32_t scale = 0, offset = 0;
};

// The inputs the action's type chooses, with their scales and offsets.
struct Inputs {
  Input factor, level, pan;
};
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
      if (packed == 0) continue;
      SoundPackedPairSplit(packed, high, low);
      *inputs[i] = {true, (*pair)[0], (*pair)[1]};
    }
  }
  return in;
}

int32_t InputValue(float cell, const Input& input) {
  return int32_t(uint32_t(FixedMul16(SoundFixedFromFloat(cell), input.scale)) + uint32_t(input.offset));
}

void ApplyInputs(uint32_t instance, uint32_t block) {
  SoundInstance& in = Instance(instance);
  const Inputs inputs = ChooseInputs(in.action);
  if (!inputs.factor.chosen && !inputs.level.chosen && !inputs.pan.chosen) return;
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
  SoundParamBlock& p = GuestRef<SoundParamBlock>(block);
  if (inputs.factor.chosen) {
    const int32_t factor = FixedMul16(InputValue(cells->factor, inputs.factor), p.factor);
    if (factor < 1) {
      ORVIX_LOG_WARN(orvix::log::core(), "sound instance {:08X}: factor {} from its owner; 1.0 is used", instance,
                     factor);
      SoundSlotFlagSettle(kReportFactor);
      p.factor = kUnitFactor;
    } else {
      p.factor = factor;
    }
  }
  if (inputs.level.chosen) {
    const int32_t t = InputValue(cells->level, inputs.level);
    if (t < kLevelFloor) {
      p.level = kLevelFloor;
    } else if (t <= 0) {
      p.level = Floored(p.level, t);
    }
  }
  if (inputs.pan.chosen) {
    const int32_t position = InputValue(cells->pan, inputs.pan) >> 16;
    p.pan = uint8_t(position < 0 ? 0 : (position > kPanMax ? kPanMax : position));
    p.flags = p.flags | kFlagPan;
  }
}

void QueryIndexed(uint32_t instance, uint32_t block) {
  SoundInstance& in = Instance(instance);
  SoundParamBlock& p = GuestRef<SoundParamBlock>(block);
  if (ActionWord(in.action, kActionIndexed) == 0 || p.indexed_queried != 0) return;
  uint32_t mask = ActionWord(in.action, kActionLaterMask);
  if (in.word148 == 0) {
    in.word148 = 1;
    mask = ActionWord(in.action, kActionFirstMask);
  }
  for (uint32_t i = 0; i < kSoundIndexedValues; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    const uint32_t element = Element(in.owner);
    p.indexed[i] = CallOwner(in.owner, offsetof(SoundObjectEntry, callbacks) + 16, uint32_t(int32_t(in.key)), i,
                             element);
    p.indexed_queried = 1;
  }
}

void OwnerTable(uint32_t instance, uint32_t block) {
  const SoundInstance& in = Instance(instance);
  const uint32_t key = uint32_t(int32_t(in.key));
  const uint32_t table = block + uint32_t(offsetof(SoundParamBlock, owner_table_count));
  const uint32_t callback = OwnerWord(in.owner, offsetof(SoundObjectEntry, callbacks) + 28);
  if (callback != 0 && bridge::GuestInvoke<uint32_t>(callback, key, table) != 0) return;
  SoundParamBlock& p = GuestRef<SoundParamBlock>(block);
  p.owner_table_count = kSoundParamEntries;
  for (uint32_t k = 0; k < kSoundParamEntries; ++k) {
    p.owner_table[k].words[0] = 0;
    p.owner_table[k].value = kSoundZero;
    p.owner_table[k].index = k;
  }
}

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

}  // namespace

void SoundInstanceEvaluate(uint32_t instance, uint32_t block) {
  SoundInstance& in = Instance(instance);
  SoundParamBlock& p = GuestRef<SoundParamBlock>(block);
  const uint32_t action = in.action;
  SoundParamBlockSetRecords(action, block);
  if (ActionWord(action, kActionWord68) == 0) p.flags = p.flags | kFlagNoWord68;
  if (ActionWord(action, kActionWord76) == 0) p.flags = p.flags | kFlagPan;
  if (const uint32_t level_word = OwnerWord(in.owner, offsetof(SoundObjectEntry, level_word)); level_word != 0) {
    if (const auto* level = core::GuestRecordOrNull<be<int32_t>>(level_word)) p.level = Floored(p.level, *level);
  }
  const int32_t level = SoundObjectLevelNow(in.owner, 1);
  const int32_t link = SoundLinkValueNow(in.key, in.owner, 1);
  if (level != 0 || link != 0) p.level = Floored(p.level, int32_t(uint32_t(level) + uint32_t(link)));
  p.factor = in.word36;
  if (ActionWord(action, kActionType) == 1 && ActionWord(action, kActionOffset) != uint32_t(kUnitFactor)) {
    p.factor = FixedMul16(int32_t(ActionWord(action, kActionOffset)), in.word36);
  }
  ApplyInputs(instance, block);
  QueryIndexed(instance, block);
  if (ActionWord(action, kActionFlagMask) != 0 || ActionWord(action, kActionBitMask) != 0) {
    SoundOwnerFlagQuery(in.key, in.owner, instance + uint32_t(offsetof(SoundInstance, action)));
  }
  OwnerTable(instance, block);
  const uint32_t owner_block = block + uint32_t(offsetof(SoundParamBlock, owner_block));
  if (CallOwner(in.owner, offsetof(SoundObjectEntry, callbacks) + 24, uint32_t(int32_t(in.key)), owner_block) == 0) {
    p.owner_block[0] = 0;
    p.owner_block_value = kSoundZero;
  }
}

void SoundOwnerFlagQuery(int32_t key, int32_t owner, uint32_t action_slot) {
  const uint32_t action = GuestRef<be<uint32_t>>(action_slot);
  const uint32_t flags = ActionWord(action, kActionFlagMask);
  auto& table = *g_sound_owner_flags;
  for (uint32_t i = 0; i < kSoundOwnerFlagCount; ++i) {
    table[i] = (flags & (1u << i)) != 0 ? OwnerFlag(key, owner, i, 0) : 0;
  }
  table[kSoundOwnerFlagCount] = 0;
  const uint32_t bits = ActionWord(action, kActionBitMask);
  auto* word = core::GuestRecordOrNull<be<uint32_t>>(action + kActionBits);
  for (uint32_t i = 0; i < kSoundOwnerFlagCount && word != nullptr; ++i) {
    if ((bits & (1u << i)) == 0) continue;
    const uint32_t v = OwnerFlag(key, owner, i, 1);
    *word = v != 0 ? (*word | (1u << i)) : (*word & ~(1u << i));
  }
}

uint32_t SoundOwnerVoiceData88(uint32_t instance, uint32_t buffer) {
  return VoiceData(instance, buffer, offsetof(SoundObjectEntry, voice_callbacks) + 4);
}

uint32_t SoundOwnerVoiceData92(uint32_t instance, uint32_t buffer) {
  return VoiceData(instance, buffer, offsetof(SoundObjectEntry, voice_callbacks) + 8);
}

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

void SoundInstanceParamsEvaluate(int32_t event_id, int32_t key, int32_t owner, uint32_t block) {
  core::LeastFormCallRecord("SoundInstanceParamsEvaluate", uint32_t(event_id), uint32_t(key), uint32_t(owner));
  // The pass hands one block to every run of instances: nothing of the last run's level and pan
  // may stay.
  SoundParamBlock& p = GuestRef<SoundParamBlock>(block);
  p.level = 0;
  p.pan = 0;
  p.flags = p.flags & ~kFlagPan;
  SoundPlacementApply(key, owner, block);
}

TARN_GUEST_FUNCTION(SoundInstanceEvaluate, 82380068);
TARN_GUEST_FUNCTION(SoundInstanceParamsEvaluate, 8237FC40);
TARN_GUEST_FUNCTION(SoundOwnerFlagQuery, 8237FAF0);
TARN_GUEST_FUNCTION(SoundOwnerVoiceData88, 823805D0);
TARN_GUEST_FUNCTION(SoundOwnerVoiceData92, 82380658);
TARN_GUEST_FUNCTION(SoundInstanceVoiceRefresh, 823806E0);

}  // namespace tarn::sound
