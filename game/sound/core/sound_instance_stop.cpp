/*
 * Stops instances by key, by owner, by action or by id, and carries the resulting fade-outs
 * through to the release. The entry points take lock A, mark the matching instances as stopping
 * and then walk the shared instance list; each match is released, left with a pending stop or
 * given a fade-out timer on its leaves. SoundInstanceFadeStep later adds each fading leaf's
 * attenuation to an accumulator and releases the leaf when its time is over. Marking comes before
 * fading, because a fade of length 0 releases instances at once and a later mark would no longer
 * find them. Instances are handed on as the address of a word that holds them, so that a release
 * can clear that word.
 */
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_voice_services.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// Bounds the list and tree walks, so that a damaged link ends a stop instead of hanging it with
// the lock held.
constexpr uint32_t kWalkLimit = 4 * kSoundInstanceLimit;
// Lowest value a fade-out step leaves in the accumulator.
constexpr int32_t kAttenuationFloor = -0x600000;
// Length marker that SoundInstanceFadeStep replaces with the default length and curve each time it
// runs.
constexpr int32_t kDefaultLength = -0x10000;

SoundInstance& Instance(uint32_t instance) { return GuestRef<SoundInstance>(instance); }

void ReportLoop(const char* what) {
  ORVIX_LOG_ERROR(orvix::log::core(), "sound stops: the {} loops; its walk is cut", what);
}

// Walks the list with a stack slot holding the current instance; op may release it, and a
// cleared slot starts the walk again from the first instance.
template <typename Match, typename Op>
void StopListed(Match match, Op op) {
  bridge::GuestStackFrame frame;
  const auto slot = frame.Local<be<uint32_t>>();
  *slot = g_sound_instance_list->first;
  // The count runs on across restarts, so it bounds the whole job and not one pass over the list.
  for (uint32_t steps = 0; *slot != 0; ++steps) {
    if (steps > kWalkLimit) return ReportLoop("instance list");
    const uint32_t current = *slot;
    if (!match(Instance(current))) {
      *slot = Instance(current).next;
      continue;
    }
    // After a release the old next link cannot be trusted, which is why the walk starts over. An
    // instance that op handled but did not release is then met again, so op must bear being
    // repeated: a second fade-out of the same length only sets the curve again.
    op(slot.address());
    *slot = *slot == 0 ? uint32_t(g_sound_instance_list->first) : uint32_t(Instance(current).next);
  }
}

// The owner's element in the handle map, or 0.
uint32_t OwnerElement(int32_t owner) {
  // Only looks the owner up and never adds it. The tree gives back its header for a missing key;
  // otherwise the element lies inside the found node.
  const uint32_t header = SoundHandleMapHeader();
  const uint32_t node = SoundTreeFindInt(header, owner);
  return node == header ? 0 : node + uint32_t(offsetof(SoundHandleMapNode, entry));
}

// Releases every link record of the owner.
void ReleaseLinks(int32_t owner) {
  const uint32_t element = OwnerElement(owner);
  if (element == 0) return;
  uint32_t walked = 0;
  for (uint32_t record = GuestRef<SoundObjectEntry>(element).first_link; record != 0; ++walked) {
    if (walked > kWalkLimit) return ReportLoop("link list");
    // Read before the release, after which the record may no longer be used.
    const uint32_t next = GuestRef<SoundLinkRecord>(record).next;
    SoundLinkRecordRelease(record);
    record = next;
  }
}


// Gives a leaf that is already fading out a new length. If the time left is no longer than the new
// span, only the curve changes, so a second stop does not prolong a fade.
void Retarget(SoundInstance& leaf, int32_t length, uint32_t curve) {
  const float k = kSoundReverseFactor;
  const float e1 = SoundTimerRead(leaf.fade_out_timer);
  const float d = float(int32_t(leaf.fade_out_length));
  const float o = float(int32_t(leaf.fade_out_offset));
  const float n = float(length);
  const float new_span = n * k;
  const float remaining = d * k - (e1 - o * k);
  if (!(remaining > new_span)) {
    leaf.fade_out_curve = int32_t(curve);
    return;
  }
  // In timer units, a fade of 4 that is 1 in with offset 0 has 3 left. With a new span of 2 the
  // fraction is 0.75 and 1.5 is kept as the length; the offset becomes 1 - (2 - 1.5) = 0.5, so the
  // next step finds the leaf at position 0.5 of 1.5.
  const float fraction = remaining / (d * k);
  const float kept = fraction * new_span;
  const float e2 = SoundTimerRead(leaf.fade_out_timer);
  leaf.fade_out_length = SoundFixedFromFloat(kept);
  leaf.fade_out_offset = SoundFixedFromFloat(e2 - (new_span - kept));
  leaf.fade_out_curve = int32_t(curve);
}

void FadeOut(uint32_t slot, int32_t length, uint32_t curve, uint32_t& steps) {
  // Length 0 releases whatever the slot holds, of any type, without going down to its leaves.
  if (length == 0) return SoundInstanceRelease(slot);
  while (true) {
    // The count is shared by reference with the recursive calls, so it covers the whole tree and
    // not one branch.
    if (++steps > kWalkLimit) return ReportLoop("instance tree");
    const uint32_t instance = GuestRef<be<uint32_t>>(slot);
    if (instance == 0) return;
    SoundInstance& in = Instance(instance);
    switch (int32_t(in.type)) {
      case kSoundInstanceSwitch:
        if (in.word32 == 0) return;
        // The slot moves to the parent's own child word, so a release further down clears that
        // word and the parent keeps no dead child.
        slot = instance + uint32_t(offsetof(SoundInstance, word32));
        continue;
      case kSoundInstanceHolder:
        // A holder without a child has nothing to fade, so it is released at once; an empty switch
        // is left as it is.
        if (in.word40 == 0) return SoundInstanceRelease(slot);
        slot = instance + uint32_t(offsetof(SoundInstance, word40));
        continue;
      case kSoundInstanceGroup: {
        bridge::GuestStackFrame frame;
        const auto child = frame.Local<be<uint32_t>>();
        for (uint32_t c = in.word28; c != 0 && steps <= kWalkLimit;) {
          // Taken before the child is handled, because an empty holder among the children is
          // released during the call.
          const uint32_t next = Instance(c).next;
          *child = c;
          FadeOut(child.address(), length, curve, steps);
          c = next;
        }
        return;
      }
      case kSoundInstanceLeaf:
        if (in.fade_out_timer == kSoundNoTimer) {
          const uint32_t timer = SoundTimerCreate();
          // A timer of 0 means none was made; it is stored as kSoundNoTimer so that the leaf does
          // not pass for a fading one.
          in.fade_out_timer = timer == 0 ? kSoundNoTimer : timer;
          in.fade_out_length = length;
          in.fade_out_offset = 0;
          in.fade_out_curve = int32_t(curve);
        } else {
          Retarget(in, length, curve);
        }
        return;
      default:
        return;
    }
  }
}

// Looks for instances whose action equals the word stored at action_word. A match is stopped as a
// whole and not searched further; otherwise the search goes on into its child or children, and a
// leaf that does not match is left playing.
void StopByDescription(uint32_t action_word, int32_t length, uint32_t curve, uint32_t slot, uint32_t& steps) {
  if (++steps > kWalkLimit) return ReportLoop("instance tree");
  const uint32_t instance = GuestRef<be<uint32_t>>(slot);
  if (instance == 0) return;
  SoundInstance& in = Instance(instance);
  if (in.action == GuestRef<be<uint32_t>>(action_word)) return SoundInstanceStopOne(slot, length, curve);
  switch (int32_t(in.type)) {
    case kSoundInstanceSwitch:
      if (in.word32 != 0)
        StopByDescription(action_word, length, curve, instance + uint32_t(offsetof(SoundInstance, word32)), steps);
      return;
    case kSoundInstanceHolder:
      if (in.word40 != 0)
        StopByDescription(action_word, length, curve, instance + uint32_t(offsetof(SoundInstance, word40)), steps);
      return;
    case kSoundInstanceGroup: {
      bridge::GuestStackFrame frame;
      const auto child = frame.Local<be<uint32_t>>();
      for (uint32_t c = in.word28; c != 0 && steps <= kWalkLimit;) {
        // Saved first, since stopping the child may release it.
        const uint32_t next = Instance(c).next;
        *child = c;
        StopByDescription(action_word, length, curve, child.address(), steps);
        c = next;
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace

// Marking must come first: once the fade has released the key's instances, the marking walk would
// find none and take the branch that cancels the key's link.
void SoundStopKey(int32_t key, int32_t owner, float seconds, uint32_t curve) {
  SoundLockAScope lock;
  if (!lock) return;
  SoundMarkKeyStopping(key, owner);
  SoundStopKeyFade(key, owner, SoundFixedFromFloat(seconds), curve);
}

// Length 0 releases fadeable and paused instances during the call, but one that may not fade still
// gets just the pending stop.
void SoundStopKeyNow(int32_t key, int32_t owner) {
  SoundLockAScope lock;
  if (!lock) return;
  SoundMarkKeyStopping(key, owner);
  SoundStopKeyFade(key, owner, 0, 0);
}

void SoundMarkKeyStopping(int32_t key, int32_t owner) {
  bool any = false;
  uint32_t walked = 0;
  for (uint32_t i = g_sound_instance_list->first; i != 0 && walked <= kWalkLimit; i = Instance(i).next, ++walked) {
    if (Instance(i).key == key && Instance(i).owner == owner) {
      Instance(i).stopping = 1;
      any = true;
    }
  }
  // Nothing will finish to release the key's pending change: it goes now.
  if (!any) SoundLinkCancel(key, owner);
}

// Takes no lock and marks nothing; both are left to the caller.
void SoundStopKeyFade(int32_t key, int32_t owner, int32_t length, uint32_t curve) {
  StopListed([&](const SoundInstance& in) { return in.key == key && in.owner == owner; },
             [&](uint32_t slot) { SoundInstanceStopOne(slot, length, curve); });
}

// The slot must hold an instance, as it is used without a test. A paused instance is released
// without a fade, whatever the length. One that may not fade keeps playing for now: its stop is
// pending, and the cleared continue_word makes SoundInstanceAlive answer 0 for a leaf.
void SoundInstanceStopOne(uint32_t slot, int32_t length, uint32_t curve) {
  const uint32_t instance = GuestRef<be<uint32_t>>(slot);
  SoundInstance& in = Instance(instance);
  if (in.pause_count > 0) return SoundInstanceRelease(slot);
  if (SoundInstanceIsFadeable(instance) == 0) {
    in.stop_pending = 1;
    in.continue_word = 0;
    return;
  }
  SoundInstanceFadeOut(slot, length, curve);
}

// The reference is kept as an address and read again at each comparison, so it must stay readable
// for the whole walk; that is tested once, up front.
void SoundStopKeyByDescription(int32_t key, int32_t owner, uint32_t reference_word, int32_t length,
                               uint32_t curve) {
  if (core::GuestRecordOrNull<be<uint32_t>>(reference_word) == nullptr) return;
  StopListed([&](const SoundInstance& in) { return in.key == key && in.owner == owner; },
             [&](uint32_t slot) { SoundStopByDescription(reference_word, length, curve, slot); });
}

void SoundStopByDescription(uint32_t action_word, int32_t length, uint32_t curve, uint32_t slot) {
  uint32_t steps = 0;
  StopByDescription(action_word, length, curve, slot, steps);
}

void SoundInstanceFadeOut(uint32_t slot, int32_t length, uint32_t curve) {
  uint32_t steps = 0;
  FadeOut(slot, length, curve, steps);
}

// Gives 1 while the leaf lives on, also when it is not fading, and 0 when it was released or the
// instance is no leaf. After a release the slot must not be used as an instance.
uint32_t SoundInstanceFadeStep(uint32_t slot, uint32_t accumulator) {
  SoundInstance& in = Instance(GuestRef<be<uint32_t>>(slot));
  if (in.type != kSoundInstanceLeaf) return 0;
  int32_t length = in.fade_out_length;
  int32_t curve = in.fade_out_curve;
  if (length == kDefaultLength) {
    length = SoundDefaultFadeOutLength();
    curve = SoundDefaultFadeOutCurve();
  }
  if (in.fade_out_timer == kSoundNoTimer) return 1;
  const int32_t t = SoundTimerElapsedInt(in.fade_out_timer);
  // Unsigned arithmetic lets the difference wrap without signed overflow.
  const int32_t pos = int32_t(uint32_t(t) - uint32_t(int32_t(in.fade_out_offset)));
  if (pos < length) {
    // The curve is looked up by the share still to run: with length 0x20000 and position 0x8000,
    // that is 0x18000 of 0x20000, or three quarters.
    const int32_t ratio = SoundScaledRatioToInt(int32_t(uint32_t(length) - uint32_t(pos)), length);
    const int32_t gain = SoundCurveLookup(ratio, uint32_t(curve));
    be<int32_t>& sum = GuestRef<be<int32_t>>(accumulator + 4);
    const int32_t total = int32_t(uint32_t(int32_t(sum)) + uint32_t(gain));
    // With -0x500000 in the sum and a gain of -0x200000 the total is -0x700000, which is stored as
    // -0x600000.
    sum = total < kAttenuationFloor ? kAttenuationFloor : total;
    return 1;
  }
  // The timer is freed and its word cleared before the release, so that the release does not find
  // a timer that is already gone.
  SoundHandleFree(in.fade_out_timer);
  in.fade_out_timer = kSoundNoTimer;
  in.fade_out_offset = 0;
  SoundInstanceRelease(slot);
  return 0;
}

void SoundStopInstance(int32_t id, float seconds, uint32_t curve) {
  SoundLockAScope lock;
  if (!lock) return;
  uint32_t found = 0;
  uint32_t walked = 0;
  for (uint32_t i = g_sound_instance_list->first; i != 0 && walked <= kWalkLimit; i = Instance(i).next, ++walked) {
    if (Instance(i).id == id) {
      found = i;
      break;
    }
  }
  // An id that is no longer listed is ignored, so stopping an instance that has already ended does
  // nothing.
  if (found == 0) return;
  // Decided as the stops by key decide: an instance that may not fade ends at its next processing
  // rather than playing on after its stop.
  bridge::GuestStackFrame frame;
  const auto slot = frame.Local<be<uint32_t>>();
  *slot = found;
  SoundInstanceStopOne(slot.address(), SoundFixedFromFloat(seconds), curve);
}

void SoundMarkOwnerStopping(int32_t owner) {
  bool any = false;
  uint32_t walked = 0;
  for (uint32_t i = g_sound_instance_list->first; i != 0 && walked <= kWalkLimit; i = Instance(i).next, ++walked) {
    if (Instance(i).owner == owner) {
      Instance(i).stopping = 1;
      any = true;
    }
  }
  // With no instance left to finish for this owner, its link records are released here.
  if (!any) ReleaseLinks(owner);
}

void SoundStopOwner(int32_t owner, float seconds, uint32_t curve) {
  SoundLockAScope lock;
  if (!lock) return;
  SoundMarkOwnerStopping(owner);
  const int32_t length = SoundFixedFromFloat(seconds);
  // Goes straight to the fade-out, so unlike a stop by key it consults neither the pause count nor
  // the action's leave to fade.
  StopListed([&](const SoundInstance& in) { return in.owner == owner; },
             [&](uint32_t slot) { SoundInstanceFadeOut(slot, length, curve); });
}

void SoundEngineStopAll(float seconds, uint32_t curve) {
  const uint32_t header = SoundHandleMapHeader();
  uint32_t walked = 0;
  // The header itself marks the end of the tree, so an empty map ends the loop at once. The next
  // node is found from the current one after its owner was stopped, so the loop depends on that
  // node staying in the map.
  for (uint32_t node = GuestRef<SoundTreeHeader>(header).leftmost; node != header; node = SoundTreeNext(node)) {
    if (node == 0 || ++walked > (1u << 20)) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound stops: the handle map's walk ends at a broken node");
      return;
    }
    SoundStopOwner(GuestRef<SoundHandleMapNode>(node).entry.handle, seconds, curve);
  }
}

TARN_GUEST_FUNCTION_POSITIONAL(SoundStopKey, 82381CB0);
TARN_GUEST_FUNCTION(SoundStopKeyNow, 82381D20);
TARN_GUEST_FUNCTION_POSITIONAL(SoundStopInstance, 823818E0);
TARN_GUEST_FUNCTION_POSITIONAL(SoundStopOwner, 82381998);
TARN_GUEST_FUNCTION_POSITIONAL(SoundEngineStopAll, 82381A48);

}  // namespace tarn::sound
