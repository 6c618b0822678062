#include "game/sound/core/sound_events.h"

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_instances.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_config.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instance_evaluate.h"
#include "game/sound/core/sound_instance_play.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_voice_services.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kReportAction = 8;
constexpr uint32_t kReportType = 22;
// Definitions start their children through the dispatcher; data that names itself would recurse
// without end, so a start deeper than this is refused.
constexpr uint32_t kDefinitionDepthLimit = 16;
constexpr int32_t kDefaultLength = -0x10000;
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
// Types whose ready word (+72) tells whether the definition they name is loaded.
constexpr uint32_t kReadyTypes = (1u << 1) | (1u << 5) | (1u << 6) | (1u << 7) | (1u << 9) | (1u << 11) | (1u << 12);

thread_local uint32_t t_definition_depth = 0;

// One level of definition starts on this thread for as long as it lives.
class DefinitionDepth {
 public:
  DefinitionDepth() { ++t_definition_depth; }
  ~DefinitionDepth() { --t_definition_depth; }
  DefinitionDepth(const DefinitionDepth&) = delete;
  DefinitionDepth& operator=(const DefinitionDepth&) = delete;
};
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
      // A voice that has ended is given back by the query itself.
      const uint32_t answer = in.voice_kind == 0 ? uint32_t(SoundSlotSixthOp(in.word32, 0))
                                                 : SoundVoicePoolPlaying(in.word32);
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

// The owner's item set, 0 when the owner has no entry.
uint32_t OwnerItems(int32_t owner) {
  const uint32_t header = SoundHandleMapHeader();
  const uint32_t node = SoundTreeFindInt(header, owner);
  if (node == header) return 0;
  return node + uint32_t(offsetof(SoundHandleMapNode, entry) + offsetof(SoundObjectEntry, items));
}

// The owner's item changes reach the voices of one update.
void OwnerItemChangesConsume(int32_t owner) {
  const uint32_t items = OwnerItems(owner);
  if (items == 0) return;
  SoundItemSet& set = GuestRef<SoundItemSet>(items);
  set.mode = 0;
  set.parameters_changed = 0;
  set.flag_changed = 0;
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
  const auto* held = core::GuestRecordOrNull<be<uint32_t>>(action_slot);
  const uint32_t action = held == nullptr ? 0 : uint32_t(*held);
  if (core::GuestRecordOrNull<SoundDefinitionHead>(action) == nullptr) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound action {:08X}: no definition there", action);
    SoundSlotFlagSettle(kReportAction);
    return 0;
  }
  if (ActionWord(action, kActionRunnable) == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound action {:08X}: its data is not loaded", ActionWord(action, 0));
    SoundSlotFlagSettle(kReportAction);
    return 0;
  }
  const uint32_t type = ActionWord(action, kActionType);
  if (type < 1 || type > 12) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound action {:08X}: type {} does not run", ActionWord(action, 0), type);
    SoundSlotFlagSettle(kReportType);
    return 0;
  }
  if (t_definition_depth >= kDefinitionDepthLimit) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound action {:08X}: its definitions nest deeper than {}; not started",
                    ActionWord(action, 0), kDefinitionDepthLimit);
    return 0;
  }
  const DefinitionDepth depth;
  switch (type) {
    case 2: {
      const SoundStopActionWords& stop = GuestRef<SoundStopActionWords>(action);
      SoundStopKeyByDescription(key, owner, action + uint32_t(offsetof(SoundStopActionWords, description)),
                                stop.length, stop.curve);
      return 1;
    }
    case 3:
      SoundStopKeyFade(key, owner, int32_t(ActionWord(action, kActionStopLength)), ActionWord(action, kActionStopCurve));
      return 1;
    case 4:
      return SoundHolderStart(event_id, key, owner, action_slot, word, seconds, curve, word10, ready_block, out_slot);
    case 8:
      SoundMgrFacadeA(ActionWord(action, kActionWord8));
      return 1;
    case 10:
      return SoundActionLevel(key, owner, action_slot);
    case 11:
      return SoundActionSwitch(event_id, key, owner, action_slot, word, seconds, curve, word10, ready_block, out_slot);
    case 12:
      return SoundGroupStart(event_id, key, owner, action_slot, word, seconds, curve, word10, ready_block, out_slot);
    default:
      return SoundActionPlay(event_id, key, owner, action_slot, word, seconds, curve, word10, voice_kind,
                             ready_block, out_slot, flag);
  }
}

int32_t SoundEventPost(int32_t event_id, int32_t key, int32_t owner, uint32_t action_slot, uint32_t word,
                       float seconds, uint32_t curve, uint32_t word10, int32_t voice_kind, uint32_t flag) {
  // The slot comes from the caller: one outside memory or holding nothing posts nothing.
  const auto* held = core::GuestRecordOrNull<be<uint32_t>>(action_slot);
  if (*g_sound_engine_started == 0 || SoundEngineInitialisedGet() == 0 || held == nullptr || *held == 0) return -1;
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

void SoundStopActionRun(uint32_t instance, uint32_t curve, float seconds) {
  const SoundInstance& in = Instance(instance);
  int32_t length = 0;
  if (seconds > kSoundZero) {
    length = SoundFixedFromFloat(seconds);
  } else {
    // The instance's first word is its definition: the instance is a slot holding it.
    length = int32_t(SoundActionStartFadeLength(instance));
    curve = SoundActionStartFadeCurve(instance);
  }
  const uint32_t action = in.action;
  if (ActionWord(action, uint32_t(offsetof(SoundHolderDefinition, stop_all))) == 0) {
    SoundStopKeyByDescription(in.key, in.owner, action + uint32_t(offsetof(SoundHolderDefinition, reference)), length,
                              curve);
  } else {
    SoundStopKeyFade(in.key, in.owner, length, curve);
  }
}

namespace {

// Whether a stop-then-play definition starts its child in the same call as its stop.
bool HolderStartsAtOnce(const SoundHolderDefinition& def) {
  const int32_t length = def.fade_length;
  if (length == kDefaultLength) return SoundDefaultFadeOutLength() == 0;
  if (length == 0 || def.start_at_once != 0) return true;
  if (def.stop_all != 0) return false;
  const uint32_t reference = def.reference;
  const uint32_t type = ActionWord(reference, kActionType);
  const bool ready = type > 12 || (kReadyTypes & (1u << type)) == 0 || ActionWord(reference, kActionRunnable) != 0;
  return !ready;
}

// Starts the holder's child definition into its child word; 0 when it did not start.
uint32_t HolderChildStart(uint32_t holder, uint32_t word, uint32_t word10, uint32_t ready_block) {
  SoundInstance& in = Instance(holder);
  bridge::GuestStackFrame frame;
  const auto child = frame.Local<be<uint32_t>>();
  *child = ActionWord(in.action, uint32_t(offsetof(SoundHolderDefinition, child)));
  return SoundActionDispatch(in.event_id, in.key, in.owner, child.address(), word, kSoundZero, 0, word10, 0,
                             ready_block, ChildSlot(holder, offsetof(SoundInstance, word40)), 0);
}

// Moves a started instance out of whatever list holds it to the end of the group's children.
void GroupChildAppend(uint32_t group, uint32_t child) {
  SoundInstance& c = Instance(child);
  SoundInstanceUnlink(child);
  const uint32_t list = ChildSlot(group, offsetof(SoundInstance, word28));
  SoundInstanceList& children = GuestRef<SoundInstanceList>(list);
  c.list = list;
  c.next = 0;
  c.previous = children.last;
  if (children.last != 0) {
    Instance(children.last).next = child;
  } else {
    children.first = child;
  }
  children.last = child;
  children.count = children.count + 1;
}

}  // namespace

uint32_t SoundHolderStart(int32_t event_id, int32_t key, int32_t owner, uint32_t action_slot, uint32_t word,
                          float seconds, uint32_t curve, uint32_t word10, uint32_t ready_block, uint32_t out_slot) {
  GuestRef<be<uint32_t>>(out_slot) = 0;
  const auto* def = core::GuestRecordOrNull<SoundHolderDefinition>(Slot(action_slot));
  if (def == nullptr) return 0;
  const bool at_once = HolderStartsAtOnce(*def);
  const uint32_t holder = SoundInstanceCreate(event_id, key, owner, action_slot);
  if (holder == 0) return 0;
  bridge::GuestStackFrame frame;
  const auto held = frame.Local<be<uint32_t>>();
  *held = holder;
  if (!at_once && SoundHolderCollect(holder) != 0) {
    Instance(holder).word40 = 0;
    SoundStopActionRun(holder, curve, seconds);
    GuestRef<be<uint32_t>>(out_slot) = holder;
    return 1;
  }
  SoundStopActionRun(holder, curve, seconds);
  if (HolderChildStart(holder, word, word10, ready_block) == 0) {
    SoundInstanceRelease(held.address());
    return 0;
  }
  GuestRef<be<uint32_t>>(out_slot) = holder;
  return 1;
}

uint32_t SoundGroupStart(int32_t event_id, int32_t key, int32_t owner, uint32_t action_slot, uint32_t word,
                         float seconds, uint32_t curve, uint32_t word10, uint32_t ready_block, uint32_t out_slot) {
  GuestRef<be<uint32_t>>(out_slot) = 0;
  const uint32_t action = Slot(action_slot);
  if (core::GuestRecordOrNull<SoundGroupDefinition>(action) == nullptr) return 0;
  const uint32_t group = SoundInstanceCreate(event_id, key, owner, action_slot);
  if (group == 0) return 0;
  bridge::GuestStackFrame frame;
  const auto held = frame.Local<be<uint32_t>>();
  const auto child = frame.Local<be<uint32_t>>();
  const auto started = frame.Local<be<uint32_t>>();
  *held = group;
  // The count is read again before each start: a child's start may run guest callbacks.
  for (uint32_t i = 0; i < GuestRef<SoundGroupDefinition>(action).count; ++i) {
    const uint32_t children = GuestRef<SoundGroupDefinition>(action).children;
    const auto* entry = children == 0 || i > (UINT32_MAX - children) / 4
                            ? nullptr
                            : core::GuestRecordOrNull<be<uint32_t>>(children + i * 4);
    if (entry == nullptr) {
      ORVIX_LOG_WARN(orvix::log::core(), "sound group {:08X}: child {} lies outside memory", ActionWord(action, 0), i);
      SoundInstanceRelease(held.address());
      return 0;
    }
    *child = uint32_t(*entry);
    if (SoundActionDispatch(event_id, key, owner, child.address(), word, seconds, curve, word10, 0, ready_block,
                            started.address(), 0) == 0) {
      SoundInstanceRelease(held.address());
      return 0;
    }
    if (*started != 0) GroupChildAppend(group, *started);
  }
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
  // The pass hands one block to every instance: this leaf's fades change its own copy only.
  bridge::GuestStackFrame frame;
  const auto block = frame.Local<SoundPlayParams>();
  SoundMemCopy(block.address(), accumulator, sizeof(SoundPlayParams));
  // The block is prepared for the leaf as its play prepared it: its action's pitch, the owner's
  // level and link value, the owner's records.
  SoundInstanceEvaluate(leaf, block.address());
  SoundInstanceStartFadeStep(leaf, block.address());
  SoundInstancePauseFadeStep(leaf, block.address());
  SoundInstanceResumeFadeStep(leaf, block.address());
  if (SoundInstanceFadeStep(slot, block.address()) == 0) return 0;
  SoundInstance& in = Instance(leaf);
  // Paused with no fade under way: its voice keeps what it has, and the changes wait.
  if (in.pause_count > 0 && in.pause_fade_timer == kSoundNoTimer) return 1;
  // The voice plays at the level the fades have left in this update's block: a direct voice
  // through its slot's level operation, which answers 0 once the voice has gone with its sound.
  uint32_t alive = 1;
  if (in.voice_kind == 0) {
    alive = uint32_t(SoundSlotSetLevel(in.word32, block.address(), g_sound_owner_flags.address(),
                                       OwnerItems(in.owner)));
  } else {
    SoundVoiceParamsApply(in.word32, block.address());
  }
  OwnerItemChangesConsume(in.owner);
  if (alive == 0) {
    Instance(leaf).word32 = kSoundNoVoice;
    SoundInstanceRelease(slot);
    return 0;
  }
  ResumePending(leaf, leaf);
  return 1;
}

uint32_t SoundHolderUpdate(uint32_t slot, uint32_t accumulator) {
  const uint32_t holder = Slot(slot);
  if (Instance(holder).word40 == 0) {
    // Waiting for what it stopped to end, or held: it starts its child later.
    if (SoundHolderWaiting(holder) != 0 || Instance(holder).pause_count > 0) return 1;
    SoundHolderWaitRelease(holder);
    ContainerFadeSteps(holder, accumulator);
    if (HolderChildStart(holder, 0, 0, accumulator) == 0) {
      SoundInstanceRelease(slot);
      return 0;
    }
    return 1;
  }
  ContainerFadeSteps(holder, accumulator);
  const uint32_t child_slot = ChildSlot(holder, offsetof(SoundInstance, word40));
  if (SoundInstanceUpdate(child_slot, accumulator) == 0) {
    // A child that ended without releasing itself (a group) goes with the holder.
    SoundInstanceRelease(child_slot);
    SoundInstanceRelease(slot);
    return 0;
  }
  ResumePending(holder, holder);
  return 1;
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
// Their guest callers pass the start-fade time in f1 with its position's r8 left over, the rest on the stack.
TARN_GUEST_FUNCTION_POSITIONAL(SoundEventPost, 82383BC8);
TARN_GUEST_FUNCTION_POSITIONAL(SoundActionSwitch, 82381380);

}  // namespace tarn::sound
