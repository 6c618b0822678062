#include "game/sound/output/sound_output_device.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/output/sound_out_node.h"
#include "orvix/console/files.h"
#include "orvix/console/threads.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRecordOrNull;
using core::GuestRef;

std::mutex& FaultsMutex() {
  static std::mutex m;
  return m;
}

SoundOutputDeviceFaults& Faults() {
  static SoundOutputDeviceFaults faults;
  return faults;
}

SoundOutputDeviceFaults CurrentFaults() {
  std::lock_guard<std::mutex> hold(FaultsMutex());
  return Faults();
}

// The loads in progress: id -> polls left before the load ends.
struct SoundDeviceLoads {
  std::mutex m;
  std::map<int32_t, uint32_t> pending;
  int32_t next = 0;
};

SoundDeviceLoads& Loads() {
  static SoundDeviceLoads loads;
  return loads;
}

// The voice manager's voices that were started and not stopped, each with its playback.
struct SoundPlayingVoices {
  std::mutex m;
  std::map<int32_t, uint32_t> playing;
  std::set<int32_t> paused;
};

// The output thread of the one voice manager: its handle (0 when none runs) and its stop word.
struct VoiceWatchThread {
  std::mutex m;
  uint32_t handle = 0;
  std::atomic<uint32_t> running_for{0};  // the voice manager it serves; 0 tells it to end
  std::atomic<uint64_t> passes{0};
};

VoiceWatchThread& OutputThread() {
  static VoiceWatchThread thread;
  return thread;
}

SoundPlayingVoices& Voices() {
  static SoundPlayingVoices voices;
  return voices;
}

struct SendLog {
  std::mutex m;
  SoundDeviceSends sends;
};

SendLog& Sends() {
  static SendLog log;
  return log;
}

}  // namespace

void SoundOutputDeviceSetFaults(const SoundOutputDeviceFaults& faults) {
  std::lock_guard<std::mutex> hold(FaultsMutex());
  Faults() = faults;
}

uint32_t SoundOutputDeviceAvailable(uint32_t) { return CurrentFaults().unavailable ? 0 : 1; }

uint32_t SoundOutputDeviceVoiceCheck(uint32_t) { return CurrentFaults().unavailable ? 0 : 1; }

uint32_t SoundOutputDeviceCanPlayWave(uint32_t, uint32_t wave) {
  return wave != 0 && !CurrentFaults().refuse_wave ? 1 : 0;
}

void SoundOutputDeviceSendParams(uint32_t, uint32_t handle, uint32_t params) {
  std::lock_guard<std::mutex> hold(Sends().m);
  SoundDeviceSends& s = Sends().sends;
  s.last[s.sent % kSoundDeviceSentKept][0] = handle;
  s.last[s.sent % kSoundDeviceSentKept][1] = params;
  ++s.sent;
}

uint32_t SoundOutputDeviceReleaseSend(uint32_t, uint32_t) {
  if (CurrentFaults().refuse_release) return 0;
  std::lock_guard<std::mutex> hold(Sends().m);
  ++Sends().sends.released;
  return 1;
}

SoundDeviceSends SoundOutputDeviceSends() {
  std::lock_guard<std::mutex> hold(Sends().m);
  return Sends().sends;
}

void SoundOutputDeviceSendsReset() {
  std::lock_guard<std::mutex> hold(Sends().m);
  Sends().sends = SoundDeviceSends{};
}

uint32_t SoundOutputObjectReleaseHandle(uint32_t object_a, uint32_t) {
  return object_a != 0 && !CurrentFaults().refuse_release ? 1 : 0;
}

void SoundReleaseObjectRef(uint32_t slot) {
  be<uint32_t>& word = GuestRef<be<uint32_t>>(slot);
  const uint32_t object = word;
  if (object == 0) return;
  SoundOutCallDelete(object, kSoundOutDeleteFree);
  word = 0;
}
TARN_GUEST_FUNCTION(SoundReleaseObjectRef);

namespace {

// The playbacks of the voices playing now, taken apart from the voice lock so that no callback
// runs under it.
std::vector<uint32_t> PlayingPlaybacks() {
  std::lock_guard<std::mutex> hold(Voices().m);
  std::vector<uint32_t> playbacks;
  for (const auto& [id, playback] : Voices().playing) {
    if (playback != 0) playbacks.push_back(playback);
  }
  return playbacks;
}

// The manager's event list runs on the output device's thread.
void OutputThreadPass(uint32_t voice_manager) {
  const SoundOutScheduler& s = GuestRef<SoundOutScheduler>(voice_manager);
  const uint32_t callbacks = s.ops;
  if (s.initialised == 0 || callbacks == 0) return;
  const uint32_t is_playing = GuestRef<be<uint32_t>>(callbacks + kSoundOutputIsPlayingCallback * 4);
  if (is_playing == 0) return;
  for (const uint32_t playback : PlayingPlaybacks()) {
    if (OutputThread().running_for.load() != voice_manager) return;
    bridge::GuestInvoke<uint32_t>(is_playing, int32_t(-1), playback);
  }
}

}  // namespace

void SoundVoiceManagerStartThread(uint32_t voice_manager) {
  VoiceWatchThread& t = OutputThread();
  std::lock_guard<std::mutex> hold(t.m);
  if (t.handle != 0 || CurrentFaults().no_output_thread) return;
  t.running_for.store(voice_manager);
  t.passes.store(0);
  namespace console = orvix::console;
  t.handle = console::GuestCreateThread(0, 0, TARN_GUEST_ADDRESS(SoundVoiceManagerThread), voice_manager, 0, 0);
  if (t.handle == 0) {
    t.running_for.store(0);
    ORVIX_LOG_WARN(orvix::log::core(), "sound output: no output thread; voices are not watched");
  }
}

uint32_t SoundVoiceManagerThread(uint32_t voice_manager) {
  VoiceWatchThread& t = OutputThread();
  while (t.running_for.load() == voice_manager) {
    OutputThreadPass(voice_manager);
    t.passes.fetch_add(1);
    orvix::console::GuestSleep(kSoundOutputThreadPassMs);
  }
  return 0;
}
TARN_GUEST_FUNCTION(SoundVoiceManagerThread);

uint32_t SoundVoiceManagerStopThread(uint32_t voice_manager) {
  VoiceWatchThread& t = OutputThread();
  std::lock_guard<std::mutex> hold(t.m);
  if (t.handle == 0 || t.running_for.load() != voice_manager) return 1;
  t.running_for.store(0);
  namespace console = orvix::console;
  const uint32_t waited = console::GuestWaitForSingleObject(t.handle, kSoundOutputThreadJoinMs);
  const bool ended = waited == console::kWaitObject0;
  if (!ended) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound output: the output thread did not end within {} ms (wait {:#x})",
                    kSoundOutputThreadJoinMs, waited);
  }
  console::GuestCloseHandle(t.handle);
  t.handle = 0;
  return ended ? 1 : 0;
}

uint64_t SoundOutputThreadPasses() { return OutputThread().passes.load(); }

void SoundVoiceManagerShutdown(uint32_t voice_manager) {
  // Normally stopped before lock B was taken; this is the bounded last resort.
  SoundVoiceManagerStopThread(voice_manager);
  SoundFileSystemStop();
  GuestRef<SoundOutScheduler>(voice_manager).sequence = 0;
  std::lock_guard<std::mutex> hold(Voices().m);
  Voices().playing.clear();
  Voices().paused.clear();
}

int32_t SoundOutputDeviceLoadStart(uint32_t device) {
  const SoundOutputDeviceFaults faults = CurrentFaults();
  if (device == 0 || faults.refuse_load) return -1;
  SoundDeviceLoads& loads = Loads();
  std::lock_guard<std::mutex> hold(loads.m);
  const int32_t id = loads.next;
  loads.next = loads.next == INT32_MAX ? 0 : loads.next + 1;
  loads.pending[id] = faults.load_pending_polls;
  return id;
}

uint32_t SoundOutputDeviceLoadStatus(uint32_t device, int32_t id) {
  const SoundOutputDeviceFaults faults = CurrentFaults();
  SoundDeviceLoads& loads = Loads();
  std::lock_guard<std::mutex> hold(loads.m);
  const auto it = loads.pending.find(id);
  if (device == 0 || it == loads.pending.end()) return kSoundLoadFailed;
  if (it->second != 0) {
    if (it->second != UINT32_MAX) --it->second;
    return kSoundLoadPending;
  }
  loads.pending.erase(it);
  return faults.load_fails ? kSoundLoadFailed : kSoundLoadDone;
}

int32_t SoundVoiceManagerStartVoice(uint32_t voice_manager, uint32_t, uint32_t playback, uint32_t count, uint32_t run,
                                    uint32_t, uint32_t, uint32_t) {
  if (CurrentFaults().refuse_voice || count == 0 || run == 0) return -1;
  SoundOutScheduler& vm = GuestRef<SoundOutScheduler>(voice_manager);
  const uint32_t id = vm.sequence;
  vm.sequence = id == INT32_MAX ? 0 : id + 1;
  std::lock_guard<std::mutex> hold(Voices().m);
  Voices().playing[int32_t(id)] = playback;
  return int32_t(id);
}

void SoundVoiceManagerStopVoice(uint32_t, int32_t id) {
  std::lock_guard<std::mutex> hold(Voices().m);
  Voices().playing.erase(id);
  Voices().paused.erase(id);
}

void SoundVoiceManagerPauseVoice(uint32_t, int32_t id) {
  std::lock_guard<std::mutex> hold(Voices().m);
  if (Voices().playing.count(id) != 0) Voices().paused.insert(id);
}

void SoundVoiceManagerResumeVoice(uint32_t, int32_t id) {
  std::lock_guard<std::mutex> hold(Voices().m);
  Voices().paused.erase(id);
}

uint32_t SoundVoiceManagerIsPaused(int32_t id) {
  std::lock_guard<std::mutex> hold(Voices().m);
  return Voices().paused.count(id) != 0 ? 1 : 0;
}

uint32_t SoundVoiceManagerIsPlaying(uint32_t, int32_t id) {
  std::lock_guard<std::mutex> hold(Voices().m);
  return Voices().playing.count(id) != 0 ? 1 : 0;
}

uint32_t SoundVoiceManagerSetParams(uint32_t voice_manager, int32_t id, uint32_t, uint32_t) {
  return SoundVoiceManagerIsPlaying(voice_manager, id);
}

float SoundVoiceManagerVoiceTime(uint32_t voice_manager, int32_t id) {
  return SoundVoiceManagerIsPlaying(voice_manager, id) != 0 ? 0.0f : -1.0f;
}

bool SoundOutputVoiceStartRefused() { return CurrentFaults().refuse_voice; }

}  // namespace tarn::sound
