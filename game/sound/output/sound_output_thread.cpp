#include "game/sound/output/sound_output_thread.h"

#include <algorithm>
#include <atomic>

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_event_list.h"
#include "game/sound/output/sound_output_start.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/output/sound_output_streams.h"
#include "orvix/console/threads.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

namespace console = orvix::console;
using core::GuestRef;

SoundOutputThread& Device(uint32_t device) { return GuestRef<SoundOutputThread>(device); }

std::atomic<uint64_t> g_frames_filled{0};

bool StopSet(uint32_t event) { return console::GuestWaitForSingleObject(event, 0) == console::kWaitObject0; }

// Waits for a mutex or the stop event: true with the mutex held and no stop seen; false once the
// stop is seen, with held telling whether the mutex was taken all the same. A wait the lock gave
// up on (logged there) is tried again after a sleep.
bool TakeOrStop(uint32_t (*lock)(uint32_t), uint32_t event, bool& held) {
  for (;;) {
    held = lock(event) == kSoundLockAcquired;
    if (StopSet(event)) return false;
    if (held) return true;
    console::GuestSleep(kSoundOutputSleepMs);
  }
}

void Callback(uint32_t device, uint32_t phase) {
  const SoundOutputThread& d = Device(device);
  const uint32_t callback = d.base.word28;
  if (callback != 0) {
    bridge::GuestInvoke<void>(callback, uint32_t(uint16_t(d.processor)), uint32_t(uint16_t(d.callback_tag)), phase);
  }
}

// Step 3 of the thread: mutex B is held.
void Pass(uint32_t device) {
  Callback(device, kSoundOutputPhaseBegin);
  SoundOutStreamListService(device, kSoundOutStreamPlaying);
  const uint32_t voice = Device(device).ring_voice;
  if (voice != 0) {
    bridge::GuestStackFrame frame;
    auto position = frame.Local<be<uint32_t>>();
    if (SoundOutPlatformQuery(voice, position.address()) != 0) SoundOutputFillToPosition(device, *position);
  }
  SoundMgrDeferredRun();
}

void EndThread(bool held_b) {
  if (held_b) SoundUnlockB();
}

}  // namespace

uint32_t SoundOutputThreadMain(uint32_t device) {
  if (device == 0) return 0;
  const uint32_t event = Device(device).stop_event;
  bool held = false;
  if (!TakeOrStop(SoundLockBOrEvent, event, held)) {
    EndThread(held);
    return 0;
  }
  for (;;) {
    Pass(device);
    SoundUnlockB();
    if (!TakeOrStop(SoundLockAOrEvent, event, held)) {
      // Phase 0 is only ever called under mutex A.
      if (held) {
        Callback(device, kSoundOutputPhaseEnd);
        SoundUnlockA();
      }
      return 0;
    }
    Callback(device, kSoundOutputPhaseEnd);
    SoundUnlockA();
    console::GuestSleep(kSoundOutputSleepMs);
    if (!TakeOrStop(SoundLockBOrEvent, event, held)) {
      EndThread(held);
      return 0;
    }
  }
}
TARN_GUEST_FUNCTION(SoundOutputThreadMain);

void SoundOutputFillToPosition(uint32_t device, uint32_t position) {
  const SoundOutputGlobals& g = *g_sound_output_globals;
  const uint32_t fill = g.fill;
  if (position == fill) return;
  const uint32_t distance = position > fill ? position - fill : uint32_t(g.ring_size) - fill + position;
  const uint32_t frame_size = g.frame_size;
  const uint32_t count = frame_size == 0 ? 0 : distance / frame_size;
  SoundOutputFillFrames(device, int32_t(count));
}

void SoundOutputFillFrames(uint32_t device, int32_t count) {
  if (count <= 0) return;
  const uint32_t source = Device(device).source;
  bridge::GuestStackFrame frame;
  auto request = frame.Local<SoundOutPullRequest>();
  auto produced = frame.Local<be<uint32_t>>();
  *produced = 0;
  for (int32_t i = 0; i < count; ++i) {
    SoundOutputGlobals& g = *g_sound_output_globals;
    const uint32_t frame_size = g.frame_size;
    const uint32_t frame_bytes = g.frame_bytes;
    const uint32_t buffer = g.frame_buffer;
    request->frames = frame_bytes == 0 ? 0 : frame_size / frame_bytes;
    request->destination = buffer;
    const int32_t status = SoundOutCallPull(source, request.address(), produced.address(), 0);
    // An answer past the request is the full frame.
    const uint32_t bytes = uint32_t(std::min<uint64_t>(uint64_t(uint32_t(*produced)) * frame_bytes, frame_size));
    switch (status) {
      case 1: case 2: case 4: case 6:
        SoundMemFill(buffer + bytes, 0, frame_size - bytes);
        break;
      case 3: case 7: case 8:
        SoundMemFill(buffer, 0, frame_size);
        break;
      default:
        // A failed pull leaves the last frame in the buffer: zero what it did not produce, so that
        // the ring does not repeat old sound.
        if (status < 0) SoundMemFill(buffer + bytes, 0, frame_size - bytes);
        break;
    }
    if (SoundOutputRingWrite() == 1) {
      // The library reads the ring while it plays: it sees the frame only once told.
      const uint32_t voice = Device(device).ring_voice;
      if (voice != 0) SoundOutPlatformBufferWritten(voice, frame_size);
      const uint32_t ring_size = g.ring_size;
      const uint32_t next = uint32_t(g.fill) + frame_size;
      g.fill = ring_size == 0 ? next : next % ring_size;
      if (frame_bytes != 0) g_frames_filled.fetch_add(frame_size / frame_bytes);
    }
  }
}

uint64_t SoundOutputFramesFilled() { return g_frames_filled.load(); }
void SoundOutputFramesReset() { g_frames_filled.store(0); }

uint32_t SoundOutputRingWrite() {
  const SoundOutputGlobals& g = *g_sound_output_globals;
  const uint32_t fill = g.fill;
  const uint32_t ring_size = g.ring_size;
  const uint32_t frame_size = g.frame_size;
  if (fill > ring_size || g.ring == 0 || g.frame_buffer == 0) return 0;
  uint32_t first = frame_size;
  uint32_t rest = 0;
  if (frame_size > ring_size - fill) {
    first = ring_size - fill;
    rest = frame_size - first;
  }
  SoundMemCopy(g.ring + fill, g.frame_buffer, first);
  if (rest != 0) SoundMemCopy(g.ring, g.frame_buffer + first, rest);
  return 1;
}

}  // namespace tarn::sound
