/*
 * Holds the globals that the sound code shares, builds the manager and ends what a single object
 * has playing. SoundLockStaticInit has to come before anything that takes the lock.
 * SoundManagerCreate then fills a manager completely before putting it in the global, and
 * registers the record loaders afterwards. The two stopping entries find the manager through that
 * global, under the lock, and do nothing when it is absent or not in the needed state. Both tell
 * the engine to stop before they drop the bookkeeping that names the sounds.
 */
#include "game/sound/sound_front_end.h"

#include "bridge/guest_function.h"
#include "game/characters/sound_events.h"
#include "game/characters/sound_mix_presets.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/static_locks.h"
#include "game/core/resource_registry.h"
#include "game/objects/object_services.h"
#include "game/objects/sound_records.h"
#include "game/physics/variant_accessors.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/apib/ambient_area_entries.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/small_vector.h"
#include "game/sound/sound_object_emitters.h"
#include "game/sound/sound_package_loader.h"
#include "game/sound/cues/sound_cues.h"
#include "game/sound/sound_request_records.h"

#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_sound_lock{"sound.lock"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_manager{"sound.manager"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_listener_record{"sound.listener_record"};

namespace {

// A block of the game heap, zero-filled; 0 when the heap has no room.
uint32_t ZeroedBlock(uint32_t size) {
  // The block is cleared before the heap lock is released, so nobody else holding that lock meets
  // it with stale contents.
  core::HeapLockScope lock;
  const uint32_t block = core::HeapNew(size);
  if (block != 0) orvix::console::GuestMemset(block, 0, size);
  return block;
}

// A new manager with its defaults, its extra block and its default state record, the loader
// thread running; 0 (logged) when the heap has no room for them.
uint32_t ManagerNew() {
  // The zero fill leaves enabled and started at 0, so the frame step and SoundStopAll pass over a
  // new manager until both are set elsewhere.
  SoundLockScope lock;
  const uint32_t manager = ZeroedBlock(sizeof(SoundManager));
  const uint32_t extra = ZeroedBlock(sizeof(SoundOverrideRecord));
  const uint32_t defaults = ZeroedBlock(sizeof(objects::SoundLevelSet));
  // All three blocks are asked for before the test, so one check covers every failure. If only the
  // third fails, the first two are freed and 0 is returned.
  if (manager == 0 || extra == 0 || defaults == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "SoundManagerCreate: no room for the sound manager; there is no sound");
    for (const uint32_t block : {manager, extra, defaults}) {
      if (block != 0) core::HeapFreeLocked(block);
    }
    return 0;
  }
  SoundManager& m = core::GuestRef<SoundManager>(manager);
  // Source class 0 is not the mark for none, so the zero fill is not enough here; the -1 is stored
  // as 0xFFFFFFFF in these unsigned words.
  m.mix_targets[0] = uint32_t(kSoundNoSourceClass);
  m.mix_targets[1] = uint32_t(kSoundNoSourceClass);
  m.source_class_arg_a = kSoundNoSourceClass;
  // Left at 0, this would read as a request for state 0, and GlobalStateApply would carry it out
  // once the manager is enabled.
  m.requested_state = -1;
  m.current_state = -1;
  m.extra_block = extra;
  // This record is not reference counted: SoundFrameUpdate skips a state slot that holds it
  // instead of releasing it.
  m.default_set = defaults;
  // Until the global holds the manager the thread's passes find none.
  SoundLoaderStart();
  return manager;
}

}  // namespace

void SoundManagerCreate() {
  const uint32_t manager = ManagerNew();
  // Without a manager no loader is registered either.
  if (manager == 0) return;
  {
    SoundLockScope lock;  // the loader thread, running already, reads the global under it
    *g_sound_manager = manager;
  }
  // The manager stays in the global even when there is no registry; only the loaders are left out.
  if (*core::g_resource_registry == 0) return;
  using objects::SoundLevelSetLoad;
  using objects::StreamRecord168Load;
  using objects::StreamRecord264Load;
  const uint32_t loaders = *core::g_resource_registry + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
  // In this order: a full handler set keeps the ones registered first.
  core::ResourceHandlerRegister(loaders, objects::kStreamRecord168Kind, TARN_GUEST_ADDRESS(StreamRecord168Load));
  core::ResourceHandlerRegister(loaders, characters::kSoundMixPresetKind, TARN_GUEST_ADDRESS(SoundMixPresetLoad));
  core::ResourceHandlerRegister(loaders, objects::kSoundLevelSetKind, TARN_GUEST_ADDRESS(SoundLevelSetLoad));
  core::ResourceHandlerRegister(loaders, objects::kStreamRecord264Kind, TARN_GUEST_ADDRESS(StreamRecord264Load));
  core::ResourceHandlerRegister(loaders, characters::kSoundEventKind, TARN_GUEST_ADDRESS(SoundEventLoad));
  SoundCueHandlersRegister(loaders);
}

// Must run before the first SoundLockScope, which enters the critical section without checking
// that it was initialised.
void SoundLockStaticInit() {
  orvix::console::RtlInitializeCriticalSection(g_sound_lock.address());
  core::RegisterLockExitRoutine();
}
TARN_GUEST_FUNCTION(SoundLockStaticInit);

void SoundRecordFree(uint32_t, uint32_t params, uint32_t object) {
  SoundLockScope lock;
  const uint32_t manager = *g_sound_manager;
  const SoundManager* m = core::GuestRecordOrNull<SoundManager>(manager);
  // Object 0 never has an emitter: it releases none.
  if (m == nullptr || m->host_registered == 0 || object == 0) return;
  for (uint32_t i = 0; i < SoundListHeld(m->object_emitters); ++i) {
    const uint32_t entry = SoundListWord(m->object_emitters, i);
    if (entry == 0 || core::GuestRef<SoundObjectEmitterEntry>(entry).object != object) continue;
    // The handle is read out of the entry here, so this has to come before the entry is freed.
    AmbientAreaFadeEntry(core::GuestRef<SoundObjectEmitterEntry>(entry).handle, kSoundZero, 0);
    core::HeapFreeLocked(entry);
    // The removal takes the address of the list's slot, not of the entry: slots are 4 bytes, so
    // index 2 lies at data + 8. The return below means the changed list is not walked further.
    SmallVectorRemoveSwap16(core::GuestFieldAddress<SoundManager>(manager, m->object_emitters),
                            m->object_emitters.data + 4 * i);
    // Reached only when an entry matched; otherwise the byte keeps its value.
    if (params != 0) core::GuestRef<objects::StreamRecord264>(params).started = 0;
    return;
  }
}
TARN_GUEST_FUNCTION(SoundRecordFree);

namespace {

// Stops key's instances on every channel in use and its sources in both source classes.
void KeyStop(const SoundManager& m, uint32_t key, uint32_t mode, float fade_time) {
  for (uint32_t i = 0; i < m.channel_count && i < kSoundChannelEntryCount; ++i) {
    // Our engine selects a channel's instances by the channel's engine object.
    const int32_t channel = int32_t(uint32_t(m.channel_entries[i].engine_channel));
    // The mode matters to the channels only with a fade. A time of zero or below takes the
    // immediate stop, while the source classes below get the time and mode as given.
    if (fade_time > kSoundZero) {
      SoundStopKey(int32_t(key), channel, fade_time, mode);
    } else {
      SoundStopKeyNow(int32_t(key), channel);
    }
  }
  SoundSourceClassStopKey(key, m.mix_targets[0], 0, mode, fade_time);
  SoundSourceClassStopKey(key, m.mix_targets[1], 0, mode, fade_time);
}

}  // namespace

void SoundUpdateAll(uint32_t, uint32_t owner, uint32_t, uint32_t mode, float fade_time) {
  SoundLockScope lock;
  const uint32_t manager = *g_sound_manager;
  const SoundManager* m = SoundManagerRunning();
  if (m == nullptr) return;
  KeyStop(*m, owner, mode, fade_time);
  // Owner 0 has no linked object to look up, though its own key has already been stopped above.
  if (const uint32_t linked = owner != 0 ? objects::GetLinkedObjectIfIdle(owner) : 0; linked != 0) {
    for (uint32_t j = 0; j < physics::GetVariantSlotA0(linked); ++j) {
      // The variant keys belong to the linked object, so stopping by owner alone would leave their
      // instances sounding.
      KeyStop(*m, physics::GetVariantSlotA(linked, uint8_t(j)), mode, fade_time);
    }
  }
  // Records go by their owner field, not by key, and only after the stops above have reached the
  // engine.
  SoundRecordsRemoveMatching(manager, [owner](const SoundPlayingRecordHead& r) { return r.owner == owner; });
  // These voices are still waiting for their delay. Left in the list, DueVoicesOpen would start
  // them after the owner had been silenced.
  SoundVoicesDrop(manager, [owner](const SoundVoiceRecord& v) { return v.owner == owner; });
}
TARN_GUEST_FUNCTION(SoundUpdateAll);

}  // namespace tarn::sound
