#include "game/sound/sound_services.h"

#include <bit>

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/objects/creation/link_records.h"
#include "game/objects/sound_records.h"
#include "game/core/movie_commands.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_engine_api.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_levels.h"
#include "game/sound/sound_object_emitters.h"
#include "game/sound/sound_request_records.h"

namespace tarn::sound {

using core::GuestRef;

namespace {

constexpr uint32_t kChannelSlotCount = 10;

struct ChannelSet {
  be<uint16_t> count;
  uint8_t padding2[10];
  be<uint32_t> slots[kChannelSlotCount];
};
static_assert(offsetof(ChannelSet, slots) == 12 && sizeof(ChannelSet) == 52);

// The source classes follow the channel's level unless the listener record's mask keeps theirs.
// Without a listener record there is no mask and no stored level: both classes follow.
void SourceClassesLevel(SoundManager& m, float level, float time, uint32_t mode) {
  uint32_t mask = 0;
  if (auto* r = core::GuestRecordOrNull<SoundListenerRecord>(*g_sound_listener_record); r != nullptr) {
    r->source_level = level;
    mask = r->source_mask;
  }
  const bool ramp = time > kSoundZero;
  if ((mask & 1) == 0) SoundObjectRampAt(m.mix_targets[0], level, ramp ? time : kSoundZero, ramp ? mode : 0);
  if (auto* r = core::GuestRecordOrNull<SoundListenerRecord>(*g_sound_listener_record); r != nullptr) mask = r->source_mask;
  if ((mask & 2) == 0 && int32_t(m.mix_targets[1]) != -1) {
    SoundObjectRampAt(m.mix_targets[1], level, ramp ? time : kSoundZero, ramp ? mode : 0);
  }
}

}  // namespace

void SoundParamUpdate(uint32_t manager, uint32_t channel, float level, float time, uint32_t mode) {
  SoundLockScope lock;
  core::LeastFormCallRecord("SoundParamUpdate", channel, mode, std::bit_cast<uint32_t>(level));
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
  core::LeastFormCallRecord("SoundLevelRampTo", std::bit_cast<uint32_t>(target), std::bit_cast<uint32_t>(duration));
}
TARN_GUEST_FUNCTION(SoundLevelRampTo);

void SoundParam18Apply(uint32_t, float emitter_value, float value) {
  SoundLockScope lock;
  core::LeastFormCallRecord("SoundParam18Apply", std::bit_cast<uint32_t>(emitter_value), std::bit_cast<uint32_t>(value));
}
TARN_GUEST_FUNCTION(SoundParam18Apply);

void ChannelSetRelease(uint32_t set) {
  if (set == 0) return;
  core::LeastFormCallRecord("ChannelSetRelease", set);
  ChannelSet& c = GuestRef<ChannelSet>(set);
  const uint16_t before = c.count;
  c.count = uint16_t(before - 1);
  if (before != 1) return;
  for (auto& slot : c.slots) {
    if (slot != 0) objects::RefCounted16ReleaseL(slot);
    slot = 0;
  }
  core::HeapFreeLocked(set);
}
TARN_GUEST_FUNCTION(ChannelSetRelease);

void GcMarkChannelSet(uint32_t set) {
  if (!core::GcVisitObject(set)) return;
  for (auto& slot : GuestRef<ChannelSet>(set).slots) {
    const uint32_t channel = core::GcRelocateField(slot);
    if (channel >= core::kGcPlainNumberLimit) objects::GcMarkLinkedRecord(channel);
  }
}
TARN_GUEST_FUNCTION(GcMarkChannelSet);

}  // namespace tarn::sound
