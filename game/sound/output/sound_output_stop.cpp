/*
 * Takes the output down in the order in which its parts stop being used: lists, thread, ring
 * voice, buffers, send bus, device record, engine ids and last the audio library. Everything after
 * the lists depends on SoundOutputThreadEnd: if the thread does not end in time, whatever it may
 * still touch stays allocated and the library stays up. The start's failure paths use the same
 * thread and voice steps.
 */
#include "game/sound/output/sound_output_stop.h"

#include <atomic>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/output/sound_output_lists.h"
#include "game/sound/output/sound_output_shared.h"
#include "game/sound/output/sound_output_start.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/output/sound_platform_voice.h"
#include "game/sound/output/sound_send_bus.h"
#include "orvix/console/audio.h"
#include "orvix/console/files.h"
#include "orvix/console/threads.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

namespace console = orvix::console;
using core::GuestRef;

std::atomic<uint32_t> g_thread_stop_ms{kSoundOutputThreadStopMs};
std::atomic<uint32_t> g_voice_stop_ms{kSoundOutputVoiceStopMs};

SoundOutputThread& Device(uint32_t device) { return GuestRef<SoundOutputThread>(device); }

}  // namespace

// Each wait reads its bound once as it begins, so a new value affects later waits only.
void SoundOutputSetStopBounds(uint32_t thread_ms, uint32_t voice_ms) {
  g_thread_stop_ms.store(thread_ms);
  g_voice_stop_ms.store(voice_ms);
}

bool SoundOutputThreadEnd(uint32_t device) {
  SoundOutputThread& d = Device(device);
  const uint32_t thread = d.thread;
  // With no thread there is nothing to wait for, so a repeated call succeeds.
  if (thread == 0) return true;
  console::GuestSetEvent(d.stop_event);
  // The caller holds mutex B, which the thread's phase-0 callback may be waiting for.
  const uint32_t bound = g_thread_stop_ms.load();
  const uint32_t waited = console::GuestWaitForSingleObject(thread, bound);
  if (waited != console::kWaitObject0) {
    ORVIX_LOG_ERROR(orvix::log::core(),
                    "sound output: the output thread did not end within {} ms (wait {:#x}); its device, ring and "
                    "voice are left to it",
                    bound, waited);
    return false;
  }
  console::GuestCloseHandle(thread);
  d.thread = 0;
  return true;
}

void SoundOutputVoiceRelease(uint32_t device) {
  SoundOutputThread& d = Device(device);
  const uint32_t voice = d.ring_voice;
  if (voice == 0) return;
  SoundOutPlatformStop(voice);
  const uint32_t bound = g_voice_stop_ms.load();
  // Counts sleeps of 1 ms, not measured time, so the real wait can be longer than the bound. A
  // bound of 0 checks once and releases at once.
  uint32_t waited = 0;
  while (SoundOutPlatformBusy(voice) == 1) {
    if (waited >= bound) {
      ORVIX_LOG_WARN(orvix::log::core(), "sound output: the ring voice still plays after {} ms; it is released", bound);
      break;
    }
    console::GuestSleep(1);
    ++waited;
  }
  SoundOutPlatformVoiceFinalize(voice);
  SoundHeapFree(voice);
  d.ring_voice = 0;
}

void SoundOutputStop(uint32_t slot) {
  const uint32_t device = GuestRef<be<uint32_t>>(slot);
  bool ended = true;
  if (device != 0) {
    SoundOutStreamListFreeAll();
    SoundOutReleaseListFreeAll();
    ended = SoundOutputThreadEnd(device);
    if (ended) {
      // The voice goes before the buffers because it plays straight out of the ring.
      SoundOutputVoiceRelease(device);
      const uint32_t globals = g_sound_output_globals.address();
      SoundHeapFreeAndClear(globals + uint32_t(offsetof(SoundOutputGlobals, frame_buffer)));
      SoundHeapFreeAndClear(globals + uint32_t(offsetof(SoundOutputGlobals, ring)));
      if (const uint32_t bus = *g_sound_out_send_bus; bus != 0) {
        SoundOutSendBusDtor(bus);
        SoundHeapFree(bus);
        *g_sound_out_send_bus = 0;
      }
      SoundOutputThreadDelete(device, kSoundOutDeleteFree);
    }
  }
  // This also runs when the slot held no device; ended is then still true, so the library is shut
  // down as well.
  SoundOutIdReleaseAll(SoundOutIdRegistryGet());
  // The thread that did not end still asks the library about its ring voice.
  if (ended) console::AudioEngineShutdown();
  g_sound_output_globals->device = 0;
}

}  // namespace tarn::sound
