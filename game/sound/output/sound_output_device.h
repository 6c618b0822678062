// The output layer as far as the manager's start-up and output refresh use it: the output device,
// the release of the manager's output objects (the converter and the mixer, which are pull-graph
// nodes) and the voice manager's start and outputs. The device is an engine heap record on the
// device base that the manager reaches through its device slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/output/sound_out_bases.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr int32_t kSoundOutputRegisterRefused = -1;
inline constexpr uint32_t kSoundOutputFormatKind = 1;
inline constexpr uint32_t kSoundOutputRate = 48000;
inline constexpr uint32_t kSoundOutputChannels = 2;
inline constexpr uint32_t kSoundOutputSampleBits = 16;
// The device's outputs: the six channels and two sends.
inline constexpr uint32_t kSoundDeviceOutputCount = 8;
// The stream data rate: one 16-bit channel at the output rate.
inline constexpr uint32_t kSoundStreamBytesPerSecond = kSoundOutputRate * 2;
// The device keeps this many of the parameter records last sent, for tests to read back.
inline constexpr uint32_t kSoundDeviceSentKept = 8;

struct SoundOutputDevice {
  SoundOutDeviceBase base;  // the device's format
  be<uint32_t> context;     // the device context, or 0
  be<uint32_t> speaker_mode;
  be<uint32_t> registered_object;  // the one registered output object, or 0
  be<uint32_t> outputs[kSoundDeviceOutputCount];
  be<uint32_t> send_count;  // parameter records sent, and the last ones: {handle, record}
  be<uint32_t> sent[kSoundDeviceSentKept][2];
  be<uint32_t> released_sends;
  be<uint32_t> updates;            // update operations run
  be<uint32_t> listener_events;    // listener added, updated and removed operations
  be<uint32_t> last_listener;      // the description last added or updated with, 0 after a removal
  be<uint32_t> setting;            // the word of the last set operation
  be<uint32_t> last_query;         // the word of the last query
};
static_assert(offsetof(SoundOutputDevice, context) == 32 && offsetof(SoundOutputDevice, outputs) == 44);
static_assert(offsetof(SoundOutputDevice, send_count) == 76);

// What a device does wrong, set by tests before it is created; a default one does nothing wrong.
struct SoundOutputDeviceFaults {
  bool refuse_create = false;
  bool no_context = false;
  bool refuse_register = false;
  bool refuse_confirm = false;
  bool unavailable = false;  // the device takes no voices
  uint32_t speaker_mode = 1;
  bool refuse_load = false;        // a load cannot be started
  bool load_fails = false;         // a started load ends failed (status 4)
  uint32_t load_pending_polls = 0;  // polls a load answers pending before it ends; ~0u never ends
  bool refuse_wave = false;     // the device cannot play any wave
  bool refuse_release = false;  // send and object-A handle releases answer 0
  bool refuse_voice = false;    // the voice manager starts no voice and voice objects do not start
  bool no_output_thread = false;  // the voice manager plays without its output thread
};
void SoundOutputDeviceSetFaults(const SoundOutputDeviceFaults& faults);

// Makes and starts a device into the slot: 0, or -1 with the slot left 0.
int32_t SoundOutputDeviceCreate(uint32_t slot, uint32_t config, uint32_t arg);
// Frees the device in the slot (an empty slot is ignored); the slot keeps its word.
void SoundOutputDeviceRelease(uint32_t slot);
// The device's operations in slot order, as far as the manager calls them.
int32_t SoundOutputDeviceRegister(uint32_t device, uint32_t object);
void SoundOutputDeviceUnregister(uint32_t device, int32_t id);
uint32_t SoundOutputDeviceSpeakerMode(uint32_t device);
void SoundOutputDeviceOutputList(uint32_t device, uint32_t list_out, uint32_t count_out);
uint32_t SoundOutputDeviceContextOf(uint32_t device);
uint32_t SoundOutputDeviceConfirmOutputs(uint32_t device);
// Non-zero when the device can take voices.
uint32_t SoundOutputDeviceAvailable(uint32_t device);
// The device's voice-check operation: non-zero while its voices are in order.
uint32_t SoundOutputDeviceVoiceCheck(uint32_t device);
// Non-zero when the device can play the wave record.
uint32_t SoundOutputDeviceCanPlayWave(uint32_t device, uint32_t wave);
// Applies one slot's parameter record to a device-side send.
void SoundOutputDeviceSendParams(uint32_t device, uint32_t handle, uint32_t params);
// Releases a device-side send: non-zero when released.
uint32_t SoundOutputDeviceReleaseSend(uint32_t device, uint32_t handle);
// Asynchronous sample loads: a load id (0 or more), or -1 when the load is refused; its status is
// 2 while pending, 3 once done, anything else failed. An ended load's id is forgotten.
inline constexpr uint32_t kSoundLoadPending = 2;
inline constexpr uint32_t kSoundLoadDone = 3;
inline constexpr uint32_t kSoundLoadFailed = 4;
int32_t SoundOutputDeviceLoadStart(uint32_t device);
uint32_t SoundOutputDeviceLoadStatus(uint32_t device, int32_t id);

// The operations the manager's entries hand on. The device keeps what it was told; a query answers
// the word last set.
void SoundOutputDeviceUpdate(uint32_t device);
void SoundOutputDeviceListenerAdded(uint32_t device, uint32_t description);
void SoundOutputDeviceListenerUpdated(uint32_t device, uint32_t description);
void SoundOutputDeviceListenerRemoved(uint32_t device);
void SoundOutputDeviceSet(uint32_t device, uint32_t word);
uint32_t SoundOutputDeviceQuery(uint32_t device, uint32_t word);
// The output layer's two global setting words.
void SoundOutputSetWordA(uint32_t value);
void SoundOutputSetWordB(uint32_t value);
uint32_t SoundOutputWordA();
uint32_t SoundOutputWordB();

// Output object A's release operation for one of its handles: non-zero when released.
uint32_t SoundOutputObjectReleaseHandle(uint32_t object_a, uint32_t handle);
// Deletes the node that the slot holds (when set) through its slot 16, freeing it, and clears
// the slot.
void SoundReleaseObjectRef(uint32_t slot);

// The voice manager is the voice scheduler (sound_out_scheduler.h); the stand-in's voices below
// take their ids from its sequence word and its output thread polls through its ops.
uint32_t SoundVoiceManagerOutputsCheck(uint32_t result);
// Stops the output thread and the file layer and forgets the voices; the scheduler's own
// shutdown is the manager's.
void SoundVoiceManagerShutdown(uint32_t voice_manager);

// The voice manager's output thread: started once the manager has started (one at a time; nothing
// when it already runs or the faults forbid it), it runs the deferred calls and asks the is-playing callback (index 6) about each of its voices' playbacks,
// every kSoundOutputThreadPassMs. Its callbacks take lock B, so it is stopped with lock B not held:
// 1 once it has ended (or none ran), 0 when it did not end within kSoundOutputThreadJoinMs (logged;
// it is left to end by itself and does nothing more).
inline constexpr uint32_t kSoundOutputThreadPassMs = 2;
inline constexpr uint32_t kSoundOutputThreadJoinMs = 5000;
inline constexpr uint32_t kSoundOutputIsPlayingCallback = 6;
void SoundVoiceManagerStartThread(uint32_t voice_manager);
uint32_t SoundVoiceManagerStopThread(uint32_t voice_manager);
// The thread's guest entry: passes until told to end.
uint32_t SoundVoiceManagerThread(uint32_t voice_manager);
// The passes the output thread has made since it started; for tests.
uint64_t SoundOutputThreadPasses();
// Starts an output voice that plays count records of the run for the playback: its id (0 or more;
// the scheduler's sequence word counts the ids given), or -1.
int32_t SoundVoiceManagerStartVoice(uint32_t voice_manager, uint32_t node, uint32_t playback, uint32_t count,
                                    uint32_t run, uint32_t start_flag, uint32_t arg_a, uint32_t arg_b);
// Stops a voice of the voice manager; an id it does not hold is ignored.
void SoundVoiceManagerStopVoice(uint32_t voice_manager, int32_t id);
// Mark a voice paused or not (the voices are not played yet, so nothing reaches the device).
void SoundVoiceManagerPauseVoice(uint32_t voice_manager, int32_t id);
void SoundVoiceManagerResumeVoice(uint32_t voice_manager, int32_t id);
uint32_t SoundVoiceManagerIsPaused(int32_t id);
// Non-zero while a started voice has not been stopped.
uint32_t SoundVoiceManagerIsPlaying(uint32_t voice_manager, int32_t id);
// Hands a run of parameter records to a voice: non-zero while the voice exists.
uint32_t SoundVoiceManagerSetParams(uint32_t voice_manager, int32_t id, uint32_t run, uint32_t arg);
// The voice's time in seconds; the unset marker for a voice it does not hold.
float SoundVoiceManagerVoiceTime(uint32_t voice_manager, int32_t id);
// Checks a voice start fault; for the voice objects' own start.
bool SoundOutputVoiceStartRefused();

}  // namespace tarn::sound
