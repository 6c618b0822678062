/*
 * Starts and ends the one processing engine, whose address in g_sound_proc_engine tells whether it
 * runs. The start makes the group's section first, because the engine is built while holding it;
 * the shutdown goes the other way and frees the section last. Between asking the worker to stop
 * and freeing anything stands a bounded wait for its thread.
 */
#include "game/sound/apib/path_processor_entries.h"

#include "game/core/guest_ref.h"
#include "game/sound/ambient/sound_proc_worker.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "game/sound/output/sound_output_shared.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/files.h"
#include "orvix/console/threads.h"
#include "orvix/log.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_sound_proc_engine{"sound.proc_engine"};

uint32_t PathProcessorInit() {
  if (*g_sound_proc_engine != 0) return 0;
  const uint32_t section = SoundHeapAlloc(kSoundProcSectionBytes);
  if (section == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "processing engine not started: no block for the API group's section");
    return 0;
  }
  // Initialised before its address is published, since the lock scope below enters it.
  orvix::console::RtlInitializeCriticalSection(section);
  *g_sound_api_b_lock = section;
  uint32_t engine = 0;
  {
    const SoundApiBLockScope lock;
    const uint32_t block = SoundHeapAlloc(sizeof(SoundProcEngine));
    engine = block == 0 ? 0 : SoundProcThreadStart(block);
    if (engine == 0) SoundHeapFree(block);
  }
  // Tested outside the scope above, so the section is no longer held when it is freed.
  if (engine == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "processing engine not started: no storage for it");
    *g_sound_api_b_lock = 0;
    SoundHeapFree(section);
    return 0;
  }
  *g_sound_proc_engine = engine;
  return 1;
}

int32_t SoundThreadWait(uint32_t handle_word, uint32_t milliseconds) {
  orvix::be<uint32_t>& handle = core::GuestRef<orvix::be<uint32_t>>(handle_word);
  if (orvix::console::GuestWaitForSingleObject(handle, milliseconds) == orvix::console::kWaitTimeout) return -1;
  orvix::console::GuestCloseHandle(handle);
  // Clearing the word in place marks the thread as gone, so that a closed handle is not waited on
  // again.
  handle = 0;
  return 0;
}

void PathProcessorShutdown() {
  const uint32_t engine = *g_sound_proc_engine;
  if (engine == 0) return;
  SoundProcEngine& e = core::GuestRef<SoundProcEngine>(engine);
  {
    // This scope ends before the wait, so callers of the section are not held up for as long as 25
    // seconds.
    const SoundApiBLockScope lock;
    PathEmittersClear(engine);
    orvix::store_shared_be(e.stop, uint32_t(1));
  }
  const uint32_t thread_word = engine + uint32_t(offsetof(SoundProcEngine, thread));
  if (e.thread != 0 && SoundThreadWait(thread_word, kSoundProcShutdownWaitMs) != 0) {
    ORVIX_LOG_ERROR(orvix::log::core(),
                    "processing engine {:08X}: the worker did not end in {} ms; the engine and its section are kept",
                    engine, kSoundProcShutdownWaitMs);
    // The engine word stays set too: a later PathProcessorInit answers 0, and a later shutdown
    // waits again.
    return;
  }
  SoundOutThreadSlotClearRunning(SoundOutputSharedGet(), kSoundProcThreadSlot);
  SoundProcEngineFree(engine);
  SoundHeapFree(engine);
  *g_sound_proc_engine = 0;
  const uint32_t section = *g_sound_api_b_lock;
  *g_sound_api_b_lock = 0;
  SoundHeapFree(section);
}

}  // namespace tarn::sound
