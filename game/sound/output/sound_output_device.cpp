/*
 * Answers the manager's availability, wave and load questions from a settable fault record, and
 * performs real releases through the class slots of the device, the mixer and the nodes. The
 * faults, the pending loads and the release count are process-wide, each behind its own mutex.
 * Operations that can be made to fail take a copy of the faults first and then act on it. A load
 * is started once and then polled until it ends, which also forgets its id.
 */
#include "game/sound/output/sound_output_device.h"

#include <map>
#include <mutex>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_output_ops.h"

namespace tarn::sound {

namespace {

constexpr uint32_t kNoMixerInput = 0xFFFFFFFF;

using core::GuestRef;

std::mutex& FaultsMutex() {
  static std::mutex m;
  return m;
}

// Callers must hold FaultsMutex while they use the reference.
SoundOutputDeviceFaults& Faults() {
  static SoundOutputDeviceFaults faults;
  return faults;
}

// Returns a copy so that the lock is dropped before the caller goes on, possibly into guest code.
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

struct SendLog {
  std::mutex m;
  uint32_t released = 0;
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

uint32_t SoundOutputDeviceCanPlayWave(uint32_t, uint32_t wave) {
  return wave != 0 && !CurrentFaults().refuse_wave ? 1 : 0;
}

uint32_t SoundOutputDeviceReleaseSend(uint32_t device, uint32_t handle) {
  if (CurrentFaults().refuse_release) return 0;
  // The handle is the stream the device made for the route: once released, the device drains it
  // and stops pulling from the voice object's stage, which its owner is about to delete.
  const uint32_t release = SoundOutSlotProbe(device, kSoundOutputSlotStreamRelease);
  // The guest call runs with no lock held, and the count goes up only once the device has
  // confirmed the release.
  if (release == 0 || bridge::GuestInvoke<uint32_t>(release, device, handle) == 0) return 0;
  std::lock_guard<std::mutex> hold(Sends().m);
  ++Sends().released;
  return 1;
}

uint32_t SoundOutputDeviceSendsReleased() {
  std::lock_guard<std::mutex> hold(Sends().m);
  return Sends().released;
}

void SoundOutputDeviceSendsReset() {
  std::lock_guard<std::mutex> hold(Sends().m);
  Sends().released = 0;
}

uint32_t SoundOutputObjectReleaseHandle(uint32_t object_a, uint32_t handle) {
  // The null check comes first, so a null object answers 0 even for the empty handle.
  if (object_a == 0 || CurrentFaults().refuse_release) return 0;
  if (handle == kNoMixerInput) return 1;  // nothing was added
  // The mixer lets go of the source now: the voice that owns it is freed next.
  return SoundOutCallRemoveSource(object_a, handle) != 0 ? 1 : 0;
}

void SoundReleaseObjectRef(uint32_t slot) {
  be<uint32_t>& word = GuestRef<be<uint32_t>>(slot);
  const uint32_t object = word;
  // An empty slot is left alone, which makes a second call on the same slot harmless: the first
  // one cleared it.
  if (object == 0) return;
  SoundOutCallDelete(object, kSoundOutDeleteFree);
  word = 0;
}
TARN_GUEST_FUNCTION(SoundReleaseObjectRef);

int32_t SoundOutputDeviceLoadStart(uint32_t device) {
  const SoundOutputDeviceFaults faults = CurrentFaults();
  if (device == 0 || faults.refuse_load) return -1;
  SoundDeviceLoads& loads = Loads();
  std::lock_guard<std::mutex> hold(loads.m);
  const int32_t id = loads.next;
  // Ids wrap from INT32_MAX to 0 and so never turn negative, because -1 tells the caller that the
  // load was refused.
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
  // With load_pending_polls at 2, the first two polls answer pending (2 to 1, 1 to 0), the third
  // ends the load and a fourth finds no id and answers failed. UINT32_MAX is not counted down, so
  // such a load stays pending.
  if (it->second != 0) {
    if (it->second != UINT32_MAX) --it->second;
    return kSoundLoadPending;
  }
  loads.pending.erase(it);
  // Whether the load fails is decided by the faults in force at this last poll, not by those at
  // its start.
  return faults.load_fails ? kSoundLoadFailed : kSoundLoadDone;
}

bool SoundOutputVoiceStartRefused() { return CurrentFaults().refuse_voice; }

}  // namespace tarn::sound
