#include "game/sound/sound_services.h"

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/sound_records.h"
#include "game/core/movie_commands.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_engine_api.h"
#include "game/sound/sound_frame_process.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_levels.h"
#include "game/sound/sound_object_emitters.h"
#include "game/sound/sound_request_records.h"

namespace tarn::sound {

using core::GuestRef;

namespace {

// The source classes follow the channel's level unless the listener record's mask keeps theirs.
// Without a listener record there is no mask and no stored level: both classes follow.
void SourceClassesLevel(SoundManager& m, float level, float time, uint32_t mode) {
  uint32_t mask = 0;
  if (auto* r = core::GuestRecordOrNull<SoundListenerRecord>(*g_sound_listener_record); r != nullptr) {
    r->source_level = level;
    mask = r->source_mask;
  }
  const bool ramp = time > kSoundZero;
  if ((mask & 1) == 0) SoundObjectRampAt(SoundPositionalHandleAddress(m.mix_targets[0]), level, ramp ? time : kSoundZero, ramp ? mode : 0);
  if (auto* r = core::GuestRecordOrNull<SoundListenerRecord>(*g_sound_listener_record); r != nullptr) mask = r->source_mask;
  if ((mask & 2) == 0 && int32_t(m.mix_targets[1]) != -1) {
    SoundObjectRampAt(SoundPositionalHandleAddress(m.mix_targets[1]), level, ramp ? time : kSoundZero, ramp ? mode : 0);
  }
}

}  // namespace

void SoundParamUpdate(uint32_t manager, uint32_t channel, float level, float time, uint32_t mode) {
  SoundLockScope lock;
  SoundManager* m = core::GuestRecordOrNull<SoundManager>(manager);
  if (m == nullptr || m->enabled == 0) return;
  const SoundChannelEntry* c = SoundChannelEntryAt(*m, channel, "SoundParamUpdate");
  if (c == nullptr) return;
  const float bus = SoundLevelToFloat(c->bus.bus_object);
  for (uint32_t i = 0; i < SoundListHeld(m->object_emitters); ++i) {
    const uint32_t entry = SoundObjectEmitterAt(*m, i);
    if (entry == 0 || GuestRef<SoundObjectEmitterEntry>(entry).channel != channel) continue;
    SoundObjectEmitterLevelSend(entry, mode, SoundEmitterLevel(bus, GuestRef<SoundObjectEmitterEntry>(entry).level, level),
                                time);
  }
  if (c->source_classes != 0 && int32_t(m->mix_targets[0]) != -1) SourceClassesLevel(*m, level, time, mode);
  const int32_t engine_channel = int32_t(uint32_t(c->engine_channel));
  if (time <= kSoundZero) {
    SoundObjectSetLevel(engine_channel, level);
    return;
  }
  SoundObjectRamp(engine_channel, level, time, mode);
  // The movie's command list takes the ramped levels of a queued channel.
  if (c->level_queue != 0 && *core::g_movie_context != 0) core::LockedListPostFloat(level);
}
TARN_GUEST_FUNCTION(SoundParamUpdate);

void SoundLevelRampTo(float target, float duration) {
  SoundLockScope lock;
  SoundManager* m = core::GuestRecordOrNull<SoundManager>(*g_sound_manager);
  if (m == nullptr) return;
  const float time = duration < kSoundRampMinTime ? kSoundRampMinTime : duration;
  // Levels above the zero constant are not master levels: nothing changes.
  if (target > kSoundZero) return;
  m->master_target = target;
  m->master_rate = float((target - float(m->master_level)) / time);
}
TARN_GUEST_FUNCTION(SoundLevelRampTo);

}  // namespace tarn::sound
