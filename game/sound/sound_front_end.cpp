#include "game/sound/sound_front_end.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/static_locks.h"
#include "game/objects/game_object.h"
#include "orvix/sound/sound_engine.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_sound_lock{"sound.lock"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_manager{"sound.manager"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_engine_manager_instance{"sound.engine_manager_instance"};

void SoundManagerCreate() {
  uint32_t manager = 0;
  {
    core::HeapLockScope lock;
    manager = core::HeapNew(sizeof(SoundManager));
  }
  if (manager == 0) return;
  core::GuestRef<SoundManager>(manager) = SoundManager{};
  *g_sound_manager = manager;
}

namespace {

// Frees the manager's entries of voice.
void DropVoiceEntries(uint32_t manager, uint32_t voice) {
  if (manager == 0) return;
  for (SoundManagerEntry& e : core::GuestRef<SoundManager>(manager).entries) {
    if (e.owner != 0 && e.voice == voice) e.owner = 0;
  }
}

}  // namespace

void SoundLockStaticInit() {
  orvix::console::RtlInitializeCriticalSection(g_sound_lock.address());
  core::RegisterLockExitRoutine();
}
TARN_GUEST_FUNCTION(SoundLockStaticInit);

void SoundRecordFree(uint32_t manager, uint32_t record, uint32_t object) {
  if (record == 0) return;
  SoundLockScope lock;
  SoundRecord& r = core::GuestRef<SoundRecord>(record);
  orvix::sound::SoundEngineStop(r.voice, kSoundStopFadeTime);
  DropVoiceEntries(manager, r.voice);
  // The emitter must not keep the freed record.
  if (object != 0) {
    const uint32_t ext = core::GuestRef<objects::GameObject>(object).ext;
    const uint32_t emitter = ext != 0 ? uint32_t(core::GuestRef<objects::ObjectExtension>(ext).sound_emitter) : 0;
    if (emitter != 0 && core::GuestRef<SoundEmitter>(emitter).record == record) {
      core::GuestRef<SoundEmitter>(emitter).record = 0;
    }
  }
  core::HeapFreeLocked(record);
}
TARN_GUEST_FUNCTION(SoundRecordFree);

void SoundUpdateAll(uint32_t manager, uint32_t object, uint32_t /*mode*/, float fade_time) {
  if (manager == 0) return;
  SoundLockScope lock;
  SoundManager& m = core::GuestRef<SoundManager>(manager);
  if (m.enabled == 0 || m.started == 0) return;
  for (SoundManagerEntry& e : m.entries) {
    if (e.owner == 0 || e.owner != object) continue;
    orvix::sound::SoundEngineStop(e.voice, fade_time);
    e.owner = 0;
  }
}
TARN_GUEST_FUNCTION(SoundUpdateAll);

}  // namespace tarn::sound
