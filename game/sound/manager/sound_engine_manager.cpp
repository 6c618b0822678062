/*
 * Brings sound output up and down for one manager and passes calls to the running device. Creation
 * goes in dependency order (device, scheduler, file layer and stream reader, then converter and
 * mixer), and a failing step undoes the ones before it. The stop takes the same parts down, with
 * the device last. Updates, listener changes and output settings go through WhileStarted, which
 * holds lock B and tests the started flag that creation sets at its very end.
 */
#include "game/sound/manager/sound_engine_manager.h"

#include <cstddef>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_mgr_bindings.h"
#include "game/sound/manager/sound_mgr_device_calls.h"
#include "game/sound/manager/sound_mgr_sounds.h"
#include "game/sound/manager/sound_playback_voice.h"
#include "game/sound/manager/sound_stream_limits.h"
#include "game/sound/output/sound_out_alloc_pass.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/output/sound_out_scheduler.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_output_ops.h"
#include "game/sound/output/sound_output_start.h"
#include "game/sound/output/sound_output_stop.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_data_source.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

SoundEngineManager& Manager(uint32_t manager) { return GuestRef<SoundEngineManager>(manager); }

// Gives a field's guest address, for calls that take an address word instead of a host reference.
uint32_t Field(uint32_t manager, size_t offset) { return manager + uint32_t(offset); }

be<uint32_t>& DeviceWord() { return GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress()); }

// A call through the device's class table; the fallback when the slot is empty.
template <typename R, typename... Args>
R DeviceCall(uint32_t slot, R fallback, Args... args) {
  // The operation is looked up in the table at each call, so an empty slot gives the fallback
  // instead of a jump to address 0.
  const uint32_t op = SoundMgrDeviceOp(slot);
  if (op == 0) return fallback;
  return bridge::GuestInvoke<R>(op, SoundMgrDevice(), args...);
}

template <typename... Args>
void DeviceDo(uint32_t slot, Args... args) {
  if (const uint32_t op = SoundMgrDeviceOp(slot); op != 0) bridge::GuestInvoke<void>(op, SoundMgrDevice(), args...);
}

// The reader stops with the file layer, and no stream opens until the next start.
void StreamingStop() {
  SoundStreamingStop();
  SoundMgrSetStreamLimits(0, 0);
}

void DeviceStop() {
  // The stop is given the slot's address, not the device, so the word is cleared only after it.
  SoundOutputStop(SoundOutputDeviceSlotAddress());
  DeviceWord() = 0;
}

// The converter and the mixer in the device's format, the converter as the device's source and
// the mixer as the converter's. On failure the objects made are released.
bool OutputObjectsCreate(uint32_t manager) {
  SoundEngineManager& m = Manager(manager);
  const uint32_t device = SoundMgrDevice();
  const uint32_t format = Field(manager, offsetof(SoundEngineManager, output_format));
  const uint32_t mixer_slot = Field(manager, offsetof(SoundEngineManager, mixer));
  const uint32_t converter_slot = Field(manager, offsetof(SoundEngineManager, converter));
  // The format lands in the manager's own output_format, which both creations below then take by
  // address.
  SoundOutDeviceGetFormat(device, format);
  // The && ends at the first failure: if the converter is not made, the mixer slot still holds the
  // 0 from the reset when both slots are released below.
  bool ok = SoundOutCreateB(converter_slot, format) == 0 && SoundOut88Create(mixer_slot, format) == 0;
  if (ok) {
    // The fallback is the refusal value itself, so a device without this operation counts as one
    // that refused the converter.
    m.converter_id = DeviceCall<int32_t>(kSoundOutputSlotAddSource, kSoundOutputRefused, uint32_t(m.converter));
    ok = m.converter_id != kSoundOutputRefused && SoundOutCallAddSource(m.converter, m.mixer) != -1;
    // Reached with a valid id only when the mixer could not be attached. The device then still
    // lists the converter and has to drop it before the reference is released.
    if (!ok && m.converter_id != kSoundOutputRefused) {
      DeviceCall<uint32_t>(kSoundOutputSlotRemoveSource, 0u, uint32_t(m.converter_id));
    }
  }
  if (!ok) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound manager: the output objects could not be made; no output");
    SoundReleaseObjectRef(mixer_slot);
    SoundReleaseObjectRef(converter_slot);
  }
  return ok;
}

}  // namespace

// Overwrites the device word and the object words without releasing anything, so it must run only
// while the manager holds no live output.
void SoundEngineManagerResetCallbacks(uint32_t manager) {
  DeviceWord() = 0;
  SoundEngineManager& m = Manager(manager);
  m.mixer = 0;
  m.converter = 0;
  m.word92 = 0;
  m.format_word = 0;
  m.output_scale = kSoundManagerOutputScaleInitial;
  m.speaker_mode_aux = 0;
  m.speaker_mode = 1;
  m.start_flag_a = 1;
  // The scheduler is handed the address of this table as its operations, so the order of the
  // entries matters as much as their presence.
  const uint32_t callbacks[kSoundManagerHandlerCount] = {
      TARN_GUEST_ADDRESS(SoundMgrOpsCreate), TARN_GUEST_ADDRESS(SoundCbVoiceStop),
      TARN_GUEST_ADDRESS(SoundCbSlotParams), TARN_GUEST_ADDRESS(SoundCbVoicePause),
      TARN_GUEST_ADDRESS(SoundCbVoiceResume), TARN_GUEST_ADDRESS(SoundMgrOpsQueryFloat),
      TARN_GUEST_ADDRESS(SoundCbVoiceIsPlaying), TARN_GUEST_ADDRESS(SoundCbVoiceQuery),
      TARN_GUEST_ADDRESS(SoundCbVoiceCheck),
  };
  for (uint32_t i = 0; i < kSoundManagerHandlerCount; ++i) m.callbacks[i] = callbacks[i];
}

int32_t SoundMgrOutputCreate(uint32_t manager, uint32_t format, uint32_t arg) {
  const SoundLockBScope lock;
  if (!lock) return -1;
  SoundEngineManager& m = Manager(manager);
  // This test has to precede the reset, which would otherwise wipe the device, mixer and converter
  // words of a running output.
  if (m.started != 0) return -1;
  // The reset empties the device word: a device is always made here.
  SoundEngineManagerResetCallbacks(manager);
  for (be<uint32_t>& w : m.working) w = 0;
  m.playbacks = SoundPlaybackList{};
  if (SoundOutputCreate(SoundOutputDeviceSlotAddress(), format, arg) != 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound manager: the output device did not start; no output");
    DeviceWord() = 0;
    return -1;
  }
  const uint32_t scheduler = Field(manager, offsetof(SoundEngineManager, scheduler));
  const uint32_t ops = Field(manager, offsetof(SoundEngineManager, callbacks));
  // Here 0 means failure, as it does for the file layer's start below, whereas the device creation
  // above returns 0 for success.
  if (SoundOutSchedulerInit(scheduler, ops, kSoundMgrVoiceBudget) == 0) {
    DeviceStop();
    return -1;
  }
  // Streams and bank loads read through the front end's asynchronous file layer: it starts with
  // the voices that take its data, and the streams' reader with it.
  if (SoundFileSystemStart(kSoundStreamBytesPerSecond) == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound manager: the file layer did not start; no voices");
    // The stream reader has not been started at this point, so only the scheduler and the device
    // are undone.
    SoundOutSchedulerShutdown(scheduler);
    DeviceStop();
    return -1;
  }
  // Replaces the 0, 0 that StreamingStop leaves behind, so streams can open again after a restart.
  SoundMgrSetStreamLimits(kSoundMgrStreamLimit, kSoundMgrStreamInterval);
  SoundStreamingStart();
  // This rate comes from the caller's format record, not from the format the device reports into
  // output_format.
  m.format_word = uint32_t(GuestRef<SoundOutFormat>(format).rate);
  if (!OutputObjectsCreate(manager)) {
    // OutputObjectsCreate has already released its own objects, which leaves the scheduler, the
    // streaming and the device, taken down in the same order as in SoundMgrOutputStop.
    SoundOutSchedulerShutdown(scheduler);
    StreamingStop();
    DeviceStop();
    return -1;
  }
  SoundMgrSetSpeakerMode(manager, DeviceCall<uint32_t>(kSoundOutputSlotSpeakerMode, 1u));
  // Set last, so each failure above returns with started still 0 and a later creation can try
  // again.
  m.started = 1;
  ORVIX_LOG_INFO(orvix::log::core(), "sound manager: output started on the device at {} Hz, {} channels",
                 uint32_t(m.output_format.rate), uint32_t(m.output_format.channels));
  return 0;
}

void SoundMgrOutputStop(uint32_t manager) {
  const uint32_t scheduler = Field(manager, offsetof(SoundEngineManager, scheduler));
  const SoundLockBScope lock;
  if (!lock) return;
  SoundEngineManager& m = Manager(manager);
  if (m.started == 0) return;
  // The scheduler goes first, while the objects and the device still exist. The converter is then
  // taken off the device before its reference is released, and the device stops only once it has
  // no more calls to answer.
  SoundOutSchedulerShutdown(scheduler);
  StreamingStop();
  DeviceCall<uint32_t>(kSoundOutputSlotRemoveSource, 0u, uint32_t(m.converter_id));
  SoundReleaseObjectRef(Field(manager, offsetof(SoundEngineManager, mixer)));
  SoundReleaseObjectRef(Field(manager, offsetof(SoundEngineManager, converter)));
  DeviceStop();
  m.started = 0;
  ORVIX_LOG_INFO(orvix::log::core(), "sound manager: output stopped");
}

// Takes no lock itself; its callers in this code already hold lock B. Mode 3 stores 3 with aux 2
// and returns 1, mode 1 stores 1 with aux 0 and returns 1, and a mode such as 7 stores 1 with aux
// 0 and returns 0.
uint32_t SoundMgrSetSpeakerMode(uint32_t manager, uint32_t mode) {
  SoundEngineManager& m = Manager(manager);
  const bool known = mode == 1 || mode == 3;
  m.speaker_mode = known ? mode : 1;
  m.speaker_mode_aux = mode == 3 ? 2 : 0;
  return known ? 1 : 0;
}

uint32_t SoundMgrGetSpeakerModeAux(uint32_t manager) { return Manager(manager).speaker_mode_aux; }

namespace {

// Runs the call under lock B while the manager is started and has a device; false otherwise.
template <typename Call>
bool WhileStarted(uint32_t manager, Call call) {
  const SoundLockBScope lock;
  // The order matters: the manager's state is read only once the lock is held.
  if (!lock || Manager(manager).started == 0 || SoundMgrDevice() == 0) return false;
  call();
  return true;
}

}  // namespace

void SoundEngineManagerUpdate(uint32_t manager) {
  WhileStarted(manager, [&] {
    // The scheduler's pass comes before the device's update, both under one hold of the lock.
    SoundOutSchedulerAllocate(Field(manager, offsetof(SoundEngineManager, scheduler)));
    DeviceDo(kSoundOutputSlotUpdate);
  });
}

uint32_t SoundMgrListenerAdded(uint32_t manager, uint32_t description, uint32_t listener) {
  const bool added = WhileStarted(manager, [&] { DeviceDo(kSoundOutputSlotSetListener, description); });
  // The result tells only that the manager was running: a device with an empty listener slot still
  // gives back the listener.
  return added ? listener : kSoundListenerNotAdded;
}

void SoundMgrListenerUpdated(uint32_t manager, uint32_t, uint32_t description) {
  WhileStarted(manager, [&] { DeviceDo(kSoundOutputSlotSetListener, description); });
}

void SoundMgrListenerRemoved(uint32_t manager) {
  WhileStarted(manager, [&] { DeviceDo(kSoundOutputSlotSetListener, uint32_t(0)); });
}

void SoundMgrSetOutputWordA(uint32_t manager, uint32_t word) {
  // The word goes straight to the output layer and is not kept in the manager, so a call made
  // while stopped is dropped, not applied at the next start.
  WhileStarted(manager, [&] { SoundOutputSetWordA(word); });
}

void SoundMgrSetOutputWordB(uint32_t manager, uint32_t word) {
  WhileStarted(manager, [&] { SoundOutputSetWordB(word); });
}

void SoundMgrDeviceForwardCall(uint32_t manager) {
  WhileStarted(manager, [&] {
    SoundMgrSetSpeakerMode(manager, DeviceCall<uint32_t>(kSoundOutputSlotSpeakerMode, 1u));
  });
}

}  // namespace tarn::sound
