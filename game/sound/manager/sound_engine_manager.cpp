#include "game/sound/manager/sound_engine_manager.h"

#include <cstddef>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/output/sound_out_alloc_pass.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/output/sound_out_scheduler.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kConfigWordIndex = 3;

SoundEngineManager& Manager(uint32_t manager) { return GuestRef<SoundEngineManager>(manager); }

uint32_t Device() { return GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress()); }

void DeviceReleaseAndClear() {
  SoundOutputDeviceRelease(SoundOutputDeviceSlotAddress());
  GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress()) = 0;
}

// The steps of a start after the voice manager is up: the output format, objects B and A, the
// registration and the speaker mode. On failure the objects made are released.
bool OutputsStart(uint32_t manager) {
  SoundEngineManager& m = Manager(manager);
  const uint32_t device = Device();
  const uint32_t format = manager + uint32_t(offsetof(SoundEngineManager, output_format));
  const uint32_t slot_a = manager + uint32_t(offsetof(SoundEngineManager, output_a));
  const uint32_t slot_b = manager + uint32_t(offsetof(SoundEngineManager, output_b));
  SoundOutDeviceGetFormat(device, format);
  if (SoundOutCreateB(slot_b, format) != 0) return false;
  bool ok = SoundOut88Create(slot_a, format) == 0;
  if (ok) {
    m.registration_id = SoundOutputDeviceRegister(device, m.output_b);
    ok = m.registration_id != kSoundOutputRegisterRefused && SoundOutCallAddSource(m.output_b, m.output_a) != -1;
  }
  if (!ok) {
    SoundReleaseObjectRef(slot_a);
    SoundReleaseObjectRef(slot_b);
    return false;
  }
  SoundMgrSetSpeakerMode(manager, SoundOutputDeviceSpeakerMode(device));
  return true;
}

}  // namespace

void SoundEngineManagerResetCallbacks(uint32_t manager) {
  GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress()) = 0;
  SoundEngineManager& m = Manager(manager);
  m.output_a = 0;
  m.output_b = 0;
  m.reserved = 0;
  m.config_word = 0;
  m.output_scale = kSoundManagerOutputScaleInitial;
  m.speaker_mode_aux = 0;
  m.speaker_mode = 1;
  m.start_flag_a = 1;
  const uint32_t callbacks[kSoundManagerHandlerCount] = {
      TARN_GUEST_ADDRESS(SoundVoiceStartCb), TARN_GUEST_ADDRESS(SoundCbVoiceStop),
      TARN_GUEST_ADDRESS(SoundCbSlotParams), TARN_GUEST_ADDRESS(SoundCbVoicePause),
      TARN_GUEST_ADDRESS(SoundCbVoiceResume), TARN_GUEST_ADDRESS(SoundVoiceLevelCb),
      TARN_GUEST_ADDRESS(SoundCbVoiceIsPlaying), TARN_GUEST_ADDRESS(SoundCbVoiceQuery),
      TARN_GUEST_ADDRESS(SoundCbVoiceCheck),
  };
  for (uint32_t i = 0; i < kSoundManagerHandlerCount; ++i) m.callbacks[i] = callbacks[i];
}

int32_t SoundEngineManagerStart(uint32_t manager, uint32_t config, uint32_t arg) {
  const SoundLockBScope lock;
  if (!lock) return -1;
  SoundEngineManager& m = Manager(manager);
  if (m.started != 0) return -1;
  SoundEngineManagerResetCallbacks(manager);
  for (be<uint32_t>& w : m.working) w = 0;
  m.playbacks = SoundPlaybackList{};
  const uint32_t slot = SoundOutputDeviceSlotAddress();
  if (SoundOutputDeviceCreate(slot, config, arg) != 0) {
    GuestRef<be<uint32_t>>(slot) = 0;
    return -1;
  }
  const uint32_t scheduler = manager + uint32_t(offsetof(SoundEngineManager, scheduler));
  const uint32_t ops = manager + uint32_t(offsetof(SoundEngineManager, callbacks));
  if (SoundOutputDeviceContext() == 0) {
    DeviceReleaseAndClear();
    return -1;
  }
  // Streams and bank loads read through the front end's asynchronous file layer: it starts with
  // the voices that take its data.
  if (SoundFileSystemStart(kSoundStreamBytesPerSecond) == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound manager: the file layer did not start; no voices");
    DeviceReleaseAndClear();
    return -1;
  }
  m.config_word = uint32_t(GuestRef<be<uint32_t>>(config + kConfigWordIndex * 4));
  if (SoundOutSchedulerInit(scheduler, ops, kSoundMgrVoiceBudget) == 0 || !OutputsStart(manager)) {
    SoundOutSchedulerShutdown(scheduler);
    SoundFileSystemStop();
    DeviceReleaseAndClear();
    return -1;
  }
  m.started = 1;
  SoundVoiceManagerStartThread(manager + uint32_t(offsetof(SoundEngineManager, scheduler)));
  return 0;
}

void SoundEngineManagerShutdown(uint32_t manager) {
  // The output thread's callbacks take lock B: it ends before the lock is taken here.
  SoundVoiceManagerStopThread(manager + uint32_t(offsetof(SoundEngineManager, scheduler)));
  const SoundLockBScope lock;
  if (!lock) return;
  SoundEngineManager& m = Manager(manager);
  if (m.started == 0) return;
  SoundOutSchedulerShutdown(manager + uint32_t(offsetof(SoundEngineManager, scheduler)));
  SoundVoiceManagerShutdown(manager + uint32_t(offsetof(SoundEngineManager, scheduler)));
  SoundOutputDeviceUnregister(Device(), m.registration_id);
  SoundReleaseObjectRef(manager + uint32_t(offsetof(SoundEngineManager, output_b)));
  SoundReleaseObjectRef(manager + uint32_t(offsetof(SoundEngineManager, output_a)));
  DeviceReleaseAndClear();
  m.started = 0;
}

uint32_t SoundOutputDeviceContext() {
  const uint32_t device = Device();
  if (device == 0) return 0;
  const uint32_t context = SoundOutputDeviceContextOf(device);
  if (context == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound manager: the output device has no context");
    SoundSlotFlagSettle(kSoundContextFailureCategory);
  }
  return context;
}

uint32_t SoundEngineManagerRefreshOutputs(uint32_t manager) {
  const SoundLockBScope lock;
  if (!lock) return 0;
  SoundEngineManager& m = Manager(manager);
  if (m.started == 0) return 0;
  const uint32_t device = Device();
  // The device fills two guest words: its list's address and count.
  const uint32_t scratch = SoundHeapAlloc(8);
  if (scratch == 0) return 0;
  GuestRef<be<uint32_t>>(scratch) = 0;
  GuestRef<be<uint32_t>>(scratch + 4) = 0;
  SoundOutputDeviceOutputList(device, scratch, scratch + 4);
  const uint32_t list = GuestRef<be<uint32_t>>(scratch);
  const uint32_t count = GuestRef<be<uint32_t>>(scratch + 4);
  SoundHeapFree(scratch);
  // The device's outputs become the scheduler's slots, within the budget it has.
  const uint32_t scheduler = manager + uint32_t(offsetof(SoundEngineManager, scheduler));
  const uint32_t r = SoundOutSchedulerSetSlots(scheduler, GuestRef<SoundOutScheduler>(scheduler).budget, list, count);
  return SoundVoiceManagerOutputsCheck(r) != 0 && SoundOutputDeviceConfirmOutputs(device) == 1 ? 1 : 0;
}

uint32_t SoundMgrSetSpeakerMode(uint32_t manager, uint32_t mode) {
  SoundEngineManager& m = Manager(manager);
  const bool known = mode == 1 || mode == 3;
  m.speaker_mode = known ? mode : 1;
  m.speaker_mode_aux = mode == 3 ? 2 : 0;
  return known ? 1 : 0;
}

uint32_t SoundMgrGetSpeakerModeAux(uint32_t manager) { return Manager(manager).speaker_mode_aux; }

namespace {

// Runs the call with the device under lock B while the manager is started; false otherwise.
template <typename Call>
bool WhileStarted(uint32_t manager, Call call) {
  const SoundLockBScope lock;
  if (!lock || Manager(manager).started == 0 || Device() == 0) return false;
  call(Device());
  return true;
}

}  // namespace

void SoundEngineManagerUpdate(uint32_t manager) {
  WhileStarted(manager, [&](uint32_t device) {
    SoundOutSchedulerAllocate(manager + uint32_t(offsetof(SoundEngineManager, scheduler)));
    SoundOutputDeviceUpdate(device);
  });
}

uint32_t SoundMgrListenerAdded(uint32_t manager, uint32_t description, uint32_t listener) {
  const bool added =
      WhileStarted(manager, [&](uint32_t device) { SoundOutputDeviceListenerAdded(device, description); });
  return added ? listener : kSoundListenerNotAdded;
}

void SoundMgrListenerUpdated(uint32_t manager, uint32_t, uint32_t description) {
  WhileStarted(manager, [&](uint32_t device) { SoundOutputDeviceListenerUpdated(device, description); });
}

void SoundMgrListenerRemoved(uint32_t manager) {
  WhileStarted(manager, [&](uint32_t device) { SoundOutputDeviceListenerRemoved(device); });
}

void SoundMgrDeviceSet(uint32_t manager, uint32_t word) {
  WhileStarted(manager, [&](uint32_t device) { SoundOutputDeviceSet(device, word); });
}

uint32_t SoundMgrDeviceQuery(uint32_t manager, uint32_t word) {
  uint32_t result = 0;
  WhileStarted(manager, [&](uint32_t device) { result = SoundOutputDeviceQuery(device, word); });
  return result;
}

void SoundMgrSetOutputWordA(uint32_t manager, uint32_t word) {
  WhileStarted(manager, [&](uint32_t) { SoundOutputSetWordA(word); });
}

void SoundMgrSetOutputWordB(uint32_t manager, uint32_t word) {
  WhileStarted(manager, [&](uint32_t) { SoundOutputSetWordB(word); });
}

void SoundMgrDeviceForwardCall(uint32_t manager) {
  WhileStarted(manager,
               [&](uint32_t device) { SoundMgrSetSpeakerMode(manager, SoundOutputDeviceSpeakerMode(device)); });
}

}  // namespace tarn::sound
