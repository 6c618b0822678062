/*
 * Builds sound instance records: it checks the instance limit, takes heap memory, zeroes it and
 * fills in the fields that the action's type calls for. SoundInstanceCreate makes the checks and
 * hands the block to SoundInstanceInit, which reads the action through its slot and takes the next
 * id from a global counter. Linking the record into the instance list is left to the caller, so
 * the sequence count, which walks that list, covers earlier instances only. SoundActionChildLookup
 * stands apart: it finds the child definition of a switch action by value.
 */
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_voice_services.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kReportInstanceLimit = 21;
constexpr uint32_t kReportChildLookup = 8;
constexpr int32_t kNoSequence = -1;
constexpr uint32_t kNoSwitchValue = 0xFFFFFFFE;  // -2: no value selected yet
constexpr int32_t kUnitFactor = 0x10000;
// The list holds at most the instance limit; more steps than this mean it loops.
constexpr uint32_t kListWalkLimit = 4 * kSoundInstanceLimit;

// Action record words (loaded sound data).
constexpr uint32_t kActionType = 4;
constexpr uint32_t kActionWord8 = 8;
constexpr uint32_t kActionVariationLeaf = 12;
constexpr uint32_t kActionVariationOther = 20;
constexpr uint32_t kActionSharedSequence = 64;
constexpr uint32_t kSwitchDefault = 16;
constexpr uint32_t kSwitchTable = 20;
constexpr uint32_t kSwitchCount = 24;

uint32_t ActionWord(uint32_t action, uint32_t offset) {
  const auto* word = core::GuestRecordOrNull<be<uint32_t>>(action + offset);
  // The test of action itself is needed because a null action plus an offset gives a small nonzero
  // address, which the record lookup alone need not refuse.
  return word == nullptr || action == 0 ? 0 : uint32_t(*word);
}

bool IsPlayAction(uint32_t type) { return type == 1 || (type >= 5 && type <= 7) || type == 9; }

int32_t InstanceTypeOf(uint32_t action_type) {
  if (IsPlayAction(action_type)) return kSoundInstanceLeaf;
  if (action_type == 11) return kSoundInstanceSwitch;
  if (action_type == 4) return kSoundInstanceHolder;
  if (action_type == 12) return kSoundInstanceGroup;
  return 0;
}

// The leaf search updates the counter through its guest address and ends the walk by returning 1,
// and the counter is then used as it stands. A walk that runs out gives the counter plus one, so
// an empty list gives 1.
int32_t SequenceWord(int32_t key, int32_t owner, uint32_t action) {
  if (ActionWord(action, kActionSharedSequence) == 0) return kNoSequence;
  bridge::GuestStackFrame frame;
  const auto counter = frame.Local<be<int32_t>>();
  *counter = 0;
  uint32_t walked = 0;
  for (uint32_t i = g_sound_instance_list->first; i != 0; i = GuestRef<SoundInstance>(i).next) {
    if (++walked > kListWalkLimit) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound instances: the instance list loops; its walk is cut");
      break;
    }
    if (SoundInstanceLeafSearch(key, owner, i, counter.address()) == 1) return *counter;
  }
  return int32_t(uint32_t(int32_t(*counter)) + 1);
}

// Spreads the factor around 1.0 by the variation: with 0x1000, a draw of 0 gives 0xF000 and a draw
// of 0x2000 gives 0x11000. Type 9 is a play action too but has no variation, so it stays at
// 0x10000.
int32_t RandomFactor(uint32_t action, uint32_t action_type) {
  uint32_t variation = 0;
  if (action_type == 1) variation = ActionWord(action, kActionVariationLeaf);
  if (action_type >= 5 && action_type <= 7) variation = ActionWord(action, kActionVariationOther);
  if (variation == 0) return kUnitFactor;
  return int32_t(uint32_t(kUnitFactor) + uint32_t(SoundRandomUpTo(int32_t(2 * variation))) - variation);
}

}  // namespace

int32_t SoundInstanceIdTake() {
  be<int32_t>& counter = *g_sound_instance_id_counter;
  const int32_t id = counter;
  const int32_t next = int32_t(uint32_t(id) + 1);
  // -1 is never stored as the next id: after -2 the counter goes to 1, which passes over 0 as
  // well. The unsigned addition lets the largest id wrap without signed overflow.
  counter = next == -1 ? 1 : next;
  return id;
}

uint32_t SoundInstanceCreate(int32_t event_id, int32_t key, int32_t owner, uint32_t action_slot) {
  // Both failure exits come before SoundInstanceInit, so a refused instance uses up no id.
  if (g_sound_instance_list->count >= kSoundInstanceLimit) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound instances: {} instances already; no more are made",
                   int32_t(g_sound_instance_list->count));
    SoundSlotFlagSettle(kReportInstanceLimit);
    return 0;
  }
  const uint32_t block = SoundHeapAlloc(sizeof(SoundInstance));
  if (block == 0) return 0;
  return SoundInstanceInit(block, event_id, key, owner, action_slot);
}

uint32_t SoundInstanceInit(uint32_t block, int32_t event_id, int32_t key, int32_t owner, uint32_t action_slot) {
  SoundInstance& in = GuestRef<SoundInstance>(block);
  const uint32_t action = GuestRef<be<uint32_t>>(action_slot);
  const uint32_t action_type = ActionWord(action, kActionType);
  // The record starts fully defined: words that no type gives a value are 0.
  SoundMemFill(block, 0, sizeof(SoundInstance));
  in.action = action;
  in.event_id = event_id;
  in.key = key;
  in.owner = owner;
  in.id = SoundInstanceIdTake();
  in.pause_fade_timer = kSoundNoTimer;
  in.continue_word = 1;
  in.type = InstanceTypeOf(action_type);
  switch (int32_t(in.type)) {
    case kSoundInstanceLeaf:
      // word28 depends on the type: a sequence number or -1 in a leaf, the selected value in a
      // switch. The markers for no voice and no timer must be written after the fill, which would
      // erase them.
      in.word28 = uint32_t(SequenceWord(key, owner, action));
      in.word32 = kSoundNoVoice;
      in.word36 = RandomFactor(action, action_type);
      in.word40 = SoundActionWord8(action_slot);
      in.start_fade_timer = kSoundNoTimer;
      in.fade_out_timer = kSoundNoTimer;
      in.voice_group = -1;
      in.voice_kind = 0;
      break;
    case kSoundInstanceSwitch:
      in.word28 = kNoSwitchValue;
      break;
    default:
      break;
  }
  return block;
}

uint32_t SoundActionWord8(uint32_t action_slot) {
  const uint32_t action = GuestRef<be<uint32_t>>(action_slot);
  return IsPlayAction(ActionWord(action, kActionType)) ? ActionWord(action, kActionWord8) : 0;
}

uint32_t SoundActionChildLookup(uint32_t result, uint32_t action_slot, int32_t id) {
  be<uint32_t>& out = GuestRef<be<uint32_t>>(result);
  out = 0;
  const uint32_t action = GuestRef<be<uint32_t>>(action_slot);
  const int32_t count = int32_t(ActionWord(action, kSwitchCount));
  const uint32_t table = ActionWord(action, kSwitchTable);
  for (int32_t i = 0; i < count; ++i) {
    const uint64_t entry = uint64_t(table) + uint64_t(i) * 8;
    // The address is computed in 64 bits so that a large count cannot wrap it back to low memory;
    // an entry must fit whole below 4 GB. Leaving the loop here ends in the default.
    if (table == 0 || entry > UINT32_MAX - 7) break;
    if (int32_t(ActionWord(uint32_t(entry), 4)) != id) continue;
    const uint32_t value = ActionWord(uint32_t(entry), 0);
    // The first entry with the id decides, even if its definition comes out as 0; the default is
    // then not tried. With entries {A, 1} and {B, 3}, id 3 dispatches B.
    SoundModeDispatchChecked(result, value);
    if (out == 0) {
      ORVIX_LOG_WARN(orvix::log::core(), "sound switch {}: value {} names no definition", ActionWord(action, 0),
                     value);
      SoundSlotFlagSettle(kReportChildLookup);
    }
    return result;
  }
  out = ActionWord(action, kSwitchDefault);
  return result;
}

}  // namespace tarn::sound
