/*
 * Pauses and resumes sound for one channel or for everything, choosing a fading or an immediate
 * engine call by the fade time. Each entry point takes the sound lock, finds the manager through
 * the global and does nothing when it is absent or disabled. The channel calls translate the index
 * into an engine object, while the calls for everything go through the parts the manager marks as
 * present and use all_paused to keep pause and resume paired.
 */
#include "game/sound/sound_pause.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/api_a/sound_positional_layer.h"
#include "game/sound/apib/ambient_area_entries.h"
#include "game/sound/apib/sound_api_b_entries.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_request_records.h"

namespace tarn::sound {

namespace {

SoundManager* EnabledManager() {
  SoundManager* m = core::GuestRecordOrNull<SoundManager>(*g_sound_manager);
  // Only enabled is asked for here; a manager that has not started yet still passes.
  return m != nullptr && m->enabled != 0 ? m : nullptr;
}

// The engine object of channel, -1 (logged) for an index past the entries.
int32_t ChannelObject(SoundManager& m, uint8_t channel, const char* routine) {
  const SoundChannelEntry* entry = SoundChannelEntryAt(m, channel, routine);
  return entry == nullptr ? -1 : int32_t(uint32_t(entry->engine_channel));
}

}  // namespace

void SoundChannelPause(uint32_t, uint8_t channel, float fade_time, uint32_t mode) {
  SoundLockScope lock;
  SoundManager* m = EnabledManager();
  if (m == nullptr) return;
  const int32_t object = ChannelObject(*m, channel, "SoundChannelPause");
  // Covers a bad index and also an entry whose engine channel word is 0xFFFFFFFF, which reads as
  // -1 when signed.
  if (object == -1) return;
  // Zero, negative and not-a-number times all fail this test and pause at once.
  if (fade_time > kSoundZero) {
    SoundPauseOwnerFade(object, fade_time, mode);
  } else {
    SoundPauseOwner(object);
  }
}
TARN_GUEST_FUNCTION(SoundChannelPause);

void SoundChannelResume(uint32_t, uint8_t channel, float fade_time, uint32_t mode) {
  SoundLockScope lock;
  SoundManager* m = EnabledManager();
  if (m == nullptr) return;
  const int32_t object = ChannelObject(*m, channel, "SoundChannelResume");
  if (object == -1) return;
  if (fade_time > kSoundZero) {
    SoundInstancesResumeByObject(object, 0, mode, fade_time);
  } else {
    SoundResumeOwner(object);
  }
}
TARN_GUEST_FUNCTION(SoundChannelResume);

void SoundPauseAll(uint32_t, uint32_t mode, float fade_time) {
  SoundLockScope lock;
  SoundManager* m = EnabledManager();
  // A second pass would add another pause to instances already paused, and a single resume would
  // then not bring them back.
  if (m == nullptr || m->all_paused != 0) return;
  const bool fades = fade_time > kSoundZero;
  if (fades) {
    SoundInstancesPauseAll(0, mode, fade_time);
  } else {
    SoundEnginePauseAll();
  }
  // Group B gets the caller's mode and time whatever the time is.
  if (m->host_registered != 0) AmbientAreaPauseAllEntry(mode, fade_time);
  if (m->group_b_present != 0) SoundApiBClientPause(m->group_b_class, mode, fade_time);
  // Without a fade, time and mode are both normalised: for mode 3 and time -1 this call gets the
  // zero constant and 0, while group B's calls above get 3 and -1.
  if (m->listener_flag != 0) SoundPositionalPauseAll(fades ? fade_time : kSoundZero, fades ? mode : 0);
  m->all_paused = 1;
}
TARN_GUEST_FUNCTION(SoundPauseAll);

void SoundResumeAll(uint32_t, uint32_t mode, float fade_time) {
  SoundLockScope lock;
  SoundManager* m = EnabledManager();
  // Without a preceding pause this returns early, so pauses made for single channels are not
  // undone by a stray call.
  if (m == nullptr || m->all_paused != 1) return;
  const bool fades = fade_time > kSoundZero;
  if (fades) {
    SoundInstancesResumeAll(0, mode, fade_time);
  } else {
    SoundEngineResumeAll();
  }
  if (m->host_registered != 0) AmbientAreaResumeAllEntry(mode, fade_time);
  if (m->group_b_present != 0) SoundApiBClientResume(m->group_b_class, mode, fade_time);
  if (m->listener_flag != 0) SoundPositionalResumeAll(fades ? fade_time : kSoundZero, fades ? mode : 0);
  m->all_paused = 0;
}
TARN_GUEST_FUNCTION(SoundResumeAll);

}  // namespace tarn::sound
