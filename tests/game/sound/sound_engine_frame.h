// The engine's part of the front end's frame step, for tests whose engine is the manager and its
// device alone: one instance pass, which ends in the manager's frame (the allocation pass, the
// device's update, the playlists). The engine-started word is raised for the pass, and the event
// registries that the pass makes are freed after it, so that the engine heap's count stays the
// test's own. The whole step holds mutex A: other threads post under it and read the raised word
// and the registries.
#pragma once

#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_listeners.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_process.h"

namespace tarn::sound {

inline void SoundEngineFrame() {
  SoundLockAScope lock;
  const uint32_t started = *g_sound_engine_started;
  *g_sound_engine_started = 1;
  SoundInstancesProcess();
  *g_sound_engine_started = started;
  if (const uint32_t a = *g_sound_registry_a; a != 0) {
    SoundRegistryDestroyA(a);
    SoundHeapFree(a);
    *g_sound_registry_a = 0;
  }
  if (const uint32_t b = *g_sound_registry_b; b != 0) {
    SoundRegistryDestroyB(b);
    SoundHeapFree(b);
    *g_sound_registry_b = 0;
  }
}

}  // namespace tarn::sound
