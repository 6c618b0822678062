#include "game/sound/core/sound_events.h"

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/sound/api_a/sound_core_instances.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/core/sound_config.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instance_play.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_voice_services.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kReportAction = 8;
// A group's children and a tree's depth are bounded by the instance limit; more steps mean a
// loop.
constexpr uint32_t kWalkLimit = 4 * kSoundInstanceLimit;

// Action record words.
constexpr uint32_t kActionType = 4;
constexpr uint32_t kActionWord8 = 8;
constexpr uint32_t kActionReselect = 8;
constexpr uint32_t kActionSwitchVariable = 12;
constexpr uint32_t kActionRunnable = 72;
constexpr uint32_t kActionStopLength = 8;
constexpr uint32_t kActionStopCurve = 12;
// The owner's switch callback among its description's words.
constexpr uint32_t kSwitchCallback = 4;

uint32_t ActionWord(uint32_t action, uint32_t offset) {
  const auto* word = core::GuestRecordOrNull<be<uint32_t>>(action + offset);
  return word == nullptr || action == 0 ? 0 : uint32_t(*word);
}

SoundInstance& Instance(uint32_t instance) { return GuestRef<SoundInstance>(instance); }
uint32_t Slot(uint32_t slot) { return GuestRef<be<uint32_t>>(slot); }
uint32_t ChildSlot(uint32_t instance, uint32_t offset) { return instance + offset; }

void ReportLoop(uint32_t instance) {
  ORVIX_LOG_ERROR(orvix::log::core(), "sound instance {:08X}: its children loop; the walk is cut", instance);
}

// The owner's switch value for the variable; -1 when the owner has no switch callback.
int32_t SwitchValue(int32_t key, int32_t owner, uint32_t variable) {
  bridge::GuestStackFrame frame;
  const auto handle = frame.Local<be<int32_t>>();
  *handle = owner;
  const uint32_t element = SoundHandleMapFindOrAdd(SoundHandleMapHeader(), handle.address());
  const uint32_t callback = element == 0 ? 0 : uint32_t(GuestRef<SoundObjectEntry>(element).callbacks[kSwitchCallback]);
  if (callback == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound owner {}: no switch callback; its switches select nothing", owner);
    return -1;
  }
  return bridge::GuestInvoke<int32_t>(callback, key, variable);
}

// Whether the tree in slot still sounds: a leaf while its voice plays (an ended voice is
// dropped), a switch or holder through its own child's finish, a group through its poll.
uint32_t TreeSounds(uint32_t slot, uint32_t context) {
  const uint32_t instance = Slot(slot);
  SoundInstance& in = Instance(instance);
  switch (int32_t(in.type)) {
    case kSoundInstanceLeaf: {
      const uint32_t answer = uint32_t(SoundSlotSixthOp(in.word32, 0));
      if (answer == 0) in.word32 = kSoundNoVoice;
      return answer;
    }
    case kSoundInstanceSwitch:
      return in.word32 == 0 ? 0 : SoundInstanceFinish(ChildSlot(instance, offsetof(SoundInstance, word32)), context);
    case kSoundInstanceHolder:
      return in.word40 == 0 ? 0 : SoundInstanceFinish(ChildSlot(instance, offsetof(SoundInstance, word40)), context);
    case kSoundInstanceGroup:
      return SoundGroupPoll(slot, context);
    default:
      return 1;
  }
}

// A group's child: released once it no longer sounds.
uint32_t ChildSounds(uint32_t slot, uint32_t context) {
  const uint32_t answer = TreeSounds(slot, context);
  if (answer == 0) SoundInstanceRelease(slot);
  return answer;
}

// Both fade steps of a container with the pass's accumulator.
void ContainerFadeSteps(uint32_t instance, uint32_t accumulator) {
  SoundInstancePauseFadeStep(instance, accumulator);
  SoundInstanceResumeFadeStep(instance, accumulator);
}

void ResumePending(uint32_t instance, uint32_t leaves) {
  SoundInstance& in = Instance(instance);
  if (in.resume_pending == 0) return;
  SoundInstanceResumeLeaves(leaves);
  in.resume_pending = 0;
}

// The child that a new switch value replaces goes with its pause fade's timer.
void SwitchChildDrop(uint32_t container) {
  const uint32_t child = Instance(container).word32;
  if (child == 0) return;
  SoundInstance& c = Instance(child);
  c.pause_count = 0;
  c.pause_fade_word = 0;
  c.pause_fade_curve = 0;
  SoundHandleFree(c.pause_fade_timer);
  c.pause_fade_timer = kSoundNoTimer;
  c.pause_fade_length = 0;
  c.pause_fade_state = 0;
  SoundInstanceRelease(ChildSlot(container, offsetof(SoundInstance, word32)));
}

}  // namespace

uint32_t SoundActionDispatch(int32_t event_id, int32_t key, int32_t owner, uint32_t action_slot, uint32_t word,
                             float seconds, uint32_t curve, uint32_t word10, int32_t voice_kind, uint32_t ready_block,
                             uint32_t out_slot, uint32_t flag) {
  GuestRef<be<uint32_t>>(out_slot) = 0;
  const uint32_t action = Slot(action_slot);
  const uint32_t type = ActionWord(action, kActionType);
  if (ActionWord(action, kActionRunnable) == 0 || type < 1 || type > 12) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound action {:08X}: type {} does not run", action, type);
    return 0;
  }
  switch (type) {
    case 2:
      SoundStopKeyByDescription(key, owner, action_slot);
      return 1;
    case 3:
      SoundStopKeyFade(key, owner, int32_t(ActionWord(action, kActionStopLength)), ActionWord(action, kActionStopCurve));
      return 1;
    case 4:
      return SoundHolderStart(event_id, key, owner, action_slot, out_slot);
    case 8:
      SoundMgrForwardA(ActionWord(action, kActionWord8));
      return 1;
    case 10:
      return SoundActionLevel(key, owner, action_slot);
    case 11:
      return SoundActionSwitch(event_id, key, owner, action_slot, word, seconds, curve, word10, ready_block, out_slot);
    case 12:
      return SoundGroupStart(event_id, key, owner, action_slot, out_slot);
    default:
      return SoundActionPlay(event_id, key, owner, action_slot, seconds, curve, word10, voice_kind, ready_block,
                             out_slot, flag);
  }
}

int32_t SoundEventPost(int32_t event_id, int32_t key, int32_t owner, uint32_t action_slot, uint32_t word,
                       float seconds, uint32_t curve, uint32_t word10, int32_t voice_kind, uint32_t flag) {
  if (*g_sound_engine_started == 0 || SoundEngineInitialisedGet() == 0 || Slot(action_slot) == 0) return -1;
  if (*g_sound_event_bypass != 0) {
    be<int32_t>& counter = *g_sound_event_bypass_counter;
    const int32_t id = counter;
    counter = int32_t(uint32_t(id) + 1);
    return id;
  }
  uint32_t walked = 0;
  for (uint32_t i = g_sound_instance_list->first; i != 0 && walked++ <= kWalkLimit; i = Instance(i).next) {
    if (Instance(i).key == key && Instance(i).owner == owner) Instance(i).stopping = 0;
  }
  const uint32_t action = Slot(action_slot);
  if (ActionWord(action, kActionRunnable) == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound event for key {}: action {:08X} may not run", key, action);
    SoundSlotFlagSettle(kReportAction);
    return -1;
  }
  bridge::GuestStackFrame frame;
  const auto made = frame.Local<be<uint32_t>>();
  if (SoundActionDispatch(event_id, key, owner, action_slot, word, seconds, curve, word10, voice_kind, 0,
                          made.address(), flag) == 0) {
    return -1;
  }
  int32_t id = 0;
  if (*made == 0) {
    id = SoundInstanceIdTake();
  } else {
    SoundInstanceLink(*made);
    id = Instance(*made).id;
  }
  const uint32_t header = SoundHandleMapHeader();
  const uint32_t node = SoundTreeFindInt(header, owner);
  if (node != header) {
    GuestRef<SoundHandleMapNode>(node).entry.last_action = int32_t(SoundSlotIdGet(action_slot));
  }
  return id;
}

uint32_t SoundActionSwitch(int32_t event_id, int32_t key, int32_t owner, uint32_t action_slot, uint32_t word,
                           float seconds, uint32_t curve, uint32_t word10, uint32_t ready_block, uint32_t out_slot) {
  GuestRef<be<uint32_t>>(out_slot) = 0;
  const uint32_t action = Slot(action_slot);
  const int32_t value = SwitchValue(key, owner, ActionWord(action, kActionSwitchVariable));
  bridge::GuestStackFrame frame;
  const auto child = frame.Local<be<uint32_t>>();
  SoundActionChildLookup(child.address(), action_slot, value);
  if (*child == 0) return 1;
  const uint32_t container = SoundInstanceCreate(event_id, key, owner, action_slot);
  if (container == 0) return 0;
  const auto held = frame.Local<be<uint32_t>>();
  *held = container;
  Instance(container).word28 = uint32_t(value);
  // The child's voice kind and play flag are the dispatcher's defaults: a switch passes neither.
  if (SoundActionDispatch(event_id, key, owner, child.address(), word, seconds, curve, word10, 0, ready_block,
                          ChildSlot(container, offsetof(SoundInstance, word32)), 0) != 0) {
    GuestRef<be<uint32_t>>(out_slot) = container;
    return 1;
  }
  SoundInstanceRelease(held.address());
  return 0;
}

uint32_t SoundHolderStart(int32_t event_id, int32_t key, int32_t owner, uint32_t action_slot, uint32_t out_slot) {
  core::LeastFormCallRecord("SoundHolderStart", uint32_t(key), uint32_t(owner), Slot(action_slot));
  const uint32_t holder = SoundInstanceCreate(event_id, key, owner, action_slot);
  if (holder == 0) return 0;
  SoundHolderCollect(holder);
  GuestRef<be<uint32_t>>(out_slot) = holder;
  return 1;
}

uint32_t SoundGroupStart(int32_t event_id, int32_t key, int32_t owner, uint32_t action_slot, uint32_t out_slot) {
  core::LeastFormCallRecord("SoundGroupStart", uint32_t(key), uint32_t(owner), Slot(action_slot));
  const uint32_t group = SoundInstanceCreate(event_id, key, owner, action_slot);
  if (group == 0) return 0;
  GuestRef<be<uint32_t>>(out_slot) = group;
  return 1;
}

uint32_t SoundInstanceUpdate(uint32_t slot, uint32_t accumulator) {
  const uint32_t instance = Slot(slot);
  switch (int32_t(Instance(instance).type)) {
    case kSoundInstanceLeaf:
      return SoundLeafUpdate(slot, accumulator);
    case kSoundInstanceSwitch:
      return SoundSwitchUpdate(slot, accumulator);
    case kSoundInstanceHolder:
      return SoundHolderUpdate(slot, accumulator);
    case kSoundInstanceGroup: {
      bridge::GuestStackFrame frame;
      const auto held = frame.Local<be<uint32_t>>();
      uint32_t any = 0;
      uint32_t steps = 0;
      for (uint32_t child = Instance(instance).word28; child != 0; ++steps) {
        if (steps > kWalkLimit) {
          ReportLoop(instance);
          break;
        }
        const uint32_t next = Instance(child).next;
        *held = child;
        if (SoundInstanceUpdate(held.address(), accumulator) != 0) any = 1;
        child = next;
      }
      ResumePending(instance, instance);
      return any;
    }
    default:
      return 0;
  }
}

uint32_t SoundLeafUpdate(uint32_t slot, uint32_t accumulator) {
  const uint32_t leaf = Slot(slot);
  SoundInstanceStartFadeStep(leaf, accumulator);
  SoundInstancePauseFadeStep(leaf, accumulator);
  SoundInstanceResumeFadeStep(leaf, accumulator);
  if (SoundInstanceFadeStep(slot, accumulator) == 0) return 0;
  // The voice plays at the level the fades have left in this update's block.
  SoundVoiceParamsApply(Instance(leaf).word32, accumulator);
  ResumePending(leaf, leaf);
  return 1;
}

uint32_t SoundHolderUpdate(uint32_t slot, uint32_t accumulator) {
  const uint32_t holder = Slot(slot);
  ContainerFadeSteps(holder, accumulator);
  SoundInstance& in = Instance(holder);
  if (in.word40 == 0) return uint32_t(int32_t(in.continue_word)) != 0 ? 1 : 0;
  const uint32_t answer = SoundInstanceUpdate(ChildSlot(holder, offsetof(SoundInstance, word40)), accumulator);
  ResumePending(holder, holder);
  return answer;
}

uint32_t SoundSwitchUpdate(uint32_t slot, uint32_t accumulator) {
  const uint32_t container = Slot(slot);
  SoundInstance& in = Instance(container);
  const uint32_t child_slot = ChildSlot(container, offsetof(SoundInstance, word32));
  if (ActionWord(in.action, kActionReselect) != 0) {
    const int32_t value = SwitchValue(in.key, in.owner, ActionWord(in.action, kActionSwitchVariable));
    if (uint32_t(value) != in.word28) {
      SwitchChildDrop(container);
      ContainerFadeSteps(container, accumulator);
      if (in.pause_count > 0 && in.pause_fade_state == 0) return 1;
      bridge::GuestStackFrame frame;
      const auto action = frame.Local<be<uint32_t>>();
      const auto child = frame.Local<be<uint32_t>>();
      *action = in.action;
      SoundActionChildLookup(child.address(), action.address(), value);
      if (*child != 0 &&
          SoundActionDispatch(in.event_id, in.key, in.owner, child.address(), 0, kSoundZero, 0, 0, 0, accumulator,
                              child_slot, 0) != 0) {
        Instance(container).word28 = uint32_t(value);
        return 1;
      }
      SoundInstanceRelease(slot);
      return 0;
    }
  }
  if (in.word32 == 0) return 1;
  ContainerFadeSteps(container, accumulator);
  if (SoundInstanceUpdate(child_slot, accumulator) == 0) {
    Instance(container).word32 = 0;
    SoundInstanceRelease(slot);
    return 0;
  }
  ResumePending(container, Instance(container).word32);
  return 1;
}

uint32_t SoundGroupPoll(uint32_t slot, uint32_t context) {
  const uint32_t group = Slot(slot);
  bridge::GuestStackFrame frame;
  const auto held = frame.Local<be<uint32_t>>();
  uint32_t any = 0;
  uint32_t steps = 0;
  for (uint32_t child = Instance(group).word28; child != 0; ++steps) {
    if (steps > kWalkLimit) {
      ReportLoop(group);
      break;
    }
    const uint32_t next = Instance(child).next;
    *held = child;
    if (ChildSounds(held.address(), context) != 0) any = 1;
    child = next;
  }
  return any;
}

uint32_t SoundInstanceFinish(uint32_t slot, uint32_t context) {
  core::LeastFormCallRecord("SoundInstanceFinish", Slot(slot), context);
  const uint32_t answer = TreeSounds(slot, context);
  if (Slot(slot) != 0) SoundInstanceRelease(slot);
  return answer;
}

TARN_GUEST_FUNCTION(SoundInstanceUpdate, 82383AB8);
TARN_GUEST_FUNCTION(SoundSwitchUpdate, 82383670);
TARN_GUEST_FUNCTION(SoundGroupPoll, 82382F00);
TARN_GUEST_FUNCTION(SoundLeafUpdate, 82381798);
TARN_GUEST_FUNCTION(SoundHolderUpdate, 82383888);
TARN_GUEST_FUNCTION(SoundInstanceFinish, 82384120);

}  // namespace tarn::sound
