/*
 * Carries timed sound work forward by one game frame, working on the record lists of the manager
 * in the global. Timers, delayed returns, finished instances and due voices come first, then the
 * engine's own updates, then the master level and any pending global state. The list passes share
 * a pattern: records are gathered during the walk and removed after it, so no index shifts under
 * the loop. The helpers take no lock themselves and rely on the one the step holds throughout.
 */
#include "game/sound/sound_frame_process.h"

#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/movie_commands.h"
#include "game/core/movie_threads.h"
#include "game/objects/sound_records.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/api_a/sound_positional_layer.h"
#include "game/sound/api_a/sound_source_requests.h"
#include "game/sound/apib/ambient_area_entries.h"
#include "game/sound/apib/sound_api_b_entry_table.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_engine_api.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_levels.h"
#include "game/sound/sound_request_records.h"
#include "game/sound/sound_requests.h"
#include "game/sound/sound_services.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_sound_frame_counter{"sound.frame_counter"};

namespace {

using core::GuestRef;

// Fires the timer of every armed state record whose duration has passed.
void StateTimersRun(const SoundManager& m) {
  for (const auto& slot : m.layers) {
    const auto* set = core::GuestRecordOrNull<objects::SoundLevelSet>(slot);
    // A record is armed only by a hold time above zero, so one left at zero never fires, and a
    // suspended record keeps its slot but is passed over.
    if (set == nullptr || set->suspended != 0 || !(set->hold_time > kSoundZero)) continue;
    const double now = core::GameClockElapsedFloat();
    // With now 20, start_time 5, time216 3 and pause_time 1, elapsed is 20 - 5 - 3 + 1 = 13, so a
    // hold_time of 12 fires and one of 14 waits.
    const double elapsed = now - set->start_time - set->time216 + set->pause_time;
    if (elapsed >= double(set->hold_time)) objects::SoundScriptRequestBB(slot);
  }
}

// Applies the channel returns whose hold has passed; each is applied once, then freed.
void DelayedParamsRun(uint32_t manager) {
  SoundManager& m = GuestRef<SoundManager>(manager);
  std::vector<uint32_t> done;
  for (uint32_t i = 0; i < SoundListHeld(m.delayed_params); ++i) {
    const double now = core::GameClockElapsedFloat();
    const uint32_t record = SoundListWord(m.delayed_params, i);
    const auto* p = core::GuestRecordOrNull<SoundDelayedParam>(record);
    // A record created at 10 with a hold of 0.5 is applied on the first frame whose clock reads
    // 10.5 or later; until then it stays in the list.
    if (p == nullptr || now < p->created + double(p->hold)) continue;
    SoundParamUpdate(manager, p->channel, p->level, p->return_time, p->return_mode);
    done.push_back(record);
  }
  // Removal waits until here because taking a record out inside the loop would shift the entries
  // the index has yet to reach.
  for (const uint32_t record : done) SoundListRemoveFree(manager, m.delayed_params, record);
}

// Releases the records of instances the engine no longer has, stopping a source still active.
void FinishedRelease(uint32_t manager) {
  SoundManager& m = GuestRef<SoundManager>(manager);
  for (core::ShortArray* list : {&m.physics_sources, &m.shape_sources, &m.channel_records}) {
    // Channel records and source records share only the head with the handle; their source field
    // has to be read through the type that belongs to the list.
    const bool channel_list = list == &m.channel_records;
    std::vector<uint32_t> finished;
    for (uint32_t i = 0; i < SoundListHeld(*list); ++i) {
      const uint32_t r = SoundListWord(*list, i);
      if (r == 0 || SoundInstanceExists(int32_t(uint32_t(GuestRef<SoundPlayingRecordHead>(r).handle))) != 0) continue;
      const uint32_t source = channel_list ? uint32_t(GuestRef<SoundChannelRecord>(r).source)
                                           : uint32_t(GuestRef<SoundSourceRecord>(r).source);
      // The source is stopped with a zero time while its record still names it; after the removal
      // below the handle would be lost.
      if (source != kSoundNoHandle && SoundSourceActive(source) != 0) SoundSourceStop(source, 0, 0, kSoundZero);
      finished.push_back(r);
    }
    for (const uint32_t r : finished) SoundRecordRemove(manager, *list, r);
  }
}

// Opens the voices that are due; each is released whether or not its open succeeds.
void DueVoicesOpen(uint32_t manager) {
  // Runs after FinishedRelease, so an instance opened here is first checked against the engine on
  // the next frame.
  const SoundManager& m = GuestRef<SoundManager>(manager);
  std::vector<uint32_t> due;
  for (uint32_t i = 0; i < SoundListHeld(m.voices); ++i) {
    const double now = core::GameClockElapsedFloat();
    const uint32_t v = SoundListWord(m.voices, i);
    const auto* voice = core::GuestRecordOrNull<SoundVoiceRecord>(v);
    if (voice == nullptr || now < voice->creation_time + double(voice->delay)) continue;
    SoundChannelOpen(manager, voice->request, voice->channel, voice->category, voice->owner);
    due.push_back(v);
  }
  for (const uint32_t v : due) SoundVoiceRemove(manager, v);
}

// Moves the master level by rate times the time since the last step. At level 1.0, rate -0.5 and
// 0.1 clock units passed, it becomes 0.95. Whoever starts a ramp must also set master_step_time,
// since an idle ramp returns early and leaves that time old, which would make the first step too
// large.
void MasterRampStep(SoundManager& m) {
  const float rate = m.master_rate;
  if (rate == kSoundZero) return;
  const float now = core::GameClockElapsedFloat();
  float level = float(now - m.master_step_time) * rate + m.master_level;
  const float target = m.master_target;
  // The sign of the rate tells which side the target is approached from. An overshoot is cut to
  // the target exactly, and the rate of 0 ends the ramp, so the final level is still posted once
  // below.
  if (rate > kSoundZero ? level >= target : level <= target) {
    level = target;
    m.master_rate = kSoundZero;
  }
  m.master_level = level;
  if (*core::g_movie_context != 0) core::LockedListPostFloat(level);
  m.master_step_time = now;
}

void GlobalStateApply(SoundManager& m) {
  // -1 means no request is pending. There is only one request field, so a newer request made
  // during the wait replaces the older one.
  if (m.requested_state == -1) return;
  const float now = core::GameClockElapsedFloat();
  // After a change at 5.0, a request seen at 5.05 stays pending and is tried again each frame
  // until more than 0.1 has passed.
  if (!(float(now - m.state_change_time) > kSoundStateSettleDelay)) return;
  SoundGlobalStateApply(uint32_t(int32_t(m.requested_state)));
  m.current_state = m.requested_state;
  m.requested_state = -1;
  // The clock is read again so that the settle delay counts from the end of the apply, not from
  // the check above.
  m.state_change_time = core::GameClockElapsedFloat();
}

}  // namespace

void SoundFrameProcess(uint32_t, uint32_t) {
  // Held for the whole pass; the lock is recursive, so a callee that enters it again on this
  // thread does not block.
  SoundLockScope lock;
  *g_sound_frame_counter = *g_sound_frame_counter + 1;
  const uint32_t manager = *g_sound_manager;
  SoundManager* m = core::GuestRecordOrNull<SoundManager>(manager);
  if (m == nullptr || m->enabled == 0) return;
  StateTimersRun(*m);
  DelayedParamsRun(manager);
  FinishedRelease(manager);
  DueVoicesOpen(manager);
  // The listeners and emitters brought up to date before the instances read them.
  SoundPositionalUpdate();
  // Group B's update: the listener and the sources polled, their queued sounds run.
  if (const uint32_t update = SoundApiBEntryAt(kSoundApiBUpdateEntry); m->group_b_present != 0 && update != 0) {
    bridge::GuestInvoke<void>(update);
  }
  // Ambient areas are updated only while the host interface is registered, the same condition
  // under which SoundRecordFree releases their emitters.
  if (m->host_registered != 0) AmbientAreaUpdateEntry();
  SoundInstancesProcess();
  MasterRampStep(*m);
  GlobalStateApply(*m);
}
TARN_GUEST_FUNCTION(SoundFrameProcess);

}  // namespace tarn::sound
