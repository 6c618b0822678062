#include "game/sound/sound_requests.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/sound_filter_effects.h"
#include "game/core/core_log.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/objects/sound_emitter.h"
#include "game/physics/shape_list.h"
#include "game/physics/variant_accessors.h"
#include "game/sound/api_a/sound_effect_types.h"
#include "game/sound/api_a/sound_source_requests.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_levels.h"
#include "game/sound/sound_packages.h"
#include "game/sound/sound_proximity.h"
#include "game/sound/sound_request_records.h"
#include "game/sound/sound_shuffle_bags.h"
#include "game/sound/sound_state_slots.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr int32_t kGlobalStates[kSoundGlobalStateCommandCount] = {1, 7,  0, 3,  3,  11, 5,  6,  8,  9, 10,
                                                                 11, 11, 3, 7, 12, 13, 14, 15, 5, 16};

// The owner's level from its sound component goes to every channel before its instance opens.
void OwnerLevelFollow(uint32_t manager, uint32_t owner) {
  const uint32_t component = objects::ObjectSoundComponentGet(owner);
  if (component == 0) return;
  SoundOwnerLevelApply(manager, owner, GuestRef<objects::SoundEmitter>(component).tuning[2], kSoundZero, 0);
}

// A positional source for the instance when the listener is near and the channel takes sources;
// kSoundNoHandle otherwise.
uint32_t SourceFor(const SoundManager& m, const SoundChannelEntry& entry, const SoundRequestDesc& d, int32_t key,
                   uint32_t owner, uint32_t definition) {
  if (SoundListenerInRange(*g_sound_manager, owner, d.flags, d.radius) == 0 || entry.no_source != 0) {
    return kSoundNoHandle;
  }
  const uint32_t source_class = m.mix_targets[(d.flags & kSoundRequestClassB) != 0 ? 1 : 0];
  const auto* listener = core::GuestRecordOrNull<SoundListenerRecord>(*g_sound_listener_record);
  if (source_class == kSoundNoHandle || listener == nullptr) return kSoundNoHandle;
  bridge::GuestStackFrame frame;
  const auto copy = frame.Local<be<uint32_t>>();
  *copy = definition;
  return SoundSourceCreate(key, source_class, listener->secondary_id, copy.address(), 1, 0, 0, 0, kSoundZero);
}

}  // namespace

int32_t SoundGlobalStateForCommand(uint32_t k) {
  return k < kSoundGlobalStateCommandCount ? kGlobalStates[k] : -1;
}

uint8_t SoundChannelActive(uint32_t, uint32_t owner, uint32_t request) {
  SoundLockScope lock;
  const SoundManager* m = SoundManagerRunning();
  if (m == nullptr || owner == 0) return 0;
  for (uint32_t i = 0; i < SoundListHeld(m->channel_records); ++i) {
    const auto* r = core::GuestRecordOrNull<SoundChannelRecord>(SoundListWord(m->channel_records, i));
    if (r != nullptr && r->request == request && r->owner == owner) return 1;
  }
  return 0;
}
TARN_GUEST_FUNCTION(SoundChannelActive);

uint32_t SoundChannelOpen(uint32_t manager, uint32_t request, uint8_t channel, uint8_t category, uint32_t owner) {
  SoundLockScope lock;
  bridge::GuestStackFrame frame;
  const auto definition = frame.Local<be<uint32_t>>();
  *definition = 0;
  SoundManager* m = core::GuestRecordOrNull<SoundManager>(manager);
  if (m == nullptr || m->enabled == 0 || m->started == 0) return kSoundNoHandle;
  if (m->base_packages_referenced == 0) SoundPackagesBaseLoad(manager);
  const auto* d = core::GuestRecordOrNull<SoundRequestDesc>(request);
  if (d == nullptr) return kSoundNoHandle;
  const uint32_t id = d->sound_id;
  if ((id >> 16) == (kSoundGlobalStateCommandBase >> 16)) {
    const uint32_t k = id - kSoundGlobalStateCommandBase;
    if (k < kSoundGlobalStateCommandCount) SoundGlobalStateRequest(manager, kGlobalStates[k]);
    return kSoundNoHandle;
  }
  if (id == kSoundNoHandle) return kSoundNoHandle;
  SoundModeDispatchChecked(definition.address(), id);
  if (*definition == 0) return kSoundNoHandle;
  const SoundChannelEntry* entry = SoundChannelEntryAt(*m, channel, "SoundChannelOpen");
  if (entry == nullptr) return kSoundNoHandle;
  int32_t key = -1;
  if (owner != 0 && entry->no_source == 0) {
    key = int32_t(owner);
    OwnerLevelFollow(manager, owner);
  }
  if (SoundCategoryAdmit(manager, category, owner) == 0) return kSoundNoHandle;
  SoundVariantBagsAdvance(manager);
  const int32_t handle = SoundEngineChannelOpen(key, int32_t(uint32_t(entry->engine_channel)), definition.address(), 0,
                                                kSoundZero, 0, kSoundChannelOpenWord);
  if (handle == -1) return kSoundNoHandle;
  const uint32_t source = SourceFor(*m, *entry, *d, key, owner, *definition);
  const uint32_t record = core::NewLockedZeroed(sizeof(SoundChannelRecord));
  if (record == 0 || !core::ShortArrayPushWord(core::GuestFieldAddress<SoundManager>(manager, m->channel_records), record)) {
    // Without its record nothing could stop or count the instance: it ends again.
    ORVIX_LOG_ERROR(core::CoreLog(), "SoundChannelOpen: no room to record instance {}; it is stopped", handle);
    if (record != 0) core::HeapFreeLocked(record);
    SoundInstanceStopFor(uint32_t(handle), 0, kSoundZero);
    if (source != kSoundNoHandle) SoundSourceStopFor(source, 0, kSoundZero);
    return kSoundNoHandle;
  }
  GuestRef<SoundChannelRecord>(record) = SoundChannelRecord{uint32_t(handle), request, owner, channel, category, {}, source};
  SoundCategoryCountAdd(*m, category, 1);
  ORVIX_LOG_INFO(core::CoreLog(), "sound {:08X} started on channel {} as instance {}", id, channel, handle);
  return uint32_t(handle);
}
TARN_GUEST_FUNCTION(SoundChannelOpen);

namespace {

// Where a part-of-object open keys its instance: the engine key and the record's source key, or
// refused when the owner names no such part.
struct PartKey {
  bool refused = false;
  int32_t key = -1;
  uint32_t source_key = 0;
};

// The two part-of-object opens: the record is listed before the engine is asked, and taken back
// out when the engine refuses.
template <class KeyOf>
uint32_t PartOpen(const char* routine, core::ShortArray SoundManager::*list, uint32_t request, uint8_t channel,
                  uint8_t category, uint32_t owner, KeyOf key_of) {
  SoundLockScope lock;
  const uint32_t manager = *g_sound_manager;
  SoundManager* m = SoundManagerRunning();
  const auto* d = core::GuestRecordOrNull<SoundRequestDesc>(request);
  if (m == nullptr || d == nullptr || d->sound_id == kSoundNoHandle) return kSoundNoHandle;
  bridge::GuestStackFrame frame;
  const auto definition = frame.Local<be<uint32_t>>();
  *definition = 0;
  SoundModeDispatchChecked(definition.address(), d->sound_id);
  if (*definition == 0) return kSoundNoHandle;
  const SoundChannelEntry* entry = SoundChannelEntryAt(*m, channel, routine);
  if (entry == nullptr) return kSoundNoHandle;
  const PartKey k = key_of(*entry);
  if (k.refused) return kSoundNoHandle;
  if (k.key != -1) OwnerLevelFollow(manager, owner);
  if (SoundCategoryAdmit(manager, category, owner) == 0) return kSoundNoHandle;
  core::ShortArray& records = m->*list;
  const uint32_t record = core::NewLockedZeroed(sizeof(SoundSourceRecord));
  if (record == 0 || !core::ShortArrayPushWord(core::GuestFieldAddress<SoundManager>(manager, records), record)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "{}: no room for the record of request {:#x}", routine, request);
    if (record != 0) core::HeapFreeLocked(record);
    return kSoundNoHandle;
  }
  GuestRef<SoundSourceRecord>(record) = SoundSourceRecord{0, request, owner, channel, category, {}, k.source_key, 0};
  SoundVariantBagsAdvance(manager);
  const int32_t handle = SoundEngineChannelOpen(k.key, int32_t(uint32_t(entry->engine_channel)), definition.address(),
                                                0, kSoundZero, 0, kSoundChannelOpenWord);
  if (handle == -1) {
    SoundListRemoveFree(manager, records, record);
    return kSoundNoHandle;
  }
  SoundSourceRecord& r = GuestRef<SoundSourceRecord>(record);
  r.handle = uint32_t(handle);
  r.source = SourceFor(*m, *entry, *d, k.key, owner, *definition);
  SoundCategoryCountAdd(*m, category, 1);
  return uint32_t(handle);
}

}  // namespace

uint32_t SoundChannelOpenVariant(uint32_t, uint32_t request, uint8_t channel, uint8_t category, uint32_t owner,
                                 uint32_t variant) {
  return PartOpen("SoundChannelOpenVariant", &SoundManager::physics_sources, request, channel, category, owner,
                  [&](const SoundChannelEntry& entry) {
                    PartKey k;
                    const uint32_t linked = owner != 0 ? objects::GetLinkedObjectIfIdle(owner) : 0;
                    // A slot index past a byte is past every variant's slots.
                    if (linked != 0 && variant <= UINT8_MAX) k.source_key = physics::GetVariantSlotA(linked, uint8_t(variant));
                    if (k.source_key != 0 && entry.no_source == 0) k.key = int32_t(k.source_key);
                    return k;
                  });
}
TARN_GUEST_FUNCTION(SoundChannelOpenVariant);

uint32_t SoundChannelOpenShape(uint32_t, uint32_t request, uint8_t channel, uint8_t category, uint32_t owner,
                               uint8_t shape) {
  return PartOpen("SoundChannelOpenShape", &SoundManager::shape_sources, request, channel, category, owner,
                  [&](const SoundChannelEntry& entry) {
                    PartKey k;
                    if (owner == 0) return k;
                    const objects::GameObject& o = GuestRef<objects::GameObject>(owner);
                    // Only an object with its extension has a shape list to name.
                    const uint32_t list = (o.type & objects::ObjectTypeBits::kExtension) != 0 && o.ext != 0
                                              ? uint32_t(GuestRef<objects::ObjectExtension>(o.ext).physics_side)
                                              : 0;
                    k.source_key = list != 0 ? physics::ShapeListEntry(list, shape) : 0;
                    k.refused = k.source_key == 0;
                    if (!k.refused && entry.no_source == 0) k.key = int32_t(k.source_key);
                    return k;
                  });
}
TARN_GUEST_FUNCTION(SoundChannelOpenShape);

void SoundVoiceCreate(uint32_t, uint32_t request, uint8_t channel, uint8_t category, uint32_t, uint32_t owner,
                      float delay) {
  SoundLockScope lock;
  const uint32_t manager = *g_sound_manager;
  SoundManager* m = SoundManagerRunning();
  const auto* d = core::GuestRecordOrNull<SoundRequestDesc>(request);
  if (m == nullptr || d == nullptr) return;
  bridge::GuestStackFrame frame;
  const auto definition = frame.Local<be<uint32_t>>();
  *definition = 0;
  SoundModeDispatchChecked(definition.address(), d->sound_id);
  if (*definition == 0) return;
  const uint32_t voice = core::NewLockedZeroed(sizeof(SoundVoiceRecord));
  if (voice == 0 || !core::ShortArrayPushWord(core::GuestFieldAddress<SoundManager>(manager, m->voices), voice)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SoundVoiceCreate: no room for the voice of request {:#x}", request);
    if (voice != 0) core::HeapFreeLocked(voice);
    return;
  }
  GuestRef<SoundVoiceRecord>(voice) =
      SoundVoiceRecord{request, owner, channel, category, {}, delay, double(core::GameClockElapsedFloat())};
}
TARN_GUEST_FUNCTION(SoundVoiceCreate);

void SoundEntryStop(uint32_t, uint32_t handle, uint32_t, uint32_t mode, float fade_time) {
  SoundLockScope lock;
  const uint32_t manager = *g_sound_manager;
  SoundManager* m = SoundManagerRunning();
  if (m == nullptr) return;
  SoundInstanceStopFor(handle, mode, fade_time);
  const auto same_handle = [handle](const SoundPlayingRecordHead& r) { return r.handle == handle; };
  if (const uint32_t r = SoundRecordFirst(m->channel_records, same_handle); r != 0) {
    const uint32_t source = GuestRef<SoundChannelRecord>(r).source;
    if (source != kSoundNoHandle) SoundSourceStopFor(source, mode, fade_time);
    SoundRecordRemove(manager, m->channel_records, r);
  }
  // A source record's source is left to the engine.
  for (core::ShortArray* list : {&m->physics_sources, &m->shape_sources}) {
    if (const uint32_t r = SoundRecordFirst(*list, same_handle); r != 0) SoundRecordRemove(manager, *list, r);
  }
}
TARN_GUEST_FUNCTION(SoundEntryStop);

void SoundStopByDesc(uint32_t, uint32_t request, uint32_t owner, uint32_t, uint32_t mode, float fade_time) {
  SoundLockScope lock;
  const uint32_t manager = *g_sound_manager;
  SoundManager* m = SoundManagerRunning();
  if (m == nullptr) return;
  const auto matches = [request, owner](const SoundPlayingRecordHead& r) {
    return r.request == request && (owner == 0 || r.owner == owner);
  };
  for (const uint32_t r : SoundRecordsMatching(m->channel_records, matches)) {
    const SoundChannelRecord c = GuestRef<SoundChannelRecord>(r);
    SoundInstanceStopFor(c.handle, mode, fade_time);
    if (c.source != kSoundNoHandle) SoundSourceStopFor(c.source, mode, fade_time);
    SoundRecordRemove(manager, m->channel_records, r);
  }
  SoundVoicesDrop(manager, [request, owner](const SoundVoiceRecord& v) {
    return v.request == request && (owner == 0 || v.owner == owner);
  });
}
TARN_GUEST_FUNCTION(SoundStopByDesc);

void SoundChannelStop(uint32_t, uint8_t channel, uint32_t, uint32_t mode, float fade_time) {
  SoundLockScope lock;
  const uint32_t manager = *g_sound_manager;
  SoundManager* m = core::GuestRecordOrNull<SoundManager>(manager);
  if (m == nullptr || m->enabled == 0) return;
  const SoundChannelEntry* entry = SoundChannelEntryAt(*m, channel, "SoundChannelStop");
  if (entry == nullptr) return;
  const int32_t engine_channel = int32_t(uint32_t(entry->engine_channel));
  if (fade_time > kSoundZero) {
    SoundStopOwner(engine_channel, fade_time, mode);
  } else {
    SoundStopOwner(engine_channel, kSoundZero, 0);
  }
  SoundRecordsRemoveMatching(manager, [channel](const SoundPlayingRecordHead& r) { return r.channel == channel; });
  SoundVoicesDrop(manager, [channel](const SoundVoiceRecord& v) { return v.channel == channel; });
}
TARN_GUEST_FUNCTION(SoundChannelStop);

void SoundEffectFactoryRegister(uint32_t manager) {
  SoundLockScope lock;
  SoundManager* m = core::GuestRecordOrNull<SoundManager>(manager);
  if (m == nullptr || m->enabled == 0 || m->effects_registered != 0) return;
  characters::SoundFilterEffectClassesInit();
  bridge::GuestStackFrame frame;
  const auto desc = frame.Local<SoundEffectTypeDesc>();
  const uint32_t creates[2] = {TARN_GUEST_ADDRESS(SoundFilterEffect4Create),
                                TARN_GUEST_ADDRESS(SoundFilterEffect1Create)};
  for (uint32_t i = 0; i < 2; ++i) {
    *desc = SoundEffectTypeDesc{creates[i], TARN_GUEST_ADDRESS(SoundFilterEffectDestroy)};
    const uint32_t handle = core::GuestFieldAddress<SoundManager>(manager, m->effect_types[i]);
    // A refusal leaves the earlier type in place; the next call registers both anew.
    if (int32_t(SoundEffectTypeRegister(desc.address(), handle)) < 0) return;
  }
  m->effects_registered = 1;
}
TARN_GUEST_FUNCTION(SoundEffectFactoryRegister);

}  // namespace tarn::sound
