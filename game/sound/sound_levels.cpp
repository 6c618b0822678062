/*
 * Sets and reads bus, channel and owner levels in the engine and decides whether a category may
 * start another sound. The routines that touch the manager hold the sound lock and re-enter it
 * when they call one another. A bus or channel change is also sent to the object emitters it
 * reaches, each getting the sum formed by SoundEmitterLevel. A timed channel change queues a
 * record of the present level, which must be read before the new one goes out.
 */
#include "game/sound/sound_levels.h"

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "game/objects/sound_emitter.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_object_emitters.h"
#include "game/sound/sound_request_records.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// Folds a missing manager and a disabled one into one null, so callers need a single test.
SoundManager* Enabled(uint32_t manager) {
  SoundManager* m = core::GuestRecordOrNull<SoundManager>(manager);
  return m != nullptr && m->enabled != 0 ? m : nullptr;
}

// The channel's engine object to level, at once for a time not above the zero constant.
void ChannelLevelSet(const SoundChannelEntry& c, float level, float time, uint32_t mode) {
  if (time > kSoundZero) {
    SoundObjectRamp(int32_t(uint32_t(c.engine_channel)), level, time, mode);
  } else {
    SoundObjectSetLevel(int32_t(uint32_t(c.engine_channel)), level);
  }
}

// The owner's playing records in a list of channel or source records.
template <typename Record>
uint32_t OwnerPlaying(const core::ShortArray& list, uint32_t owner) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < SoundListHeld(list); ++i) {
    const uint32_t record = SoundListWord(list, i);
    if (record == 0) continue;
    const Record& r = GuestRef<Record>(record);
    // A record counts only while its sound instance exists, so one left by an ended sound does not
    // use up the owner's limit.
    if (r.owner == owner && SoundInstanceExists(int32_t(uint32_t(r.handle))) != 0) ++n;
  }
  return n;
}

}  // namespace

float SoundEmitterLevel(float first, float stored, float second) {
  const float sum = (first + stored) + second;
  // The floor stands on the left so that a NaN sum, for which the comparison is false, gives the
  // floor. With -6, -3 and -12 the sum is -21, returned as it is if the floor lies below it.
  return kSoundEmitterLevelFloor < sum ? sum : kSoundEmitterLevelFloor;
}

void SoundBusLevelSet(uint32_t manager, uint32_t bus, float level) {
  SoundLockScope lock;
  SoundManager* m = Enabled(manager);
  if (m == nullptr) return;
  const SoundBusRecord* b = SoundBusRecordAt(*m, bus, "SoundBusLevelSet");
  if (b == nullptr) return;
  const uint32_t bus_object = b->bus_object;
  SoundScaledStore(bus_object, level);
  for (uint32_t i = 0; i < SoundListHeld(m->object_emitters); ++i) {
    const uint32_t entry = SoundObjectEmitterAt(*m, i);
    if (entry == 0) continue;
    const SoundObjectEmitterEntry& e = GuestRef<SoundObjectEmitterEntry>(entry);
    const SoundChannelEntry* c = SoundChannelEntryAt(*m, e.channel, "SoundBusLevelSet");
    // Channels carry their own copy of the bus record, so membership is told by the engine
    // object's address, not by the bus number.
    if (c == nullptr || c->bus.bus_object != bus_object) continue;
    float channel = kSoundZero;
    {
      SoundLockScope again;
      channel = SoundObjectGetLevel(int32_t(uint32_t(c->engine_channel)));
    }
    SoundObjectEmitterLevelSend(entry, 0, SoundEmitterLevel(channel, e.level, level), kSoundZero);
  }
}
TARN_GUEST_FUNCTION(SoundBusLevelSet);

void SoundChannelLevelTimed(uint32_t, uint32_t channel, float level, float time, float hold, float return_time,
                            uint32_t mode, uint32_t return_mode) {
  SoundLockScope lock;
  const uint32_t manager = *g_sound_manager;
  SoundManager* m = Enabled(manager);
  if (m == nullptr) return;
  const SoundChannelEntry* c = SoundChannelEntryAt(*m, channel, "SoundChannelLevelTimed");
  if (c == nullptr) return;
  // The return is recorded first because it must hold the level from before the change: a channel
  // at -6 sent to -20 stores -6. Without room for the record the change still goes ahead, but no
  // return is queued.
  if (const uint32_t record = core::NewLocked(sizeof(SoundDelayedParam)); record == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SoundChannelLevelTimed: no room for channel {}'s return", channel);
  } else {
    GuestRef<SoundDelayedParam>(record) =
        SoundDelayedParam{uint8_t(channel), {}, SoundChannelLevelAdjust(manager, channel),
                          double(core::GameClockElapsedFloat()), hold, return_time, return_mode, {}};
    // The list owns the record once the push succeeds; on failure it is still this routine's to
    // free.
    if (!core::ShortArrayPushWord(core::GuestFieldAddress<SoundManager>(manager, m->delayed_params), record)) {
      ORVIX_LOG_REPEATED_ERROR(core::CoreLog(),
                               "SoundChannelLevelTimed: the delayed list is full; channel {} keeps its level", channel);
      core::HeapFreeLocked(record);
    }
  }
  for (uint32_t i = 0; i < SoundListHeld(m->object_emitters); ++i) {
    const uint32_t entry = SoundObjectEmitterAt(*m, i);
    if (entry == 0 || GuestRef<SoundObjectEmitterEntry>(entry).channel != channel) continue;
    // The channel's new level is passed in directly, as the engine channel is changed only after
    // this loop.
    SoundObjectEmitterLevelSend(entry, mode, SoundEmitterLevel(c->bus.level, GuestRef<SoundObjectEmitterEntry>(entry).level, level),
                                time);
  }
  ChannelLevelSet(*c, level, time, mode);
}
TARN_GUEST_FUNCTION(SoundChannelLevelTimed);

float SoundChannelLevelAdjust(uint32_t manager, uint32_t channel) {
  SoundLockScope lock;
  SoundManager* m = core::GuestRecordOrNull<SoundManager>(manager);
  if (m == nullptr) return kSoundZero;
  const SoundChannelEntry* c = SoundChannelEntryAt(*m, channel, "SoundChannelLevelAdjust");
  return c == nullptr ? kSoundZero : SoundObjectGetLevel(int32_t(uint32_t(c->engine_channel)));
}
TARN_GUEST_FUNCTION(SoundChannelLevelAdjust);

void SoundOwnerLevelApply(uint32_t manager, uint32_t owner, float level, float time, uint32_t mode) {
  SoundLockScope lock;
  SoundManager* m = Enabled(manager);
  if (m == nullptr) return;
  // Stored before the comparison below, so the component gets the level even when the engine needs
  // no change.
  if (const uint32_t component = objects::ObjectSoundComponentGet(owner); component != 0) {
    GuestRef<objects::SoundEmitter>(component).tuning[2] = level;
  }
  // Channel 0 stands for the rest, because the loop below gives one level to every channel in use.
  // The comparison is exact, so the smallest difference runs the loop.
  if (SoundOwnerLevelGet(manager, owner) == level) return;
  const uint32_t n = m->channel_count < kSoundChannelEntryCount ? m->channel_count : kSoundChannelEntryCount;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t channel = int32_t(uint32_t(m->channel_entries[i].engine_channel));
    if (time > kSoundZero) {
      SoundObjectRampB(int32_t(owner), channel, level, time, mode);
    } else {
      SoundObjectKeyLevelApply(int32_t(owner), channel, level);
    }
  }
}
TARN_GUEST_FUNCTION(SoundOwnerLevelApply);

float SoundOwnerLevelGet(uint32_t manager, uint32_t owner) {
  SoundLockScope lock;
  const SoundManager* m = Enabled(manager);
  if (m == nullptr) return kSoundZero;
  return SoundObjectGetLevelB(int32_t(owner), int32_t(uint32_t(m->channel_entries[0].engine_channel)));
}
TARN_GUEST_FUNCTION(SoundOwnerLevelGet);

uint8_t SoundCategoryAdmit(uint32_t manager, uint32_t category, uint32_t owner) {
  SoundLockScope lock;
  const SoundManager* m = Enabled(manager);
  if (m == nullptr) return 0;
  // Category 0 skips the range test, so it is accepted even while category_count is 0.
  if (category != 0 && (category >= m->category_count || category >= kSoundCategoryCount)) return 0;
  const SoundCategoryEntry& k = m->categories[category];
  // Tested before category 0 gets its pass, so that category is refused at 255 as well.
  if (k.play_count == UINT8_MAX) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(),
                             "SoundCategoryAdmit: category {} plays {} sounds; another would wrap its count", category,
                             k.play_count);
    return 0;
  }
  if (category == 0) return 1;
  uint8_t result = 0;
  if ((k.flags & kSoundCategoryPlayLimit) != 0) {
    // With a play limit of 4, a count of 3 passes and 4 is refused. A pass is not final while the
    // owner flag is set too.
    if (k.play_count >= k.play_limit) return 0;
    result = 1;
  }
  if ((k.flags & kSoundCategoryOwnerLimit) == 0) return result;
  // One owner's sounds are spread over three lists. With an owner limit of 2, one channel record
  // and one shape source make 2, and the sound is refused.
  const uint32_t n = OwnerPlaying<SoundChannelRecord>(m->channel_records, owner) +
                     OwnerPlaying<SoundSourceRecord>(m->physics_sources, owner) +
                     OwnerPlaying<SoundSourceRecord>(m->shape_sources, owner);
  return n < k.owner_limit ? 1 : 0;
}
TARN_GUEST_FUNCTION(SoundCategoryAdmit);

}  // namespace tarn::sound
