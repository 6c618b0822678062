/*
 * Pauses and resumes sound instances, at once or over a timed gain curve. The entries for an
 * owner, a key or all instances walk the instance list under mutex A and run a per-instance
 * function on the matches. Pauses nest in pause_count, so a resume takes effect when the count
 * returns to 0. A fade lives in the instance as timer, length, curve, state and offset; the two
 * fade steps read these, add a gain to the caller's accumulator and clear the fade at its end. A
 * timer of kSoundNoTimer marks that no fade runs.
 */
#include "game/sound/api_a/sound_instance_pause.h"

#include "game/core/guest_ref.h"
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

// Bounds the list walks, so that a list linked into a loop cannot hold mutex A for ever.
constexpr uint32_t kListWalkLimit = 4 * kSoundInstanceLimit;
constexpr int32_t kAttenuationFloor = -0x600000;
// Values of pause_fade_state. The pause step acts on kFadePause alone and the resume step on
// kFadeResume alone, so both can be called on the same instance.
constexpr int32_t kFadeNone = 0;
constexpr int32_t kFadeResume = 1;
constexpr int32_t kFadePause = 2;

SoundInstance& Instance(uint32_t instance) { return GuestRef<SoundInstance>(instance); }

// Runs op on every listed instance that matches, in list order, under mutex A; nothing while
// the engine is not started.
template <typename Match, typename Op>
void ForListed(Match match, Op op) {
  // Read before mutex A, as the walks always have: the shutdown clears it while holding A.
  if (orvix::load_shared_be(*g_sound_engine_started) == 0) return;
  SoundLockAScope lock;
  if (!lock) return;
  uint32_t walked = 0;
  for (uint32_t i = g_sound_instance_list->first; i != 0; i = Instance(i).next) {
    if (++walked > kListWalkLimit) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound instances: the instance list loops; its walk is cut");
      return;
    }
    // The loop reads next after op returns, so op must leave the instance in place and its link
    // intact.
    if (match(Instance(i))) op(i);
  }
}

auto Every() {
  return [](const SoundInstance&) { return true; };
}
auto OfOwner(int32_t owner) {
  return [owner](const SoundInstance& in) { return in.owner == owner; };
}
auto OfKey(int32_t key, int32_t owner) {
  return [key, owner](const SoundInstance& in) { return in.key == key && in.owner == owner; };
}

void FreePauseTimer(SoundInstance& in) {
  SoundHandleFree(in.pause_fade_timer);
  // The other functions test for this value to see whether a fade runs, so a freed handle must not
  // stay here.
  in.pause_fade_timer = kSoundNoTimer;
}

// Leaves the timer and resume_pending alone; SoundInstanceResumeNow relies on that, as it sets
// resume_pending before calling this.
void ClearFade(SoundInstance& in) {
  in.pause_fade_word = 0;
  in.pause_fade_curve = 0;
  in.pause_fade_length = 0;
  in.pause_fade_state = kFadeNone;
  in.pause_fade_offset = 0;
}

// The fade's progress; the gain of its curve at the fraction added to the accumulator, or
// false once the fade is over.
bool FadeStep(SoundInstance& in, uint32_t accumulator, bool falling) {
  const int32_t length = in.pause_fade_length;
  // The offset is the part of the fade counted as done when the timer started. The sum is made
  // unsigned so that an overflow wraps.
  const int32_t progress =
      int32_t(uint32_t(SoundTimerElapsedInt(in.pause_fade_timer)) + uint32_t(int32_t(in.pause_fade_offset)));
  // A length of 0 also ends here, before any ratio is taken.
  if (progress >= length) return false;
  // A pause runs down the same curve that a resume runs up: with length 1000 and progress 300,
  // falling looks up 700/1000 and rising 300/1000.
  const int32_t fraction =
      falling ? SoundScaledRatioToInt(int32_t(uint32_t(length) - uint32_t(progress)), length)
              : SoundScaledRatioToInt(progress, length);
  const int32_t gain = SoundCurveLookup(fraction, uint32_t(int32_t(in.pause_fade_curve)));
  be<int32_t>& sum = GuestRef<be<int32_t>>(accumulator + 4);
  const int32_t total = int32_t(uint32_t(int32_t(sum)) + uint32_t(gain));
  // The sum is held at the floor: -0x500000 plus a gain of -0x200000 is stored as -0x600000.
  sum = total < kAttenuationFloor ? kAttenuationFloor : total;
  return true;
}

}  // namespace

// Takes no lock itself; the list walks call it under mutex A. An instance with a stop pending is
// left as it is, its count included.
void SoundInstancePauseNow(uint32_t instance) {
  SoundInstance& in = Instance(instance);
  if (in.stop_pending != 0) return;
  in.pause_count = in.pause_count + 1;
  // A nested pause has nothing more to do unless a fade is running; then the fade is cut short and
  // the voices pause now.
  if (in.pause_count > 1 && in.pause_fade_timer == kSoundNoTimer) return;
  FreePauseTimer(in);
  ClearFade(in);
  in.resume_pending = 0;
  SoundInstancePauseLeaves(instance);
}

void SoundInstanceResumeNow(uint32_t instance) {
  SoundInstance& in = Instance(instance);
  if (in.stop_pending != 0 || in.pause_count == 0) return;
  in.pause_count = in.pause_count - 1;
  if (in.pause_count > 0) return;
  // No voice is resumed from here; the flag is what this function leaves behind for a real pause
  // that has ended.
  in.resume_pending = 1;
  if (in.pause_fade_timer != kSoundNoTimer) {
    // A pause fade was still running: the voices were never paused.
    FreePauseTimer(in);
    in.resume_pending = 0;
  }
  ClearFade(in);
}

void SoundInstancePauseFade(uint32_t instance, float seconds, uint32_t curve) {
  SoundInstance& in = Instance(instance);
  if (in.stop_pending != 0) return;
  if (seconds == kSoundZero) return SoundInstancePauseNow(instance);
  in.pause_count = in.pause_count + 1;
  // A nested pause just raises the count; its length and curve are dropped, and a running fade
  // goes on.
  if (in.pause_count > 1) return;
  if (in.pause_fade_timer != kSoundNoTimer) {
    // A resume fade runs: the pause starts from the level it reached, with its length and curve.
    const int32_t elapsed = SoundTimerElapsedInt(in.pause_fade_timer);
    // Mirrors the progress so that the level does not jump. A resume of length 1000 that has
    // reached 200 gives offset 800, and the falling fraction starts at 200/1000, where the rising
    // one stopped.
    in.pause_fade_offset = int32_t(uint32_t(int32_t(in.pause_fade_length)) - uint32_t(elapsed) -
                                   uint32_t(int32_t(in.pause_fade_offset)));
    SoundHandleFree(in.pause_fade_timer);
  } else {
    in.pause_fade_curve = int32_t(curve);
    in.pause_fade_offset = 0;
    in.pause_fade_length = SoundFixedFromFloat(seconds);
  }
  in.pause_fade_state = kFadePause;
  in.pause_fade_word = 0;
  in.pause_fade_timer = SoundTimerCreate();
  // A failed creation gives 0, which is turned into the one value that the other functions take
  // for no timer.
  if (in.pause_fade_timer == 0) in.pause_fade_timer = kSoundNoTimer;
  in.resume_pending = 0;
}

void SoundInstanceResumeFade(uint32_t instance, float seconds, uint32_t curve) {
  SoundInstance& in = Instance(instance);
  if (in.stop_pending != 0) return;
  if (seconds == kSoundZero) return SoundInstanceResumeNow(instance);
  // A resume without a pause is ignored, so the count does not go below 0.
  if (in.pause_count == 0) return;
  in.pause_count = in.pause_count - 1;
  if (in.pause_count > 0) return;
  if (in.pause_fade_timer != kSoundNoTimer) {
    // A pause fade runs and the voices still play: the resume starts from the level reached.
    const int32_t elapsed = SoundTimerElapsedInt(in.pause_fade_timer);
    // The same mirroring in the other direction: a pause of length 1000 after 300 gives offset
    // 700, and the rise starts at 700/1000.
    in.pause_fade_offset = int32_t(uint32_t(int32_t(in.pause_fade_length)) -
                                   uint32_t(int32_t(in.pause_fade_offset)) - uint32_t(elapsed));
    FreePauseTimer(in);
    in.resume_pending = 0;
  } else {
    in.pause_fade_curve = int32_t(curve);
    // The pause had fully taken effect, so the voices need a resume as well as the rising gain.
    in.resume_pending = 1;
    in.pause_fade_offset = 0;
    in.pause_fade_length = SoundFixedFromFloat(seconds);
  }
  in.pause_fade_state = kFadeResume;
  in.pause_fade_word = 0;
  in.pause_fade_timer = SoundTimerCreate();
  if (in.pause_fade_timer == 0) in.pause_fade_timer = kSoundNoTimer;
}

void SoundInstancePauseFadeStep(uint32_t instance, uint32_t accumulator) {
  SoundInstance& in = Instance(instance);
  if (in.pause_fade_state == kFadeNone || in.pause_fade_state == kFadeResume) return;
  if (FadeStep(in, accumulator, true)) return;
  FreePauseTimer(in);
  ClearFade(in);
  // Reached when the fall is over: the voices are paused after the fade rather than at its start.
  SoundInstancePauseLeaves(instance);
}

void SoundInstanceResumeFadeStep(uint32_t instance, uint32_t accumulator) {
  SoundInstance& in = Instance(instance);
  if (in.pause_fade_state == kFadeNone || in.pause_fade_state == kFadePause) return;
  if (FadeStep(in, accumulator, false)) return;
  // The end of a resume needs no voice call; later steps return at the state check and add no
  // gain.
  FreePauseTimer(in);
  ClearFade(in);
}

void SoundEnginePauseAll() { ForListed(Every(), SoundInstancePauseNow); }
void SoundEngineResumeAll() { ForListed(Every(), SoundInstanceResumeNow); }
void SoundPauseOwner(int32_t owner) { ForListed(OfOwner(owner), SoundInstancePauseNow); }
void SoundResumeOwner(int32_t owner) { ForListed(OfOwner(owner), SoundInstanceResumeNow); }

void SoundPauseKeyFade(int32_t key, int32_t owner, float seconds, uint32_t curve) {
  ForListed(OfKey(key, owner), [&](uint32_t i) { SoundInstancePauseFade(i, seconds, curve); });
}
void SoundResumeKeyFade(int32_t key, int32_t owner, float seconds, uint32_t curve) {
  ForListed(OfKey(key, owner), [&](uint32_t i) { SoundInstanceResumeFade(i, seconds, curve); });
}
void SoundPauseOwnerFade(int32_t owner, float seconds, uint32_t curve) {
  ForListed(OfOwner(owner), [&](uint32_t i) { SoundInstancePauseFade(i, seconds, curve); });
}
void SoundResumeOwnerFade(int32_t owner, float seconds, uint32_t curve) {
  ForListed(OfOwner(owner), [&](uint32_t i) { SoundInstanceResumeFade(i, seconds, curve); });
}
void SoundPauseAllFade(float seconds, uint32_t curve) {
  ForListed(Every(), [&](uint32_t i) { SoundInstancePauseFade(i, seconds, curve); });
}
void SoundResumeAllFade(float seconds, uint32_t curve) {
  ForListed(Every(), [&](uint32_t i) { SoundInstanceResumeFade(i, seconds, curve); });
}

uint32_t SoundKeyInstanceExists(int32_t key, int32_t owner) {
  SoundLockAScope lock;
  if (!lock) return 0;
  uint32_t walked = 0;
  // The same bound as the other walks, but reaching it just ends the search with 0, without a log
  // line. The engine's started flag is not consulted.
  for (uint32_t i = g_sound_instance_list->first; i != 0 && walked < kListWalkLimit; i = Instance(i).next, ++walked) {
    if (Instance(i).key == key && Instance(i).owner == owner) return 1;
  }
  return 0;
}

// These four entries ignore their spare word and pass mode on as the fade curve. With 0 seconds
// they act at once.
void SoundInstancesPauseAll(uint32_t, uint32_t mode, float seconds) { SoundPauseAllFade(seconds, mode); }
void SoundInstancesResumeAll(uint32_t, uint32_t mode, float seconds) { SoundResumeAllFade(seconds, mode); }
void SoundInstancesResumeByObject(int32_t owner, uint32_t, uint32_t mode, float seconds) {
  SoundResumeOwnerFade(owner, seconds, mode);
}
void SoundInstancesResumeByKey(int32_t key, int32_t owner, uint32_t, uint32_t mode, float seconds) {
  SoundResumeKeyFade(key, owner, seconds, mode);
}

void SoundInstanceDeactivate(int32_t event_id, int32_t key, int32_t owner) {
  SoundLockAScope lock;
  // An event_id of -1 is refused, so it cannot match instances that carry -1 themselves.
  if (!lock || event_id == -1) return;
  uint32_t walked = 0;
  for (uint32_t i = g_sound_instance_list->first; i != 0 && walked < kListWalkLimit; i = Instance(i).next, ++walked) {
    SoundInstance& in = Instance(i);
    if (in.event_id == event_id && in.key == key && in.owner == owner) {
      // Just the first match in list order is changed, and it stays in the list.
      in.continue_word = 0;
      return;
    }
  }
}

// Stores the value in fixed point; the destination is left untouched when the lock cannot be had.
void SoundScaledStore(uint32_t destination, float value) {
  SoundLockAScope lock;
  if (!lock || destination == 0) return;
  GuestRef<be<int32_t>>(destination) = SoundFixedFromFloat(value);
}

TARN_GUEST_FUNCTION(SoundInstancesPauseAll);
TARN_GUEST_FUNCTION(SoundInstancesResumeAll);
TARN_GUEST_FUNCTION(SoundInstancesResumeByObject);
TARN_GUEST_FUNCTION(SoundInstancesResumeByKey);
TARN_GUEST_FUNCTION(SoundInstanceDeactivate);
TARN_GUEST_FUNCTION(SoundScaledStore);
TARN_GUEST_FUNCTION(SoundEnginePauseAll, 8237A0B8);
TARN_GUEST_FUNCTION(SoundEngineResumeAll, 8237A118);
TARN_GUEST_FUNCTION(SoundPauseOwner, 8237A178);
TARN_GUEST_FUNCTION(SoundResumeOwner, 8237A1F0);
TARN_GUEST_FUNCTION_POSITIONAL(SoundPauseKeyFade, 8237A268);
TARN_GUEST_FUNCTION_POSITIONAL(SoundPauseOwnerFade, 8237A378);
TARN_GUEST_FUNCTION_POSITIONAL(SoundResumeOwnerFade, 8237A3F0);
TARN_GUEST_FUNCTION(SoundKeyInstanceExists, 8237A5F8);
TARN_GUEST_FUNCTION_POSITIONAL(SoundInstancePauseFade, 82379248);
TARN_GUEST_FUNCTION_POSITIONAL(SoundInstanceResumeFade, 82379318);

}  // namespace tarn::sound
