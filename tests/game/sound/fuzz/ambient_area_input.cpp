/*
 * Plays one area description through the engine's entry points on a hand-driven clock. The
 * engine's time source is swapped for Counter and Frequency, so its time moves only when the run
 * adds to g_ambient_fuzz_now. The source and the locks are set up before the first entry call, and
 * the saved source is put back after the last. The checks share one failure string, and the heap
 * comparison runs only while it is still empty.
 */
#include "tests/game/sound/fuzz/ambient_area_input.h"

#include <algorithm>
#include <cstring>

#include "game/core/guest_ref.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/ambient/ambient_host.h"
#include "game/sound/apib/ambient_area_entries.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/guest_program.h"

namespace tarn::test {

namespace {

using core::GuestRef;
using sound::AmbientAreaDesc;

constexpr uint32_t kBufferBytes = 4096;
constexpr uint32_t kPasses = 6;

// Not reset between runs, so in one process each run's clock starts where the last one stopped.
int64_t g_ambient_fuzz_now = 0;
uint32_t Counter(int64_t& value) {
  value = g_ambient_fuzz_now;
  return 1;
}
uint32_t Frequency(int64_t& value) {
  value = 1000;
  return 1;
}

// A pointer word of the description: 0 stays, any other value lands inside the buffer.
void IntoBuffer(orvix::be<uint32_t>& word, uint32_t buffer) {
  // The value wraps modulo 4096: 5000 becomes buffer + 904, and a non-zero multiple of 4096
  // becomes the buffer's first byte.
  if (word != 0) word = buffer + uint32_t(word) % kBufferBytes;
}

}  // namespace

std::string AmbientAreaInputRun(const uint8_t* data, size_t size) {
  GuestProgram program("ambient_area_fuzz");
  const sound::SoundTimeSource saved = sound::g_sound_time_source;
  sound::g_sound_time_source = {Counter, Frequency};
  sound::SoundLocksCreate();
  sound::SoundUnlockB();
  sound::SoundUnlockA();
  sound::AmbientPlaybackOpsStaticInit();
  const uint32_t desc = orvix::console::GuestMalloc(sizeof(AmbientAreaDesc));
  const uint32_t buffer = orvix::console::GuestMalloc(kBufferBytes);
  orvix::console::GuestMemset(desc, 0, sizeof(AmbientAreaDesc));
  orvix::console::GuestMemset(buffer, 0, kBufferBytes);
  // With a 156-byte description, a 200-byte input leaves 44 bytes for the buffer. A shorter input
  // than the description leaves the rest of both blocks zero.
  const size_t head = std::min<size_t>(size, sizeof(AmbientAreaDesc));
  std::memcpy(&GuestRef<uint8_t>(desc), data, head);
  std::memcpy(&GuestRef<uint8_t>(buffer), data + head, std::min<size_t>(size - head, kBufferBytes));
  AmbientAreaDesc& d = GuestRef<AmbientAreaDesc>(desc);
  IntoBuffer(d.points, buffer);
  IntoBuffer(d.angles, buffer);
  if (d.bed_sounds.mode == 1) IntoBuffer(d.bed_sounds.value, buffer);
  // Half the inputs may ask for positioned areas.
  sound::g_ambient_layer->positioning = size % 2;
  sound::g_ambient_layer->initialised = 1;
  const uint32_t before = *sound::g_sound_heap_bytes;
  std::string failure;
  const uint32_t area = sound::AmbientAreaCreateEntry(desc, 0x77);
  if (area == sound::kAmbientEntryFailed) {
    if (core::GuestRef<sound::SoundList>(sound::AmbientAreaList()).count != 0) failure = "a refused area is still listed";
  } else {
    for (uint32_t pass = 0; pass < kPasses; ++pass) {
      // The steps grow from 250 to 735 ticks, 2955 over the six passes. The update comes before
      // the pass's request, so what pass 1 asks for first meets an update in pass 2.
      g_ambient_fuzz_now += 250 + 97 * pass;
      sound::AmbientAreaUpdateEntry();
      if (pass == 1) sound::AmbientAreaRequestEntry(area, 0.5f, 100);
      if (pass == 2) sound::AmbientAreaPauseEntry(area, 0, 0.1f);
      if (pass == 3) sound::AmbientAreaResumeEntry(area, 0, 0.1f);
      if (pass == 4) sound::AmbientAreaRequestOffEntry(area, 0.0f, 0);
    }
    sound::AmbientAreaFadeEntry(area, 0.2f, 0);
    g_ambient_fuzz_now += 1000;
    sound::AmbientAreaUpdateEntry();
    if (sound::AmbientAreaFinishedEntry(area) != 1) failure = "a faded area is still alive";
    sound::AmbientAreaDestroyEntry(area);
  }
  if (failure.empty() && *sound::g_sound_heap_bytes != before) {
    failure = "the engine heap holds " + std::to_string(*sound::g_sound_heap_bytes - before) + " bytes more";
  }
  sound::SoundLocksDestroy();
  sound::g_sound_time_source = saved;
  orvix::console::GuestFree(buffer);
  orvix::console::GuestFree(desc);
  return failure;
}

}  // namespace tarn::test
