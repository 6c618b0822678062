/*
 * Turns an action record into a sounding leaf: the leaf is created, a parameter block is filled on
 * the guest stack, a voice is made from that block, and the leaf's handle goes to the caller's
 * output slot. An action whose selector word is 0 gets a direct voice; otherwise the voice kind
 * decides, and for kinds 4 and 5 the new leaf is given up once an idle one has been looked for.
 * The leaf's address is kept in a guest stack slot, because a release works through that slot and
 * clears it. Later steps test the slot to learn whether the leaf still exists. The order matters:
 * the block is complete before the voice is made, and the voice is stored in the leaf before its
 * value is asked for.
 */
#include "game/sound/core/sound_instance_play.h"

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_instances.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instance_evaluate.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_voice_services.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kReportNoSound = 8;
// Level put in the block of a leaf that starts with a fade; the start-fade step clamps its sum at
// the same value.
constexpr int32_t kStartSilent = -0x600000;
// Marks a fade length that is still to be looked up: the marker itself is stored in the leaf, and
// the start-fade step replaces it with the default length and curve.
constexpr int32_t kDefaultLength = -0x10000;
// The list holds at most the instance limit; more steps than this mean it loops.
constexpr uint32_t kListWalkLimit = 4 * kSoundInstanceLimit;

// Action record words that the play action reads.
constexpr uint32_t kActionId = 0;
constexpr uint32_t kActionWord48 = 48;
constexpr uint32_t kActionSelector = 80;
constexpr uint32_t kActionWord84 = 84;

constexpr uint32_t kBlockPlayFlag = 0x8;

// Gives 0 for a missing record. The test for action 0 is separate because a null action plus an
// offset is a small nonzero address that the record lookup alone need not refuse.
uint32_t ActionWord(uint32_t action, uint32_t offset) {
  const auto* word = core::GuestRecordOrNull<be<uint32_t>>(action + offset);
  return word == nullptr || action == 0 ? 0 : uint32_t(*word);
}

SoundInstance& Instance(uint32_t instance) { return GuestRef<SoundInstance>(instance); }

// Adds the owner to the handle map when it is not there yet, so a lookup here can change the map;
// callers still check for 0.
uint32_t OwnerElement(int32_t owner) { return SoundHandleMapFindOrAddHandle(SoundHandleMapHeader(), owner); }

// Leaves of one key and owner whose actions share the voice-start selector and their sound
// share one voice group; any other leaf opens a new group.
int32_t VoiceGroup(uint32_t leaf) {
  // A selector of 0 gives -1 and leaves the counter alone. Otherwise the first listed leaf with
  // the same key, owner and word40, and a selector of its own, lends its group.
  const SoundInstance& in = Instance(leaf);
  if (ActionWord(in.action, kActionSelector) == 0) return -1;
  uint32_t walked = 0;
  for (uint32_t i = g_sound_instance_list->first; i != 0; i = Instance(i).next) {
    if (++walked > kListWalkLimit) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound instances: the instance list loops; its walk is cut");
      break;
    }
    const SoundInstance& x = Instance(i);
    if (x.type == kSoundInstanceLeaf && x.key == in.key && x.owner == in.owner &&
        ActionWord(x.action, kActionSelector) != 0 && x.word40 == in.word40) {
      return x.voice_group;
    }
  }
  // The new group is the counter's value before the step: with the counter at 7, this leaf gets 7
  // and 8 is stored. The addition is unsigned so that it wraps instead of overflowing a signed
  // value.
  be<int32_t>& counter = *g_sound_voice_group_counter;
  const int32_t group = counter;
  counter = int32_t(uint32_t(group) + 1);
  return group;
}

// Kinds 4 and 5 keep no voice of their own: an idle leaf of the key and owner gives its voice
// back, and the new leaf goes.
uint32_t VoiceReuse(uint32_t slot, int32_t idle_kind) {
  // The idle leaf is released only if the take-back returns 0, and its voice word is cleared first
  // so that the release finds no voice on it. The new leaf is released in either case, also when
  // no idle leaf was found. The result 0 is not kSoundNoVoice; the caller recognises this outcome
  // by the cleared slot.
  const SoundInstance& in = Instance(GuestRef<be<uint32_t>>(slot));
  const uint32_t idle = SoundInstanceFindIdle(in.key, in.owner, idle_kind);
  if (idle != 0 && SoundVoiceTakeBack(kSoundVoiceBlock, Instance(idle).word32) == 0) {
    Instance(idle).word32 = kSoundNoVoice;
    SoundInstanceReleaseHeld(idle);
  }
  SoundInstanceRelease(slot);
  return 0;
}

uint32_t VoiceFromRecord(uint32_t leaf, uint32_t block, int32_t group, uint32_t items) {
  const SoundInstance& in = Instance(leaf);
  const uint32_t element = OwnerElement(in.owner);
  const uint32_t callback = element == 0 ? 0 : uint32_t(GuestRef<SoundObjectEntry>(element).voice_callbacks[0]);
  if (callback == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound owner {}: no voice record callback; the leaf gets no voice",
                   int32_t(in.owner));
    return kSoundNoVoice;
  }
  // The owner's callback fills this buffer with the voice record for the key. It lives in this
  // frame, so it is valid only until this function returns.
  bridge::GuestStackFrame frame;
  const uint32_t record = frame.Allocate(kSoundVoiceDataBytes);
  bridge::GuestInvoke<uint32_t>(callback, int32_t(in.key), record);
  return SoundVoiceCreateKind0(kSoundVoiceBlock, group, leaf + uint32_t(offsetof(SoundInstance, word40)), block,
                               record, ActionWord(in.action, kActionWord48), ActionWord(in.action, kActionWord84),
                               items);
}

// The kinds here are one higher than those of the voice creators: kind 2 takes the data of
// callback +88 to SoundVoiceCreateKind1, kind 3 that of +92 to SoundVoiceCreateKind2. If the
// callback was not called the buffer holds nothing usable, so no voice is made.
uint32_t VoiceFromData(uint32_t leaf, uint32_t block, int32_t group, int32_t kind) {
  bridge::GuestStackFrame frame;
  const uint32_t data = frame.Allocate(kSoundVoiceDataBytes);
  if (kind == 2) {
    if (SoundOwnerVoiceData88(leaf, data) == 0) return kSoundNoVoice;
    return SoundVoiceCreateKind1(kSoundVoiceBlock, group, leaf, block, data);
  }
  if (SoundOwnerVoiceData92(leaf, data) == 0) return kSoundNoVoice;
  return SoundVoiceCreateKind2(kSoundVoiceBlock, group, leaf, block, data);
}

struct StartFade {
  int32_t length;
  uint32_t curve;
};

// Length and curve come from the same source: a time above zero brings the caller's curve with it,
// while zero or a negative time takes both from the action and ignores the caller's curve.
StartFade StartFadeOf(float seconds, uint32_t curve, uint32_t action_slot) {
  if (seconds > kSoundZero) return {SoundFixedFromFloat(seconds), curve};
  return {int32_t(SoundActionStartFadeLength(action_slot)), SoundActionStartFadeCurve(action_slot)};
}

}  // namespace

// The kind and group are stored in the leaf before any voice is attempted, so they stay set, and a
// new group number stays used, even when no voice results. After kinds 4 and 5 the leaf is gone
// and must not be touched.
uint32_t SoundInstanceVoiceStart(uint32_t slot, uint32_t block, int32_t kind, uint32_t items) {
  const uint32_t leaf = GuestRef<be<uint32_t>>(slot);
  Instance(leaf).voice_kind = kind;
  const int32_t group = VoiceGroup(leaf);
  Instance(leaf).voice_group = group;
  switch (kind) {
    case 1:
      return VoiceFromRecord(leaf, block, group, items);
    case 2:
    case 3:
      return VoiceFromData(leaf, block, group, kind);
    case 4:
      return VoiceReuse(slot, 2);
    case 5:
      return VoiceReuse(slot, 3);
    default:
      return kSoundNoVoice;
  }
}

uint32_t SoundActionPlay(int32_t event_id, int32_t key, int32_t owner, uint32_t action_slot, uint32_t /*unread*/,
                         float seconds, uint32_t curve, uint32_t word, int32_t voice_kind, uint32_t ready_block,
                         uint32_t out_slot, uint32_t flag) {
  bridge::GuestStackFrame frame;
  const auto block = frame.Local<SoundPlayParams>();
  const auto leaf_slot = frame.Local<be<uint32_t>>();
  GuestRef<be<uint32_t>>(out_slot) = 0;

  const uint32_t action = GuestRef<be<uint32_t>>(action_slot);
  // Checked before a leaf exists, so there is nothing to release on this path.
  if (SoundActionWord8(action_slot) == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound action {:08X}: no sound to play", ActionWord(action, kActionId));
    SoundSlotFlagSettle(kReportNoSound);
    return 0;
  }
  const uint32_t leaf = SoundInstanceCreate(event_id, key, owner, action_slot);
  if (leaf == 0) return 0;
  *leaf_slot = leaf;
  const StartFade fade = StartFadeOf(seconds, curve, action_slot);

  // A ready block replaces the spatial evaluation altogether; without one, the listener count is
  // put in before the evaluation runs.
  if (ready_block == 0) {
    block->listener_count = uint32_t(int32_t(*g_sound_core_listener_counter));
    SoundInstanceParamsEvaluate(Instance(leaf).event_id, key, owner, block.address());
  } else {
    SoundMemCopy(block.address(), ready_block, sizeof(SoundPlayParams));
  }
  // Written after either path, so that a ready block's own key, owner and ids are replaced by
  // those of this leaf.
  block->key = key;
  block->owner = owner;
  block->instance_id = Instance(leaf).id;
  block->action_id = ActionWord(action, kActionId);
  SoundInstanceEvaluate(leaf, block.address());
  if (flag != 0) block->flags = block->flags | kBlockPlayFlag;
  // A length of 0 makes no timer and the leaf starts at its evaluated level. A positive length or
  // the default marker makes one; other negative lengths count as no fade.
  if (fade.length > 0 || fade.length == kDefaultLength) {
    SoundInstance& in = Instance(leaf);
    in.start_fade_timer = SoundTimerCreate();
    in.start_fade_curve = int32_t(fade.curve);
    in.start_fade_length = fade.length;
    in.start_fade_offset = 0;
    // Set after SoundInstanceEvaluate, so that the evaluation cannot replace the silent start.
    block->level = kStartSilent;
  }
  block->play_word = word;

  const uint32_t element = OwnerElement(owner);
  const uint32_t items = element == 0 ? 0 : element + uint32_t(offsetof(SoundObjectEntry, items));
  uint32_t voice = kSoundNoVoice;
  // A direct voice bypasses SoundInstanceVoiceStart, so the leaf's voice kind and group are not
  // written on this path.
  if (ActionWord(action, kActionSelector) == 0) {
    voice = SoundVoiceCreateDirect(Instance(leaf).word40, Instance(leaf).word28, block.address(),
                                   ActionWord(action, kActionWord48), ActionWord(action, kActionWord84),
                                   g_sound_owner_flags.address(), items);
  } else {
    voice = SoundInstanceVoiceStart(leaf_slot.address(), block.address(), voice_kind, items);
    // A cleared slot means that kind 4 or 5 released the leaf. The action still counts as run, the
    // output slot stays 0, and nothing below may use the old address.
    if (*leaf_slot == 0) return 1;
  }
  Instance(leaf).word32 = voice;
  // The owner may have been added by a callback since: its element is taken again.
  if (const uint32_t e = OwnerElement(owner); e != 0) {
    // The voice creation has been handed this set, so its change marks are reset afterwards,
    // whether or not a voice was made.
    SoundItemSet& set = GuestRef<SoundObjectEntry>(e).items;
    set.mode = 0;
    set.parameters_changed = 0;
    set.flag_changed = 0;
  }
  if (voice == kSoundNoVoice) {
    SoundInstanceRelease(leaf_slot.address());
    return 0;
  }
  SoundInstance& in = Instance(leaf);
  in.start_fade_waiting = 0;
  // The value is read through the voice word stored above. While it is zero the fade's timer is
  // held, so that the fade does not run out before the voice is heard; SoundInstanceStartFadeStep
  // resumes it once the value is above zero.
  if (in.start_fade_timer != kSoundNoTimer && SoundInstanceLeafValue(leaf) == kSoundZero) {
    in.start_fade_waiting = 1;
    SoundTimerHold(in.start_fade_timer);
  }
  GuestRef<be<uint32_t>>(out_slot) = leaf;
  return 1;
}

TARN_GUEST_FUNCTION(SoundInstanceVoiceStart, 82382BE8);
// Guest callers pass the start-fade time in f1 with its position's r8 left over, the rest on the stack.
TARN_GUEST_FUNCTION_POSITIONAL(SoundActionPlay, 82383008);

}  // namespace tarn::sound
