#include "game/sound/sound_front_end.h"

#include "bridge/guest_function.h"
#include "game/characters/sound_events.h"
#include "game/characters/sound_mix_presets.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/static_locks.h"
#include "game/core/resource_registry.h"
#include "game/objects/sound_records.h"
#include "game/sound/apib/sound_group_b_emitters.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/small_vector.h"
#include "game/sound/sound_object_emitters.h"
#include "game/sound/sound_request_records.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_sound_lock{"sound.lock"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_manager{"sound.manager"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_listener_record{"sound.listener_record"};

void SoundManagerCreate() {
  uint32_t manager = 0;
  {
    core::HeapLockScope lock;
    manager = core::HeapNew(sizeof(SoundManager));
  }
  if (manager == 0) return;
  core::GuestRef<SoundManager>(manager) = SoundManager{};
  *g_sound_manager = manager;
  if (*core::g_resource_registry == 0) return;
  using objects::SoundLevelSetLoad;
  using objects::StreamRecord168Load;
  using objects::StreamRecord264Load;
  const uint32_t loaders = *core::g_resource_registry + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
  core::ResourceHandlerRegister(loaders, objects::kStreamRecord168Kind, TARN_GUEST_ADDRESS(StreamRecord168Load));
  core::ResourceHandlerRegister(loaders, objects::kSoundLevelSetKind, TARN_GUEST_ADDRESS(SoundLevelSetLoad));
  core::ResourceHandlerRegister(loaders, objects::kStreamRecord264Kind, TARN_GUEST_ADDRESS(StreamRecord264Load));
  core::ResourceHandlerRegister(loaders, characters::kSoundMixPresetKind, TARN_GUEST_ADDRESS(SoundMixPresetLoad));
  core::ResourceHandlerRegister(loaders, characters::kSoundEventKind, TARN_GUEST_ADDRESS(SoundEventLoad));
}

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
    SoundEmitterStop(core::GuestRef<SoundObjectEmitterEntry>(entry).handle, 0, kSoundZero);
    core::HeapFreeLocked(entry);
    SmallVectorRemoveSwap16(core::GuestFieldAddress<SoundManager>(manager, m->object_emitters),
                            m->object_emitters.data + 4 * i);
    if (params != 0) core::GuestRef<objects::StreamRecord264>(params).started = 0;
    return;
  }
}
TARN_GUEST_FUNCTION(SoundRecordFree);

void SoundUpdateAll(uint32_t manager, uint32_t object, uint32_t /*mode*/, float fade_time) {
  if (manager == 0) return;
  SoundLockScope lock;
  SoundManager& m = core::GuestRef<SoundManager>(manager);
  if (m.enabled == 0 || m.started == 0) return;
  for (SoundManagerEntry& e : m.entries) {
    if (e.owner == 0 || e.owner != object) continue;
    SoundHandleStop(e.voice, fade_time);
    e.owner = 0;
  }
}
TARN_GUEST_FUNCTION(SoundUpdateAll);

}  // namespace tarn::sound
