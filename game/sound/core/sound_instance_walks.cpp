/*
 * Answers questions about an instance tree and applies steps to its leaves: whether it is alive or
 * may fade, what its voice's value is, and pausing or resuming its voices. Switches and holders
 * lead to a single child, groups to a list of children, and leaves carry the voice and the action;
 * the walks loop down single children and recurse only into groups, under a step budget that cuts
 * loops. The start-fade step works on one leaf and adds to an accumulator. The holder functions
 * record the ids of matching instances in a list inside the holder, check whether one of them is
 * still listed, and free the records with or without releasing those instances.
 */
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_instances.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_timer.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// No tree holds more instances than the limit: a walk that takes more steps goes round a loop
// (a switch or holder led back to itself, a group among its own children).
constexpr uint32_t kTreeStepLimit = kSoundInstanceLimit;
// Word of a leaf's action that, when not 0, lets the leaf search end at that leaf and take over
// its sequence.
constexpr uint32_t kActionSharedSequence = 64;
// Word returned as a leaf's answer to whether it may fade; 0 means it may not.
constexpr uint32_t kActionFadeAllowed = 52;
constexpr uint32_t kActionAlive = 56;
// Action that a holder's members must have, unless the word at kActionAllMembers is nonzero and
// admits each instance of the key and owner.
constexpr uint32_t kActionTarget = 8;
constexpr uint32_t kActionAllMembers = 28;
constexpr uint32_t kReportHolderCollect = 10;
// Lower bound of the accumulator after a start-fade step.
constexpr int32_t kAttenuationFloor = -0x600000;
// Marks a stored fade length that stands for the default length and curve.
constexpr int32_t kDefaultLength = -0x10000;

SoundInstance& Instance(uint32_t instance) { return GuestRef<SoundInstance>(instance); }

void ReportLoop(uint32_t instance) {
  ORVIX_LOG_ERROR(orvix::log::core(), "sound instances: the tree under {:08X} loops; its walk is cut", instance);
}

// The null check on action is needed besides the lookup, since 0 plus an offset is an address of
// its own.
uint32_t ActionWord(uint32_t action, uint32_t offset) {
  const auto* word = core::GuestRecordOrNull<be<uint32_t>>(action + offset);
  return word == nullptr || action == 0 ? 0 : uint32_t(*word);
}

// Calls leaf on every leaf of the tree: switches and holders lead to their child, groups to
// each child in turn.
template <typename Leaf>
void ForEachLeaf(uint32_t instance, Leaf& leaf, uint32_t& steps) {
  // An instance of 0 ends the walk quietly, so an empty switch or holder just yields no leaf. The
  // step count is shared with the recursion, which lets the group loops above a detected loop end
  // as well.
  while (instance != 0) {
    if (++steps > kTreeStepLimit) return ReportLoop(instance);
    SoundInstance& in = GuestRef<SoundInstance>(instance);
    switch (int32_t(in.type)) {
      case kSoundInstanceSwitch:
        instance = in.word32;
        continue;
      case kSoundInstanceHolder:
        instance = in.word40;
        continue;
      case kSoundInstanceGroup:
        for (uint32_t child = in.word28; child != 0 && steps <= kTreeStepLimit;
             child = GuestRef<SoundInstance>(child).next) {
          // The next sibling is read from the child after this call, so the leaf operation must
          // not release instances.
          ForEachLeaf(child, leaf, steps);
        }
        return;
      case kSoundInstanceLeaf:
        leaf(in);
        return;
      default:
        return;
    }
  }
}

// The value of a leaf's own voice; a leaf without a voice has none to give.
float LeafVoiceValue(uint32_t leaf) {
  const SoundInstance& in = GuestRef<SoundInstance>(leaf);
  if (in.word32 == kSoundNoVoice) return kSoundUnsetMarker;
  // Kind 0 voices are asked by their slot handle; for the other kinds the question goes through
  // the leaf itself.
  if (in.voice_kind == 0) return SoundSlotQueryFloat(in.word32);
  return SoundInstanceVoiceValue(leaf);
}

// The start-fade words {length, curve} of an action type, as offsets; {0, 0} for none.
struct FadeWords {
  uint32_t length, curve;
};
// Offset 0 can stand for none because no listed type keeps its length there. An action of type 6,
// for example, has its length at +40 and its curve at +44.
FadeWords StartFadeWords(uint32_t type) {
  if (type == 1) return {20, 24};
  if (type == 4) return {16, 20};
  if ((type >= 5 && type <= 7) || type == 9) return {40, 44};
  return {0, 0};
}


// Unlinks a member node from the list its +12 names, clears its links and frees it.
void MemberNodeFree(uint32_t node) {
  SoundCoreListNode& n = GuestRef<SoundCoreListNode>(node);
  // The neighbours and the list's ends are rewired from the node's own links, so those links may
  // be cleared only afterwards.
  if (n.next != 0) GuestRef<SoundCoreListNode>(n.next).previous = n.previous;
  if (n.previous != 0) GuestRef<SoundCoreListNode>(n.previous).next = n.next;
  if (n.list != 0) {
    SoundCoreList& l = GuestRef<SoundCoreList>(n.list);
    l.count = l.count - 1;
    if (l.first == node) l.first = n.next;
    if (l.last == node) l.last = n.previous;
  }
  n.next = 0;
  n.previous = 0;
  n.list = 0;
  SoundHeapFree(node);
}

// Frees every member node of the holder, calling member with each node's id first.
template <typename Member>
void HolderMembersFree(uint32_t holder, Member member) {
  uint32_t walked = 0;
  for (uint32_t node = Instance(holder).word28; node != 0; ++walked) {
    if (walked >= kTreeStepLimit) return ReportLoop(holder);
    // Read first, because the node is freed below. The id also goes to member before that, while
    // the node still holds it.
    const uint32_t next = GuestRef<SoundCoreListNode>(node).next;
    member(uint32_t(GuestRef<SoundCoreListNode>(node).payload));
    MemberNodeFree(node);
    node = next;
  }
}

// Returns 1 at the first leaf of the key and owner whose action shares its sequence and which is
// not fading out, with that leaf's word28 in the counter. Without such a leaf it returns 0 and the
// counter has been raised to the highest word28 met: starting at 3, leaves with 5 and -1 leave 5.
uint32_t LeafSearch(int32_t key, int32_t owner, uint32_t instance, be<int32_t>& counter, uint32_t& steps) {
  while (instance != 0) {
    if (++steps > kTreeStepLimit) {
      ReportLoop(instance);
      return 0;
    }
    SoundInstance& in = Instance(instance);
    switch (int32_t(in.type)) {
      case kSoundInstanceSwitch:
        instance = in.word32;
        continue;
      case kSoundInstanceHolder:
        instance = in.word40;
        continue;
      case kSoundInstanceGroup:
        for (uint32_t child = in.word28; child != 0; child = Instance(child).next) {
          // A hit ends the search at once, so later children no longer change the counter.
          if (LeafSearch(key, owner, child, counter, steps) == 1) return 1;
          if (steps > kTreeStepLimit) return 0;
        }
        return 0;
      case kSoundInstanceLeaf: {
        const auto* shared = core::GuestRecordOrNull<be<uint32_t>>(in.action + kActionSharedSequence);
        // The action is tested for 0 here although the lookup came first: with no action the
        // lookup was made at a bare offset, and its result means nothing.
        if (in.key == key && in.owner == owner && in.action != 0 && shared != nullptr && *shared != 0 &&
            in.fade_out_timer == kSoundNoTimer) {
          counter = int32_t(uint32_t(in.word28));
          return 1;
        }
        const int32_t sequence = int32_t(uint32_t(in.word28));
        // Signed comparison, with -1 meaning that the leaf has no sequence. A leaf that is fading
        // out cannot be shared but still counts here.
        if (sequence != -1 && counter < sequence) counter = sequence;
        return 0;
      }
      default:
        return 0;
    }
  }
  return 0;
}

// A leaf is alive when both its continue_word and its action's word at +56 are nonzero; a group is
// alive as soon as one child is.
uint32_t Alive(uint32_t instance, uint32_t& steps) {
  while (instance != 0) {
    if (++steps > kTreeStepLimit) {
      ReportLoop(instance);
      return 0;
    }
    const SoundInstance& in = Instance(instance);
    switch (int32_t(in.type)) {
      case kSoundInstanceLeaf:
        return in.continue_word != 0 && ActionWord(in.action, kActionAlive) != 0 ? 1 : 0;
      case kSoundInstanceSwitch:
      case kSoundInstanceHolder: {
        const uint32_t child = in.type == kSoundInstanceSwitch ? uint32_t(in.word32) : uint32_t(in.word40);
        // The continue_word of a switch or holder counts only while it has no child; otherwise the
        // child's answer decides alone.
        if (child == 0) return in.continue_word != 0 ? 1 : 0;
        instance = child;
        continue;
      }
      case kSoundInstanceGroup:
        for (uint32_t child = in.word28; child != 0 && steps <= kTreeStepLimit; child = Instance(child).next) {
          if (Alive(child, steps) == 1) return 1;
        }
        return 0;
      default:
        return 0;
    }
  }
  return 0;
}

}  // namespace

uint32_t SoundInstanceAlive(uint32_t instance) {
  uint32_t steps = 0;
  return Alive(instance, steps);
}

// The counter is the address of a guest word that is both read and written, so the caller must set
// its starting value.
uint32_t SoundInstanceLeafSearch(int32_t key, int32_t owner, uint32_t instance, uint32_t counter) {
  uint32_t steps = 0;
  return LeafSearch(key, owner, instance, GuestRef<be<int32_t>>(counter), steps);
}

}  // namespace tarn::sound

namespace tarn::sound {

namespace {

// Runs the voice routine of each leaf's kind on the leaves below the instance that have a voice.
void ForEachLeafVoice(uint32_t instance, void (*node_op)(uint32_t), void (*output_op)(uint32_t, uint32_t)) {
  // Kind 0 voices go to the slot routine by handle, kinds 1 to 3 to the output routine with the
  // voice block. Leaves without a voice, or of another kind, are passed over.
  uint32_t steps = 0;
  auto apply = [&](SoundInstance& leaf) {
    if (leaf.word32 == kSoundNoVoice) return;
    if (leaf.voice_kind == 0) {
      node_op(leaf.word32);
    } else if (leaf.voice_kind >= 1 && leaf.voice_kind <= 3) {
      output_op(SoundVoiceBlockGet(), leaf.word32);
    }
  };
  ForEachLeaf(instance, apply, steps);
}

}  // namespace

void SoundInstancePauseLeaves(uint32_t instance) {
  ForEachLeafVoice(instance, SoundSlotPause, SoundVoiceOutputPause);
}

void SoundInstanceResumeLeaves(uint32_t instance) {
  ForEachLeafVoice(instance, SoundSlotResume, SoundVoiceOutputResume);
}

// Follows single children down to one leaf. An empty holder gives zero, whereas an empty switch, a
// group and a leaf without a voice give the unset marker, so a caller that tests for zero treats
// them differently. The instance must not be 0, as it is read before any test.
float SoundInstanceLeafValue(uint32_t instance) {
  for (uint32_t steps = 0; steps <= kTreeStepLimit; ++steps) {
    const SoundInstance& in = GuestRef<SoundInstance>(instance);
    switch (int32_t(in.type)) {
      case kSoundInstanceLeaf:
        return LeafVoiceValue(instance);
      case kSoundInstanceSwitch:
        if (in.word32 == 0) return kSoundUnsetMarker;
        instance = in.word32;
        continue;
      case kSoundInstanceHolder:
        if (in.word40 == 0) return kSoundZero;
        instance = in.word40;
        continue;
      default:
        return kSoundUnsetMarker;
    }
  }
  ReportLoop(instance);
  return kSoundUnsetMarker;
}

// For a leaf the answer is the action's word itself, so test it against 0 and not against 1.
// Groups and empty switches or holders may fade, while an unknown type or a looping tree may not.
uint32_t SoundInstanceIsFadeable(uint32_t instance) {
  for (uint32_t steps = 0; steps <= kTreeStepLimit; ++steps) {
    const SoundInstance& in = GuestRef<SoundInstance>(instance);
    switch (int32_t(in.type)) {
      case kSoundInstanceLeaf:
        return ActionWord(in.action, kActionFadeAllowed);
      case kSoundInstanceSwitch:
        if (in.word32 == 0) return 1;
        instance = in.word32;
        continue;
      case kSoundInstanceHolder:
        if (in.word40 == 0) return 1;
        instance = in.word40;
        continue;
      case kSoundInstanceGroup:
        return 1;
      default:
        return 0;
    }
  }
  ReportLoop(instance);
  return 0;
}

// Adds the start fade's gain to the word at accumulator + 4 until the fade is over, then frees the
// timer, so that later calls return at once and add nothing.
void SoundInstanceStartFadeStep(uint32_t leaf, uint32_t accumulator) {
  SoundInstance& in = GuestRef<SoundInstance>(leaf);
  if (in.start_fade_timer == kSoundNoTimer) return;
  if (in.start_fade_waiting != 0) {
    const int32_t value = SoundTimeToInt(LeafVoiceValue(leaf));
    // SoundActionPlay held the timer because the voice's value was zero. It runs on once the value
    // is above zero or reads as -0x10000; until then the step still adds the gain for the held
    // position.
    if (value == -0x10000 || value > 0) {
      SoundTimerResume(in.start_fade_timer);
      in.start_fade_waiting = 0;
    }
  }
  // The offset is added here, whereas the fade-out step subtracts its own.
  const int32_t progress =
      int32_t(uint32_t(SoundTimerElapsedInt(in.start_fade_timer)) + uint32_t(int32_t(in.start_fade_offset)));
  int32_t length = in.start_fade_length;
  int32_t curve = in.start_fade_curve;
  if (length == kDefaultLength) {
    length = SoundDefaultStartFadeLength();
    curve = SoundDefaultStartFadeCurve();
  }
  if (progress < length) {
    // The curve is looked up by the share already run: progress 0x8000 of length 0x20000 is one
    // quarter.
    const int32_t gain = SoundCurveLookup(SoundScaledRatioToInt(progress, length), uint32_t(curve));
    be<int32_t>& sum = GuestRef<be<int32_t>>(accumulator + 4);
    const int32_t total = int32_t(uint32_t(int32_t(sum)) + uint32_t(gain));
    sum = total < kAttenuationFloor ? kAttenuationFloor : total;
    return;
  }
  SoundHandleFree(in.start_fade_timer);
  in.start_fade_offset = 0;
  in.start_fade_timer = kSoundNoTimer;
}

// Records the listed instances of the holder's key and owner and returns 1 if there was at least
// one. New nodes are appended to those the holder already has.
uint32_t SoundHolderCollect(uint32_t holder) {
  SoundInstance& g = GuestRef<SoundInstance>(holder);
  const uint32_t action = g.action;
  const uint32_t members = holder + uint32_t(offsetof(SoundInstance, word28));
  uint32_t added = 0;
  uint32_t walked = 0;
  for (uint32_t i = g_sound_instance_list->first; i != 0; i = GuestRef<SoundInstance>(i).next) {
    if (++walked > kTreeStepLimit) {
      ReportLoop(g_sound_instance_list.address());
      break;
    }
    const SoundInstance& x = GuestRef<SoundInstance>(i);
    if (x.key != g.key || x.owner != g.owner) continue;
    if (ActionWord(action, kActionAllMembers) == 0 && x.action != ActionWord(action, kActionTarget)) continue;
    const uint32_t node = SoundHeapAlloc(sizeof(SoundCoreListNode));
    if (node == 0) {
      // The list is all or nothing: on a failed allocation the nodes made so far are freed as
      // well, so the holder does not wait on part of its members.
      HolderMembersFree(holder, [](uint32_t) {});
      ORVIX_LOG_WARN(orvix::log::core(), "sound holder {:08X}: no room for its members", holder);
      SoundSlotFlagSettle(kReportHolderCollect);
      return 0;
    }
    SoundCoreListNode& n = GuestRef<SoundCoreListNode>(node);
    // The id is kept and not the address, because the instance may be released while the holder
    // still has the record; readers look the id up in the list again.
    n.payload = uint32_t(int32_t(x.id));
    // The holder's words from word28 on serve as the list record: first node, last node and count.
    // Naming it in the node lets MemberNodeFree keep all three right.
    n.list = members;
    n.previous = g.word32;
    n.next = 0;
    if (g.word32 != 0) {
      GuestRef<SoundCoreListNode>(g.word32).next = node;
    } else {
      g.word28 = node;
    }
    g.word32 = node;
    g.word36 = g.word36 + 1;
    added = 1;
  }
  return added;
}

// Returns 1 as soon as one recorded id is still in the instance list. Ids that have gone are
// passed over but not removed, so each call checks them again.
uint32_t SoundHolderWaiting(uint32_t holder) {
  uint32_t walked = 0;
  for (uint32_t node = Instance(holder).word28; node != 0; node = GuestRef<SoundCoreListNode>(node).next) {
    if (++walked > kTreeStepLimit) {
      ReportLoop(holder);
      return 0;
    }
    const int32_t id = int32_t(uint32_t(GuestRef<SoundCoreListNode>(node).payload));
    uint32_t steps = 0;
    for (uint32_t i = g_sound_instance_list->first; i != 0 && steps++ < kTreeStepLimit; i = Instance(i).next) {
      if (Instance(i).id == id) return 1;
    }
  }
  return 0;
}

// Drops the records without touching the instances they name, in contrast to SoundHolderRelease.
void SoundHolderWaitRelease(uint32_t holder) { HolderMembersFree(holder, [](uint32_t) {}); }

uint32_t SoundActionStartFadeCurve(uint32_t action_slot) {
  const uint32_t action = GuestRef<be<uint32_t>>(action_slot);
  const FadeWords words = StartFadeWords(ActionWord(action, 4));
  // A curve counts only together with a length: if the length word is 0 the result is 0, even when
  // the action stores a curve.
  if (words.length == 0 || ActionWord(action, words.length) == 0) return 0;
  return ActionWord(action, words.curve);
}

// The word is returned as stored, so the default marker comes through unchanged; SoundActionPlay
// reads it as signed.
uint32_t SoundActionStartFadeLength(uint32_t action_slot) {
  const uint32_t action = GuestRef<be<uint32_t>>(action_slot);
  const FadeWords words = StartFadeWords(ActionWord(action, 4));
  return words.length == 0 ? 0 : ActionWord(action, words.length);
}

}  // namespace tarn::sound

namespace tarn::sound {

void SoundHolderRelease(uint32_t slot) {
  const uint32_t holder = GuestRef<be<uint32_t>>(slot);
  HolderMembersFree(holder, [](uint32_t id) {
    // Each member's search begins at the head of the list again, because the release of the
    // previous member may have changed the list.
    uint32_t listed = g_sound_instance_list->first;
    for (uint32_t steps = 0; listed != 0 && steps < kTreeStepLimit; ++steps) {
      if (uint32_t(Instance(listed).id) == id) break;
      listed = Instance(listed).next;
    }
    // The id is compared again because the loop can also end at its step limit, with an instance
    // in hand that is not the member.
    if (listed != 0 && uint32_t(Instance(listed).id) == id) SoundInstanceReleaseHeld(listed);
  });
  // The holder's child is released through the holder's own word, after the members. The holder
  // itself is not released here.
  if (Instance(holder).word40 != 0) SoundInstanceRelease(holder + uint32_t(offsetof(SoundInstance, word40)));
}

TARN_GUEST_FUNCTION(SoundInstanceAlive, 8237BBC8);

}  // namespace tarn::sound
